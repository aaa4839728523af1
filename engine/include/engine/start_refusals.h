// Why an erasure does not start: the texts the main window's Start shows and zelwipe prints,
// in the order Start checks.
#pragma once

#include <string>

#include "sys/types.h"

/// No disk was chosen.
inline constexpr char16_t kRefusalNoDrive[] = u"Please select a drive for erasure first.";
/// The disk holds the running system (Windows: its directory lies on a drive letter).
inline constexpr char16_t kRefusalWindowsDrive[] =
    u"Drive cannot be erased if it contains an active Windows installation.";
/// The disk holds the running system, where the system has no drive letters (Linux).
inline constexpr char16_t kRefusalRunningSystemDrive[] =
    u"This drive holds the running system and cannot be erased.";
/// The disk cannot be opened for want of rights.
inline constexpr char16_t kRefusalNoRights[] =
    u"The drive cannot be opened for erasure: erasing a disk needs administrator rights.";
/// No scheme is selected.
inline constexpr char16_t kRefusalNoMethod[] =
    u"Please select another erase method for the hard drive.";
/// The selected scheme is none of the catalogue's.
inline constexpr char16_t kRefusalUnimplementedMethod[] =
    u"The erasure method is unimplemented. Please select another.";
/// The disk cannot be had for exclusive use because something else uses it.
inline constexpr char16_t kRefusalDriveInUse[] =
    u"The drive is in use: a file system on it is mounted, it is used as swap, or another "
    u"program holds it. Unmount it and try again.";
/// The disk is write-protected: every write would fail.
inline constexpr char16_t kRefusalWriteProtected[] =
    u"The drive is write-protected (read-only): nothing on it can be erased.";
/// The disk's own sector count contradicts the size the system gives it (the platform's
/// READ CAPACITY check, ERROR_INVALID_DATA).
inline constexpr char16_t kRefusalSectorCountMismatch[] =
    u"The drive reports a sector count that differs from the size the system reports for it, "
    u"so it is not known how much of it an erasure would reach.";
/// No worker thread could be started.
inline constexpr char16_t kRefusalNotStarted[] = u"The erasure could not be started.";

/// The refusal after Drive::AcquireExclusive failed with the last-error code `error`:
/// kRefusalDriveInUse for ERROR_SHARING_VIOLATION, kRefusalNoRights for ERROR_ACCESS_DENIED,
/// otherwise "The drive cannot be opened for erasure (system error <error>)."
std::u16string ExclusiveUseRefusal(sys::DWORD error);

/// The refusal of the system's own disk: kRefusalWindowsDrive where the system directory lies
/// on a drive letter (`systemDirectory` starts with "X:"), else kRefusalRunningSystemDrive.
std::u16string SystemDriveRefusal(const std::u16string& systemDirectory);
class Drive;

/// Why a drive held for erasure cannot be erased, asked after the exclusive hold and before
/// the run: kRefusalWriteProtected, kRefusalSectorCountMismatch, or "The drive did not report
/// its sector count (system error <error>)." when it reports none (a refused READ CAPACITY, a
/// disk still spinning up). Empty when it can be erased.
std::u16string HeldDriveRefusal(Drive& drive);
