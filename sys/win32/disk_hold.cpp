// The exclusive hold of a disk on Windows: the disk's volumes locked and dismounted for as
// long as the hold's handle lives, and one named object per disk number.
//
// A share mode of 0 cannot give it here: the drive's own shared handle, open since enumeration,
// makes Windows refuse the second open, and a share mode never keeps a mounted file system
// from writing to the disk. A locked volume has no open file left and takes no new one; once
// dismounted, its file system holds no cached state that it could write back over the erased
// sectors, and it mounts afresh (finding what is on the disk then) after the hold ends.
#include <windows.h>
#include <winioctl.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "win32_calls.h"

namespace sys {
void SetLastError(std::uint32_t code);  // sys/error.h, which cannot be included here
}  // namespace sys

namespace sys::win32 {

namespace {

struct Hold {
    HANDLE marker = nullptr;      // the named object that keeps a second hold out
    std::vector<HANDLE> volumes;  // locked and dismounted, in the order they were taken
};

std::mutex g_mutex;
std::map<HANDLE, Hold>& Holds() {
    // Never destroyed: a detached erase worker may close its handle while the process exits.
    static auto* holds = new std::map<HANDLE, Hold>;
    return *holds;
}

void Release(Hold& hold) {
    // Closing a locked volume's handle unlocks it; the file system mounts again on next use.
    for (auto it = hold.volumes.rbegin(); it != hold.volumes.rend(); ++it)
        ::CloseHandle(*it);
    hold.volumes.clear();
    if (hold.marker)
        ::CloseHandle(hold.marker);
    hold.marker = nullptr;
}

// The disk number of a whole disk's handle; false for anything else (a partition, a volume,
// a plain file, a device that is no disk).
bool WholeDiskNumber(HANDLE handle, DWORD* number) {
    STORAGE_DEVICE_NUMBER n{};
    DWORD returned = 0;
    if (!::DeviceIoControl(handle, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &n, sizeof n,
                           &returned, nullptr) ||
        returned < sizeof n)
        return false;
    if (n.DeviceType != FILE_DEVICE_DISK || n.PartitionNumber != 0)
        return false;
    *number = n.DeviceNumber;
    return true;
}

// True when one of the volume's extents lies on the disk.
bool VolumeOnDisk(const std::wstring& volumeDevice, DWORD disk) {
    // No access rights are needed to ask for the extents, so volumes in use answer too.
    HANDLE volume = ::CreateFileW(volumeDevice.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE)
        return false;
    std::vector<BYTE> buffer(sizeof(VOLUME_DISK_EXTENTS) + 15 * sizeof(DISK_EXTENT));
    DWORD returned = 0;
    BOOL ok = FALSE;
    for (int attempt = 0; attempt < 4; ++attempt) {
        ok =
            ::DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0,
                              buffer.data(), static_cast<DWORD>(buffer.size()), &returned, nullptr);
        if (ok || ::GetLastError() != ERROR_MORE_DATA)
            break;
        const auto* partial = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer.data());
        buffer.resize(sizeof(VOLUME_DISK_EXTENTS) +
                      (partial->NumberOfDiskExtents + 1) * sizeof(DISK_EXTENT));
    }
    ::CloseHandle(volume);
    if (!ok)
        return false;
    const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer.data());
    const std::size_t fit =
        (returned - offsetof(VOLUME_DISK_EXTENTS, Extents)) / sizeof(DISK_EXTENT);
    for (std::size_t i = 0; i < extents->NumberOfDiskExtents && i < fit; ++i)
        if (extents->Extents[i].DiskNumber == disk)
            return true;
    return false;
}

// The device names (GUID paths without the trailing backslash) of the volumes on the disk.
std::vector<std::wstring> VolumesOnDisk(DWORD disk) {
    std::vector<std::wstring> found;
    wchar_t name[MAX_PATH + 1];
    HANDLE search = ::FindFirstVolumeW(name, MAX_PATH + 1);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    do {
        std::wstring device(name);
        if (!device.empty() && device.back() == L'\\')
            device.pop_back();  // with it the name is the root folder, not the volume
        if (VolumeOnDisk(device, disk))
            found.push_back(device);
    } while (::FindNextVolumeW(search, name, MAX_PATH + 1));
    ::FindVolumeClose(search);
    return found;
}

// Locks and dismounts one volume; its handle, or null with the thread's error set.
HANDLE LockAndDismount(const std::wstring& device) {
    HANDLE volume =
        ::CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE)
        return nullptr;
    DWORD returned = 0;
    if (!::DeviceIoControl(volume, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr) ||
        !::DeviceIoControl(volume, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &returned,
                           nullptr)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(volume);
        ::SetLastError(error);
        return nullptr;
    }
    return volume;
}

void* FailHold(HANDLE disk, Hold& hold, DWORD code) {
    Release(hold);
    ::CloseHandle(disk);
    sys::SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

void* OpenDiskExclusive(const char16_t* path, std::uint32_t access, std::uint32_t disposition,
                        std::uint32_t flags) {
    HANDLE disk =
        ::CreateFileW(reinterpret_cast<const wchar_t*>(path), access,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition, flags, nullptr);
    if (disk == INVALID_HANDLE_VALUE)
        return nullptr;  // the caller's own open reports why
    DWORD number = 0;
    if (!WholeDiskNumber(disk, &number)) {
        ::CloseHandle(disk);
        return nullptr;
    }

    Hold hold;
    const std::wstring markerName = L"Global\\ZelQuillane.DiskHold." + std::to_wstring(number);
    hold.marker = ::CreateMutexW(nullptr, FALSE, markerName.c_str());
    if (!hold.marker)
        return FailHold(disk, hold, ::GetLastError());
    if (::GetLastError() == ERROR_ALREADY_EXISTS)  // held already, here or by another program
        return FailHold(disk, hold, ERROR_SHARING_VIOLATION);

    for (const std::wstring& device : VolumesOnDisk(number)) {
        HANDLE volume = LockAndDismount(device);
        if (!volume) {
            // A volume with open files cannot be locked: the disk is in use.
            const DWORD error = ::GetLastError();
            return FailHold(disk, hold,
                            error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                                    error == ERROR_LOCK_VIOLATION
                                ? ERROR_SHARING_VIOLATION
                                : error);
        }
        hold.volumes.push_back(volume);
    }

    std::lock_guard lock(g_mutex);
    Holds()[disk] = std::move(hold);
    sys::SetLastError(ERROR_SUCCESS);
    return disk;
}

bool ReleaseDiskHold(void* handle) {
    Hold hold;
    {
        std::lock_guard lock(g_mutex);
        auto it = Holds().find(handle);
        if (it == Holds().end())
            return false;
        hold = std::move(it->second);
        Holds().erase(it);
    }
    Release(hold);
    return true;
}

}  // namespace sys::win32
