// What an overwrite cannot reach, for one disk alone or each disk of a set alike: the refusal
// of hidden sectors, the opening of a Host Protected Area for the run, and what the report
// records of both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/erase_target.h"
#include "cli/refusal.h"
#include "disklib/overwrite_plan.h"
#include "engine/run_report_builder.h"

class Drive;

namespace zelwipe {

/// Refused when the plan leaves hidden sectors as they are (no --hpa restore).
Refused CheckHiddenArea(const zel_disklib::OverwritePlan& plan, const Target& target);

/// Opens the Host Protected Area for the run: the native max address until the next power
/// cycle, then the disk found again (on the calling thread's machine) with every native sector
/// and held for the erasure in place of *drive. Refused when the drive will not (the
/// Accessible Max Address feature, a SET MAX lock) or the system still reaches fewer sectors.
Refused RestoreHiddenArea(const zel_disklib::DriveCapabilities& caps, const Target& target,
                          std::unique_ptr<Drive>* drive, DiskGeometry* disk);

/// The report's medium and warnings of the disk; `erasedSectors`: the run's sectors, recorded
/// with an area opened for the run.
void AddOverwriteFacts(const zel_disklib::DriveCapabilities& caps,
                       const zel_disklib::OverwritePlan& plan, std::uint64_t erasedSectors,
                       report::RunFacts* facts);

}  // namespace zelwipe
