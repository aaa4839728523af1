// The Win32 side of the boundary: each call goes straight to the system, our types converted
// (char16_t texts are the system's wchar_t texts; our DWORD is its 32-bit unsigned long).
#include <windows.h>
// The device installation, configuration manager and control code headers need <windows.h>
// first.
#include <cfgmgr32.h>
#include <setupapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "passthrough_calls.h"
#include "win32_calls.h"

namespace sys {
void SetLastError(std::uint32_t code);  // sys/error.h, which cannot be included here
}  // namespace sys

namespace sys::win32 {

static_assert(sizeof(GUID) == kGuidSize);
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == kInterfaceDataSize);
static_assert(sizeof(SP_DEVINFO_DATA) == kDevInfoDataSize);
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == kDetailCbSize);
static_assert(sizeof(wchar_t) == sizeof(char16_t));
static_assert(sizeof(DWORD) == sizeof(std::uint32_t));

namespace {

// Hands the failing call's code on to the platform layer.
template <class T>
T Failed(T result) {
    sys::SetLastError(::GetLastError());
    return result;
}

std::int32_t Pass(BOOL ok) {
    return ok ? TRUE : Failed<std::int32_t>(FALSE);
}

const wchar_t* Wide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

wchar_t* Wide(char16_t* text) {
    return reinterpret_cast<wchar_t*>(text);
}

// Copies a Win32 DWORD result out, when the caller asked for it.
void Out(std::uint32_t* target, DWORD value) {
    if (target)
        *target = value;
}

std::int32_t Fail(DWORD code) {
    sys::SetLastError(code);
    return FALSE;
}

// The name Windows' own tools give a disk, \\.\PhysicalDriveN, for the disk behind an
// interface path; empty when the path is no disk's (or cannot be opened even without rights).
std::wstring PhysicalDriveName(const wchar_t* interfacePath) {
    HANDLE device = ::CreateFileW(interfacePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE)
        return {};
    STORAGE_DEVICE_NUMBER number{};
    DWORD returned = 0;
    const BOOL ok = ::DeviceIoControl(device, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                      sizeof number, &returned, nullptr);
    ::CloseHandle(device);
    if (!ok || returned < sizeof number || number.DeviceType != FILE_DEVICE_DISK)
        return {};
    return L"\\\\.\\PhysicalDrive" + std::to_wstring(number.DeviceNumber);
}

}  // namespace

// --- device installation and configuration manager ----------------------------------

void* GetClassDevs(const void* classGuid, std::uint32_t flags) {
    HDEVINFO set = ::SetupDiGetClassDevsExW(static_cast<const GUID*>(classGuid), nullptr, nullptr,
                                            flags, nullptr, nullptr, nullptr);
    return set == INVALID_HANDLE_VALUE ? Failed<void*>(set) : set;
}

void* CreateDeviceInfoList() {
    HDEVINFO set = ::SetupDiCreateDeviceInfoList(nullptr, nullptr);
    return set == INVALID_HANDLE_VALUE ? Failed<void*>(set) : set;
}

std::int32_t DestroyDeviceInfoList(void* set) {
    return Pass(::SetupDiDestroyDeviceInfoList(set));
}

std::int32_t EnumDeviceInterfaces(void* set, const void* classGuid, std::uint32_t index,
                                  void* interfaceData) {
    return Pass(
        ::SetupDiEnumDeviceInterfaces(set, nullptr, static_cast<const GUID*>(classGuid), index,
                                      static_cast<SP_DEVICE_INTERFACE_DATA*>(interfaceData)));
}

