// Opening a Host Protected Area for one erasure, as both front ends do it (the plan and the
// warnings are PlanOverwrite's, overwrite_plan.h): what can be said before anything is sent,
// and the check after the volatile SET MAX ADDRESS that the system now reaches every native
// sector.
//
// The steps: HiddenAreaRestoreRefusal (nothing sent) before asking; after the operator's yes,
// RestoreNativeMaxAddress (sanitize.h) on the held disk; then the disk is found again as a new
// Drive (the old one keeps the size it found first) and RestoredReachRefusal checks it.
#pragma once

#include <cstdint>
#include <string>

#include "disklib/disklib_export.h"
#include "disklib/drive_capabilities.h"
#include "disklib/sanitize.h"

class Drive;

namespace zel_disklib {

/// Why the area of this disk cannot be opened for a run, from what the probe found (nothing is
/// sent): no Host Protected Area feature, or the Accessible Max Address feature, whose change
/// would last. Empty when it can be tried.
ZELDISKLIB_API std::string HiddenAreaRestoreRefusal(const DriveCapabilities& caps);

/// "the Host Protected Area cannot be opened: <why>; nothing was written".
ZELDISKLIB_API std::string HiddenAreaOpenFailure(const HpaRestoreResult& result);

/// The bytes the system lets a program reach on the disk (the end of its device path opened
/// anew); 0 when that cannot be learned.
ZELDISKLIB_API std::uint64_t ReachableBytes(Drive& drive);

/// After the area was opened: empty when `fresh` (the disk found again) reports every native
/// sector and the system reaches all of them; else why the hidden sectors cannot be erased
/// (Linux often keeps the size it found when the disk appeared).
ZELDISKLIB_API std::string RestoredReachRefusal(Drive& fresh, std::uint64_t nativeSectors);

}  // namespace zel_disklib
