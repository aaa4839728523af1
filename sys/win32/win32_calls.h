// The boundary between the platform layer and the real Win32 API.
//
// <windows.h> and our own sys headers cannot meet in one source file: its macros (TRUE,
// ERROR_SUCCESS, GENERIC_READ, CreateFile, MessageBox, ...) are the names of our constants and
// calls. So the files that call Win32 include only <windows.h> and this header, and the file
// that implements sys::Platform includes only our headers and this one. Everything here is in
// plain fixed-width types; records cross as pointers, their sizes pinned on both sides.
//
// Each call returns what its Win32 counterpart returns. A failing call hands the thread's
// Win32 last-error code on to sys::SetLastError before it returns, so the caller sees it
// through sys::GetLastError as on every other backend.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sys::win32 {

// Record sizes both sides rely on (64-bit process).
constexpr std::size_t kGuidSize = 16;
constexpr std::size_t kInterfaceDataSize = 32;  // SP_DEVICE_INTERFACE_DATA
constexpr std::size_t kDevInfoDataSize = 32;    // SP_DEVINFO_DATA
constexpr std::uint32_t kDetailCbSize = 8;      // SP_DEVICE_INTERFACE_DETAIL_DATA_W.cbSize

/// Whether the process's token holds the Administrators group, enabled (elevated).
std::int32_t UserIsAdmin();

// --- device installation and configuration manager ----------------------------------
void* GetClassDevs(const void* classGuid, std::uint32_t flags);
void* CreateDeviceInfoList();
std::int32_t DestroyDeviceInfoList(void* set);
std::int32_t EnumDeviceInterfaces(void* set, const void* classGuid, std::uint32_t index,
                                  void* interfaceData);
/// SetupDiGetDeviceInterfaceDetailW, but a disk's device path is its \\.\PhysicalDriveN name
/// (the same disk; the interface path is kept for anything that is no disk).
std::int32_t GetDeviceInterfaceDetail(void* set, void* interfaceData, void* detail,
                                      std::uint32_t detailSize, std::uint32_t* requiredSize,
                                      void* devInfo);
std::int32_t OpenDeviceInfo(void* set, const char16_t* instanceId, std::uint32_t flags,
                            void* devInfo);
std::int32_t GetDeviceRegistryProperty(void* set, void* devInfo, std::uint32_t property,
                                       std::uint32_t* regDataType, std::uint8_t* buffer,
                                       std::uint32_t bufferSize, std::uint32_t* requiredSize);
std::uint32_t GetParent(std::uint32_t* parent, std::uint32_t devInst);
std::uint32_t GetDeviceIdSize(std::uint32_t* length, std::uint32_t devInst);
std::uint32_t GetDeviceId(std::uint32_t devInst, char16_t* buffer, std::uint32_t bufferLength);

// --- handles -------------------------------------------------------------------------
/// CreateFileW. Also on success the thread's code is handed on (ERROR_ALREADY_EXISTS tells an
/// existing file from a new one). A share mode of 0 on a disk takes the exclusive hold (see
/// OpenDiskExclusive) instead of failing beside the drive's own shared handle.
void* OpenFile(const char16_t* path, std::uint32_t access, std::uint32_t shareMode,
               std::uint32_t disposition, std::uint32_t flags);
/// CloseHandle; a disk handle's exclusive hold (volume locks) is let go with it.
std::int32_t CloseHandle(void* handle);
std::int32_t DeviceIoControl(void* device, std::uint32_t code, void* in, std::uint32_t inSize,
                             void* out, std::uint32_t outSize, std::uint32_t* bytesReturned);
std::int32_t SetFilePointer(void* file, std::int64_t distance, std::int64_t* newPosition,
                            std::uint32_t moveMethod);
std::int32_t ReadFile(void* file, void* buffer, std::uint32_t bytesToRead,
                      std::uint32_t* bytesRead);
std::int32_t WriteFile(void* file, const void* buffer, std::uint32_t bytesToWrite,
                       std::uint32_t* bytesWritten);
std::int32_t FlushFileBuffers(void* file);

// --- volumes and the Windows directory --------------------------------------------------
void* FirstVolume(char16_t* volumeName, std::uint32_t bufferLength);
std::int32_t NextVolume(void* findVolume, char16_t* volumeName, std::uint32_t bufferLength);
std::int32_t FindVolumeClose(void* findVolume);
std::int32_t GetVolumePathNames(const char16_t* volumeName, char16_t* names,
                                std::uint32_t bufferLength, std::uint32_t* returnLength);
std::uint32_t WindowsDirectory(char16_t* buffer, std::uint32_t size);

// --- the exclusive hold of a disk (disk_hold.cpp) ----------------------------------------
/// Opens a disk for exclusive use. Windows refuses a second share-mode-0 open while the
/// drive's own shared handle is open, and a share mode alone keeps no file system off the
/// disk; so the disk is opened shared, every volume that lies on it is locked and dismounted
/// for as long as the handle lives, and a named object per disk number keeps a second hold
/// (in this process or another) out. INVALID_HANDLE_VALUE on failure: ERROR_SHARING_VIOLATION
/// when another hold exists or a volume is in use and cannot be locked. Returns null (no
/// error) when the path opens but is no disk, so the caller opens it as asked.
void* OpenDiskExclusive(const char16_t* path, std::uint32_t access, std::uint32_t disposition,
                        std::uint32_t flags);
/// Releases the hold taken with the handle (volume locks, the named object), if any; true when
/// there was one.
bool ReleaseDiskHold(void* handle);

}  // namespace sys::win32