// A disk's device path is its \\.\PhysicalDriveN name rather than the interface path, which
// opens the same disk: it is the name people know a disk by and type (zelwipe's targets), and
// the erase log records. A path that is no disk's is passed on as the system gives it.
std::int32_t GetDeviceInterfaceDetail(void* set, void* interfaceData, void* detail,
                                      std::uint32_t detailSize, std::uint32_t* requiredSize,
                                      void* devInfo) {
    auto* data = static_cast<SP_DEVICE_INTERFACE_DATA*>(interfaceData);
    DWORD required = 0;
    if (!::SetupDiGetDeviceInterfaceDetailW(set, data, nullptr, 0, &required, nullptr) &&
        ::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return Failed<std::int32_t>(FALSE);
    std::vector<std::byte> own(
        std::max<DWORD>(required, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)));
    auto* ownDetail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(own.data());
    ownDetail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    // The caller's device record goes to the system as it is, so the system checks its size.
    if (!::SetupDiGetDeviceInterfaceDetailW(set, data, ownDetail, static_cast<DWORD>(own.size()),
                                            nullptr, static_cast<SP_DEVINFO_DATA*>(devInfo)))
        return Failed<std::int32_t>(FALSE);

    std::wstring path = PhysicalDriveName(ownDetail->DevicePath);
    if (path.empty())
        path = ownDetail->DevicePath;
    const auto needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                           (path.size() + 1) * sizeof(wchar_t));
    Out(requiredSize, needed);
    auto* out = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(detail);
    if (out && out->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (!out || detailSize < needed)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    path.copy(out->DevicePath, path.size());
    out->DevicePath[path.size()] = L'\0';
    return TRUE;
}

std::int32_t OpenDeviceInfo(void* set, const char16_t* instanceId, std::uint32_t flags,
                            void* devInfo) {
    return Pass(::SetupDiOpenDeviceInfoW(set, Wide(instanceId), nullptr, flags,
                                         static_cast<SP_DEVINFO_DATA*>(devInfo)));
}

std::int32_t GetDeviceRegistryProperty(void* set, void* devInfo, std::uint32_t property,
                                       std::uint32_t* regDataType, std::uint8_t* buffer,
                                       std::uint32_t bufferSize, std::uint32_t* requiredSize) {
    DWORD type = 0;
    DWORD required = 0;
    const BOOL ok =
        ::SetupDiGetDeviceRegistryPropertyW(set, static_cast<SP_DEVINFO_DATA*>(devInfo), property,
                                            &type, buffer, bufferSize, &required);
    const DWORD code = ::GetLastError();
    Out(regDataType, type);
    Out(requiredSize, required);
    ::SetLastError(code);
    return Pass(ok);
}

std::uint32_t GetParent(std::uint32_t* parent, std::uint32_t devInst) {
    DEVINST node = 0;
    const CONFIGRET result = ::CM_Get_Parent(&node, devInst, 0);
    if (result == CR_SUCCESS)
        *parent = node;
    return result;
}

std::uint32_t GetDeviceIdSize(std::uint32_t* length, std::uint32_t devInst) {
    ULONG size = 0;
    const CONFIGRET result = ::CM_Get_Device_ID_Size(&size, devInst, 0);
    if (result == CR_SUCCESS)
        *length = size;
    return result;
}

std::uint32_t GetDeviceId(std::uint32_t devInst, char16_t* buffer, std::uint32_t bufferLength) {
    return ::CM_Get_Device_IDW(devInst, Wide(buffer), bufferLength, 0);
}

// --- handles -------------------------------------------------------------------------

void* OpenFile(const char16_t* path, std::uint32_t access, std::uint32_t shareMode,
               std::uint32_t disposition, std::uint32_t flags) {
    if (shareMode == 0 && disposition == OPEN_EXISTING)
        if (void* disk = OpenDiskExclusive(path, access, disposition, flags))
            return disk;
    HANDLE handle =
        ::CreateFileW(Wide(path), access, shareMode, nullptr, disposition, flags, nullptr);
    sys::SetLastError(::GetLastError());
    return handle;
}

std::int32_t CloseHandle(void* handle) {
    // The hold goes first, so that its entry is gone before the handle's value can be given
    // to another open.
    ReleaseDiskHold(handle);
    return Pass(::CloseHandle(handle));
}

