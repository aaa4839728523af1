// The erase worker's batched path: runs of sectors per transfer, with the next write
// transfers filled on a second thread while the current one is written. Private to the engine.
#pragma once

#include <cstdint>

#include "erase_run.h"

namespace erase_run {

/// Runs the job in transfers of up to `transferSectors`, leaving the disk, the log and the job
/// at every message as a sector-by-sector run would. False when the run should go sector by
/// sector instead (one sector per transfer asked for, buffers or the filling thread not to be
/// had), before anything was transferred.
bool EraseBatched(Run& run, std::uint32_t transferSectors);

}  // namespace erase_run
