// What an overwrite of a disk has to reckon with before it starts, decided from the disk's
// capabilities alone, the same way for every front end and every disk of a set: the warnings
// its confirmation and report carry, and what becomes of sectors a Host Protected Area hides
// (the disk is refused, or the area is opened for the run).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disklib/disklib_export.h"
#include "disklib/drive_capabilities.h"

namespace zel_disklib {

struct OverwritePlan {
    std::uint64_t hpaSectors = 0;  // hidden by a Host Protected Area
    /// Sectors are hidden and opening the area was not asked for: an overwrite would leave
    /// them as they are while saying the disk is erased, so the disk is not erased.
    bool refusedForHpa = false;
    /// Sectors are hidden and the area is opened for the run (volatile, until the next power
    /// cycle), after the confirmation and before the first write.
    bool restoreHpa = false;
    /// For the confirmation and the report (OverwriteWarnings; the HPA's one says that the
    /// sectors are erased too when the area is opened).
    std::vector<std::string> warnings;
};

/// The plan for an overwrite of the disk; `restoreHpa`: the operator allows the Host Protected
/// Area to be opened for the run.
ZELDISKLIB_API OverwritePlan PlanOverwrite(const DriveCapabilities& caps, bool restoreHpa);

/// The report's record of an area opened for the run, all `nativeSectors` erased.
ZELDISKLIB_API std::string HpaRestoredRecord(std::uint64_t nativeSectors);

}  // namespace zel_disklib