namespace {

std::int32_t SystemDeviceControl(void* device, std::uint32_t code, void* in, std::uint32_t inSize,
                                 void* out, std::uint32_t outSize, std::uint32_t* bytesReturned) {
    DWORD returned = 0;
    const BOOL ok = ::DeviceIoControl(device, code, in, inSize, out, outSize, &returned, nullptr);
    const DWORD error = ::GetLastError();
    Out(bytesReturned, returned);
    ::SetLastError(error);
    return ok;
}

}  // namespace

std::int32_t DeviceIoControl(void* device, std::uint32_t code, void* in, std::uint32_t inSize,
                             void* out, std::uint32_t outSize, std::uint32_t* bytesReturned) {
    // Commands to the disk itself go in the system's own records (passthrough_calls.cpp).
    if (IsPassThrough(code))
        return PassThrough(SystemDeviceControl, device, code, in, inSize, out, outSize,
                           bytesReturned);
    DWORD returned = 0;
    const BOOL ok = ::DeviceIoControl(device, code, in, inSize, out, outSize, &returned, nullptr);
    const DWORD error = ::GetLastError();
    Out(bytesReturned, returned);
    ::SetLastError(error);
    return Pass(ok);
}

std::int32_t SetFilePointer(void* file, std::int64_t distance, std::int64_t* newPosition,
                            std::uint32_t moveMethod) {
    LARGE_INTEGER move;
    move.QuadPart = distance;
    LARGE_INTEGER position;
    position.QuadPart = 0;
    if (!::SetFilePointerEx(file, move, &position, moveMethod))
        return Failed<std::int32_t>(FALSE);
    if (newPosition)
        *newPosition = position.QuadPart;
    return TRUE;
}

std::int32_t ReadFile(void* file, void* buffer, std::uint32_t bytesToRead,
                      std::uint32_t* bytesRead) {
    DWORD done = 0;
    const BOOL ok = ::ReadFile(file, buffer, bytesToRead, &done, nullptr);
    const DWORD error = ::GetLastError();
    Out(bytesRead, done);
    ::SetLastError(error);
    return Pass(ok);
}

std::int32_t WriteFile(void* file, const void* buffer, std::uint32_t bytesToWrite,
                       std::uint32_t* bytesWritten) {
    DWORD done = 0;
    const BOOL ok = ::WriteFile(file, buffer, bytesToWrite, &done, nullptr);
    const DWORD error = ::GetLastError();
    Out(bytesWritten, done);
    ::SetLastError(error);
    return Pass(ok);
}

std::int32_t FlushFileBuffers(void* file) {
    return Pass(::FlushFileBuffers(file));
}

// --- volumes and the Windows directory --------------------------------------------------

void* FirstVolume(char16_t* volumeName, std::uint32_t bufferLength) {
    HANDLE search = ::FindFirstVolumeW(Wide(volumeName), bufferLength);
    return search == INVALID_HANDLE_VALUE ? Failed<void*>(search) : search;
}

std::int32_t NextVolume(void* findVolume, char16_t* volumeName, std::uint32_t bufferLength) {
    return Pass(::FindNextVolumeW(findVolume, Wide(volumeName), bufferLength));
}

std::int32_t FindVolumeClose(void* findVolume) {
    return Pass(::FindVolumeClose(findVolume));
}

std::int32_t GetVolumePathNames(const char16_t* volumeName, char16_t* names,
                                std::uint32_t bufferLength, std::uint32_t* returnLength) {
    DWORD needed = 0;
    const BOOL ok =
        ::GetVolumePathNamesForVolumeNameW(Wide(volumeName), Wide(names), bufferLength, &needed);
    const DWORD error = ::GetLastError();
    Out(returnLength, needed);
    ::SetLastError(error);
    return Pass(ok);
}

std::uint32_t WindowsDirectory(char16_t* buffer, std::uint32_t size) {
    const UINT length = ::GetWindowsDirectoryW(Wide(buffer), size);
    return length == 0 ? Failed<std::uint32_t>(0) : length;
}

}  // namespace sys::win32
