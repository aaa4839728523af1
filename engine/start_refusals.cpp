#include "engine/start_refusals.h"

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
