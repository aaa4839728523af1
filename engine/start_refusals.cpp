#include "engine/start_refusals.h"

#include "disklib/drive.h"
#include "sys/error.h"
#include "sys/utf.h"

std::u16string ExclusiveUseRefusal(sys::DWORD error) {
    if (error == sys::ERROR_SHARING_VIOLATION)
        return kRefusalDriveInUse;
    if (error == sys::ERROR_ACCESS_DENIED)
        return kRefusalNoRights;
    return u"The drive cannot be opened for erasure (system error " +
           sys::Utf16FromUtf8(std::to_string(error)) + u").";
}

std::u16string SystemDriveRefusal(const std::u16string& systemDirectory) {
    const bool driveLetter = systemDirectory.size() >= 2 && systemDirectory[1] == u':';
    return driveLetter ? kRefusalWindowsDrive : kRefusalRunningSystemDrive;
}

std::u16string HeldDriveRefusal(Drive& drive) {
    if (drive.IsWriteProtected())
        return kRefusalWriteProtected;
    sys::SetLastError(sys::ERROR_SUCCESS);
    if (drive.GetSectors().QuadPart > 0)
        return {};
    // A disk of no sectors would still have sector 0 written in every pass and be reported
    // erased; one whose count is unknown is not erased at all.
    const sys::DWORD error = sys::GetLastError();
    if (error == sys::ERROR_INVALID_DATA)
        return kRefusalSectorCountMismatch;
    return u"The drive did not report its sector count (system error " +
           sys::Utf16FromUtf8(std::to_string(error)) + u").";
}
