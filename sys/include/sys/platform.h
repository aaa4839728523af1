// The backend behind the platform layer's calls.
//
// Every call of sys/setupapi.h and sys/fileapi.h forwards to the current
// Platform. The host backend (real Linux block devices) is the default; a test
// or a screenshot tool installs a simulated machine before it creates any Drive.
//
// A backend reports failure the platform's way: a FALSE / null /
// INVALID_HANDLE_VALUE result plus sys::SetLastError. Backends are called from
// the GUI thread and from erase workers at the same time (on different
// handles; zelwipe runs one worker per disk), so their handle tables must be
// safe for that.
#pragma once

#include <memory>

#include "sys/error.h"
#include "sys/fileapi.h"
#include "sys/setupapi.h"
#include "sys/sys_export.h"
#include "sys/types.h"

namespace sys {

class ZELSYS_API Platform {
  public:
    virtual ~Platform() = default;

    // Device installation: interface sets of disks, device records, properties.
    virtual HDEVINFO GetClassDevs(const GUID* classGuid, DWORD flags) = 0;
    virtual HDEVINFO CreateDeviceInfoList() = 0;
    virtual BOOL DestroyDeviceInfoList(HDEVINFO set) = 0;
    virtual BOOL EnumDeviceInterfaces(HDEVINFO set, const GUID* classGuid, DWORD memberIndex,
                                      SP_DEVICE_INTERFACE_DATA* interfaceData) = 0;
    virtual BOOL GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                          SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail,
                                          DWORD detailSize, DWORD* requiredSize,
                                          SP_DEVINFO_DATA* devInfo) = 0;
    virtual BOOL OpenDeviceInfo(HDEVINFO set, PCWSTR instanceId, DWORD flags,
                                SP_DEVINFO_DATA* devInfo) = 0;
    virtual BOOL GetDeviceRegistryProperty(HDEVINFO set, SP_DEVINFO_DATA* devInfo, DWORD property,
                                           DWORD* regDataType, BYTE* buffer, DWORD bufferSize,
                                           DWORD* requiredSize) = 0;

    // Configuration manager: device nodes.
    virtual CONFIGRET GetParent(DEVINST* parent, DEVINST devInst) = 0;
    virtual CONFIGRET GetDeviceIdSize(ULONG* length, DEVINST devInst) = 0;
    virtual CONFIGRET GetDeviceId(DEVINST devInst, WCHAR* buffer, ULONG bufferLength) = 0;

    // Handles: disks (device paths), volumes (GUID names) and plain files (the erase log).
    virtual HANDLE CreateFile(LPCWSTR path, DWORD desiredAccess, DWORD shareMode,
                              DWORD creationDisposition, DWORD flagsAndAttributes) = 0;
    virtual BOOL CloseHandle(HANDLE handle) = 0;
    virtual BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                                 DWORD outSize, DWORD* bytesReturned) = 0;
    virtual BOOL SetFilePointer(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                                DWORD moveMethod) = 0;
    virtual BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead) = 0;
    virtual BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite,
                           DWORD* bytesWritten) = 0;
    virtual BOOL FlushFileBuffers(HANDLE file) = 0;

    // Overlapped transfers: positioned, possibly still running when the call returns. A
    // backend without transfers of its own runs them at once through SetFilePointer and
    // ReadFile/WriteFile, keeping the outcome in the record for GetOverlappedResult.
    virtual BOOL ReadFileOverlapped(HANDLE file, LPVOID buffer, DWORD bytesToRead,
                                    OVERLAPPED* overlapped);
    virtual BOOL WriteFileOverlapped(HANDLE file, LPCVOID buffer, DWORD bytesToWrite,
                                     OVERLAPPED* overlapped);
    virtual BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred,
                                     BOOL wait);

    // Volumes and the Windows directory.
    virtual HANDLE FindFirstVolume(LPWSTR volumeName, DWORD bufferLength) = 0;
    virtual BOOL FindNextVolume(HANDLE findVolume, LPWSTR volumeName, DWORD bufferLength) = 0;
    virtual BOOL FindVolumeClose(HANDLE findVolume) = 0;
    virtual BOOL GetVolumePathNames(LPCWSTR volumeName, LPWSTR names, DWORD bufferLength,
                                    DWORD* returnLength) = 0;
    virtual UINT GetWindowsDirectory(LPWSTR buffer, UINT size) = 0;
};

/// The backend that the calls forward to: the calling thread's own when one is installed for
/// it, else the process's; the host backend unless one was installed.
ZELSYS_API Platform& CurrentPlatform();

/// Installs a backend (not owned; null restores the host backend). Returns the previous one
/// that was installed, or null when the host backend was current.
ZELSYS_API Platform* InstallPlatform(Platform* platform);

/// The host backend of this build (Linux: real block devices). Lives until the process ends.
ZELSYS_API Platform& HostPlatform();

/// Installs a backend for the calling thread only (not owned; null: none), ahead of the
/// process's; returns the thread's previous one. Several erasures in one process, each on a
/// machine of its own (an image file as a disk), run side by side this way.
ZELSYS_API Platform* InstallThreadPlatform(Platform* platform);

/// Installs a backend for the lifetime of the guard object and restores the previous one.
class ScopedPlatform {
  public:
    explicit ScopedPlatform(Platform& platform) : m_previous(InstallPlatform(&platform)) {}
    ~ScopedPlatform() { InstallPlatform(m_previous); }
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

  private:
    Platform* m_previous;
};

/// InstallThreadPlatform for the lifetime of the guard object, on the thread that made it.
class ScopedThreadPlatform {
  public:
    explicit ScopedThreadPlatform(Platform& platform)
        : m_previous(InstallThreadPlatform(&platform)) {}
    ~ScopedThreadPlatform() { InstallThreadPlatform(m_previous); }
    ScopedThreadPlatform(const ScopedThreadPlatform&) = delete;
    ScopedThreadPlatform& operator=(const ScopedThreadPlatform&) = delete;

  private:
    Platform* m_previous;
};

}  // namespace sys
