#include "disklib/hidden_area.h"

#include "disklib/drive.h"
#include "disklib/drive_text.h"
#include "sys/fileapi.h"

namespace zel_disklib {

std::string HiddenAreaRestoreRefusal(const DriveCapabilities& caps) {
    const HiddenArea& h = caps.hidden;
    if (caps.commandSet != CommandSet::Ata || !h.hpaSupported)
        return "the drive has no Host Protected Area feature";
    if (h.accessibleMaxAddress)
        return "the drive changes its max address only permanently (Accessible Max Address "
               "feature); the program does not change it";
    return {};
}

std::string HiddenAreaOpenFailure(const HpaRestoreResult& result) {
    return "the Host Protected Area cannot be opened: " + result.message + "; nothing was written";
}

std::uint64_t ReachableBytes(Drive& drive) {
    const std::u16string path = ReadDriveText(drive, &Drive::GetDevicePath);
    if (path.empty())
        return 0;
    sys::HANDLE h = sys::CreateFileW(path.c_str(), sys::GENERIC_READ,
                                     sys::FILE_SHARE_READ | sys::FILE_SHARE_WRITE, nullptr,
                                     sys::OPEN_EXISTING, 0, nullptr);
    if (h == sys::INVALID_HANDLE_VALUE)
        return 0;
    sys::LARGE_INTEGER zero{}, end{};
    const bool ok = sys::SetFilePointerEx(h, zero, &end, sys::FILE_END);
    sys::CloseHandle(h);
    return ok && end.QuadPart > 0 ? static_cast<std::uint64_t>(end.QuadPart) : 0;
}

std::string RestoredReachRefusal(Drive& fresh, std::uint64_t nativeSectors) {
    const std::int64_t sectors = fresh.GetSectors().QuadPart;
    const std::uint64_t wanted = nativeSectors * fresh.GetBytesPerSector();
    if (sectors > 0 && static_cast<std::uint64_t>(sectors) == nativeSectors && wanted > 0 &&
        ReachableBytes(fresh) >= wanted)
        return {};
    return "the drive now reports " + std::to_string(nativeSectors) +
           " sectors, but the system still reaches fewer, so the hidden sectors cannot be "
           "erased; nothing was written (a power cycle closes the area again)";
}

}  // namespace zel_disklib
