// The calls of the platform layer: each forwards to the current backend.
#include "sys/platform.h"

#include <atomic>

namespace sys {

namespace {
// The process-wide override; null means that the host platform serves the calls. Neither this
// pointer nor the per-thread one owns its object: nothing here deletes a platform, so the
// installer must keep it alive while it can be reached.
std::atomic<Platform*> g_installed{nullptr};
// Comes before the process-wide override, for this thread alone. A new thread starts with null
// here, so it doesn't inherit the choice of the thread that started it.
thread_local Platform* t_installed = nullptr;
}  // namespace

// Looks the backend up anew for every call: the thread's own, then the process-wide one, then the
// host. A handle therefore has to be used and closed under the same backend that opened it.
Platform& CurrentPlatform() {
    if (Platform* own = t_installed)
        return *own;
    // Pairs with the exchange in InstallPlatform, so a thread that sees the new pointer also sees
    // the object fully built.
    Platform* p = g_installed.load(std::memory_order_acquire);
    return p ? *p : HostPlatform();
}

// Returns the previous override so that the caller can put it back when done, which lets
// installations nest. Passing null removes the override.
Platform* InstallThreadPlatform(Platform* platform) {
    Platform* previous = t_installed;
    t_installed = platform;
    return previous;
}

// Doesn't wait for threads that are already inside a call to the previous platform, so that object
// must outlive those calls even after it has been replaced.
Platform* InstallPlatform(Platform* platform) {
    return g_installed.exchange(platform, std::memory_order_acq_rel);
}

// --- device installation ----------------------------------------------------

HDEVINFO SetupDiGetClassDevsExW(const GUID* classGuid, PCWSTR enumerator, HWND, DWORD flags,
                                HDEVINFO existing, PCWSTR machineName, void* reserved) {
    // Only the local machine's own sets are supported: no enumerator filter, no set to extend.
    if (enumerator || existing || machineName || reserved) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return CurrentPlatform().GetClassDevs(classGuid, flags);
}

HDEVINFO SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND) {
    // A class filter is refused rather than dropped, as the backend's call has no parameter to
    // carry it.
    if (classGuid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return CurrentPlatform().CreateDeviceInfoList();
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    return CurrentPlatform().DestroyDeviceInfoList(set);
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* devInfo, const GUID* classGuid,
                                 DWORD memberIndex, SP_DEVICE_INTERFACE_DATA* interfaceData) {
    // Ignoring the filter would hand back interfaces of other devices as if they matched, so the
    // call fails instead.
    if (devInfo) {  // filtering by device is not needed by anyone
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return CurrentPlatform().EnumDeviceInterfaces(set, classGuid, memberIndex, interfaceData);
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD detailSize,
                                      DWORD* requiredSize, SP_DEVINFO_DATA* devInfo) {
    return CurrentPlatform().GetDeviceInterfaceDetail(set, interfaceData, detail, detailSize,
                                                      requiredSize, devInfo);
}

BOOL SetupDiOpenDeviceInfoW(HDEVINFO set, PCWSTR instanceId, HWND, DWORD flags,
                            SP_DEVINFO_DATA* devInfo) {
    return CurrentPlatform().OpenDeviceInfo(set, instanceId, flags, devInfo);
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* devInfo, DWORD property,
                                       DWORD* regDataType, BYTE* buffer, DWORD bufferSize,
                                       DWORD* requiredSize) {
    return CurrentPlatform().GetDeviceRegistryProperty(set, devInfo, property, regDataType, buffer,
                                                       bufferSize, requiredSize);
}

// --- configuration manager --------------------------------------------------

CONFIGRET CM_Get_Parent(DEVINST* parent, DEVINST devInst, ULONG flags) {
    // The configuration manager calls report through their return value; these early checks leave
    // the thread's last error untouched.
    if (!parent)
        return CR_INVALID_POINTER;
    if (flags)
        return CR_INVALID_FLAG;
    return CurrentPlatform().GetParent(parent, devInst);
}

CONFIGRET CM_Get_Device_ID_Size(ULONG* length, DEVINST devInst, ULONG flags) {
    if (!length)
        return CR_INVALID_POINTER;
    if (flags)
        return CR_INVALID_FLAG;
    return CurrentPlatform().GetDeviceIdSize(length, devInst);
}

CONFIGRET CM_Get_Device_IDW(DEVINST devInst, WCHAR* buffer, ULONG bufferLength, ULONG flags) {
    if (!buffer)
        return CR_INVALID_POINTER;
    if (flags)
        return CR_INVALID_FLAG;
    return CurrentPlatform().GetDeviceId(devInst, buffer, bufferLength);
}

// --- handles ----------------------------------------------------------------

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    // The security attributes are dropped without an error, whereas a template file makes the call
    // fail, since neither reaches the backend.
    if (!fileName || templateFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return CurrentPlatform().CreateFile(fileName, desiredAccess, shareMode, creationDisposition,
                                        flagsAndAttributes);
}

BOOL CloseHandle(HANDLE handle) {
    return CurrentPlatform().CloseHandle(handle);
}

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                     LPVOID outBuffer, DWORD outBufferSize, DWORD* bytesReturned,
                     LPOVERLAPPED overlapped) {
    if (overlapped) {  // every request of ours is synchronous
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Gives the backend a valid place for the byte count even when the caller passed null, so no
    // backend has to test for it. The plain reads and writes below do the same.
    DWORD ignored = 0;
    return CurrentPlatform().DeviceIoControl(device, ioControlCode, inBuffer, inBufferSize,
                                             outBuffer, outBufferSize,
                                             bytesReturned ? bytesReturned : &ignored);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove, LARGE_INTEGER* newFilePointer,
                      DWORD moveMethod) {
    return CurrentPlatform().SetFilePointer(file, distanceToMove, newFilePointer, moveMethod);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead,
              LPOVERLAPPED overlapped) {
    // With a record, the offset comes from the record and the outcome is kept in it; without one,
    // the transfer runs at the handle's current position.
    if (overlapped) {
        const BOOL done =
            CurrentPlatform().ReadFileOverlapped(file, buffer, bytesToRead, overlapped);
        // The count is copied only on success. After a failure the caller's variable keeps its old
        // value, unlike the record, which the default backend code always fills in.
        if (done && bytesRead)
            *bytesRead = static_cast<DWORD>(overlapped->InternalHigh);
        return done;
    }
    DWORD ignored = 0;
    return CurrentPlatform().ReadFile(file, buffer, bytesToRead, bytesRead ? bytesRead : &ignored);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, DWORD* bytesWritten,
               LPOVERLAPPED overlapped) {
    if (overlapped) {
        const BOOL done =
            CurrentPlatform().WriteFileOverlapped(file, buffer, bytesToWrite, overlapped);
        if (done && bytesWritten)
            *bytesWritten = static_cast<DWORD>(overlapped->InternalHigh);
        return done;
    }
    DWORD ignored = 0;
    return CurrentPlatform().WriteFile(file, buffer, bytesToWrite,
                                       bytesWritten ? bytesWritten : &ignored);
}

BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, DWORD* transferred, BOOL wait) {
    // The default implementation in Platform reads the record without a test, so null has to be
    // stopped here.
    if (!overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD ignored = 0;
    return CurrentPlatform().GetOverlappedResult(file, overlapped,
                                                 transferred ? transferred : &ignored, wait);
}

// --- overlapped transfers of backends without their own ---------------------------

namespace {

// The outcome kept in the record: the error (0: none) and the bytes moved.
BOOL Settle(OVERLAPPED* overlapped, BOOL done, DWORD moved) {
    // The last error is read before anything else can overwrite it, so Settle has to come directly
    // after the failed step. The code is also left in place for the caller, who gets the same
    // FALSE back.
    overlapped->Internal = done ? ERROR_SUCCESS : GetLastError();
    overlapped->InternalHigh = moved;
    return done;
}

// Positions the handle at the record's offset; a position reported elsewhere is a failure.
BOOL PositionAt(Platform& platform, HANDLE file, const OVERLAPPED* overlapped) {
    LARGE_INTEGER wanted;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // OffsetHigh 1 and Offset 0x200 give 0x100000200.
    wanted.QuadPart = static_cast<LONGLONG>((static_cast<ULONGLONG>(overlapped->OffsetHigh) << 32) |
                                            overlapped->Offset);
    LARGE_INTEGER reached;
    // Starts at a value that no ordinary offset equals, so a backend that reports success without
    // filling it in isn't taken to have reached offset 0.
    reached.QuadPart = -1;
    if (!platform.SetFilePointer(file, wanted, &reached, FILE_BEGIN))
        return FALSE;
    // Transferring at the wrong place would read or overwrite other data, so a mismatch ends the
    // request before any byte moves.
    if (reached.QuadPart != wanted.QuadPart) {
        SetLastError(ERROR_SEEK);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

// Emulates an overlapped read by a seek and a plain read, and is finished when it returns. Both
// steps use the handle's single position, so transfers on one handle must not run at the same
// time, and a later plain read continues from wherever this one left it.
BOOL Platform::ReadFileOverlapped(HANDLE file, LPVOID buffer, DWORD bytesToRead,
                                  OVERLAPPED* overlapped) {
    DWORD moved = 0;
    // Within the class, ReadFile names the member and not the free function above, so the transfer
    // stays on this backend whichever one is current. If positioning fails, the read is skipped
    // and moved stays 0.
    const BOOL done =
        PositionAt(*this, file, overlapped) && ReadFile(file, buffer, bytesToRead, &moved);
    return Settle(overlapped, done, moved);
}

// The writing twin of ReadFileOverlapped, with the same rules for the handle's position and the
// record.
BOOL Platform::WriteFileOverlapped(HANDLE file, LPCVOID buffer, DWORD bytesToWrite,
                                   OVERLAPPED* overlapped) {
    DWORD moved = 0;
    const BOOL done =
        PositionAt(*this, file, overlapped) && WriteFile(file, buffer, bytesToWrite, &moved);
    return Settle(overlapped, done, moved);
}

// Replays what Settle stored. The wait flag has no use because the transfer ended before the start
// call returned, and asking again gives the same answer as long as the record is unchanged.
BOOL Platform::GetOverlappedResult(HANDLE, OVERLAPPED* overlapped, DWORD* transferred, BOOL) {
    *transferred = static_cast<DWORD>(overlapped->InternalHigh);
    // Waiting would not help: nothing in this default implementation completes a record later.
    if (overlapped->Internal == ERROR_IO_PENDING) {  // never started here
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (overlapped->Internal == ERROR_SUCCESS)
        return TRUE;
    // Restores the code from the record, as other calls on this thread may have replaced it since
    // the transfer. A failed positioning thus still reports ERROR_SEEK here.
    SetLastError(static_cast<DWORD>(overlapped->Internal));
    return FALSE;
}

BOOL FlushFileBuffers(HANDLE file) {
    return CurrentPlatform().FlushFileBuffers(file);
}

// --- volumes ----------------------------------------------------------------

HANDLE FindFirstVolumeW(LPWSTR volumeName, DWORD bufferLength) {
    return CurrentPlatform().FindFirstVolume(volumeName, bufferLength);
}

// The search handle belongs to the backend that FindFirstVolumeW used, so a search has to run from
// its first call to FindVolumeClose under one installed platform.
BOOL FindNextVolumeW(HANDLE findVolume, LPWSTR volumeName, DWORD bufferLength) {
    return CurrentPlatform().FindNextVolume(findVolume, volumeName, bufferLength);
}

BOOL FindVolumeClose(HANDLE findVolume) {
    return CurrentPlatform().FindVolumeClose(findVolume);
}

BOOL GetVolumePathNamesForVolumeNameW(LPCWSTR volumeName, LPWSTR volumePathNames,
                                      DWORD bufferLength, DWORD* returnLength) {
    return CurrentPlatform().GetVolumePathNames(volumeName, volumePathNames, bufferLength,
                                                returnLength);
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
    return CurrentPlatform().GetWindowsDirectory(buffer, size);
}

}  // namespace sys
