// A backend that passes every call on to another one. Derived classes override
// just the calls they need to watch or change (the Windows directory, plain
// files, how disks are opened), so the rest of the machine stays the real or
// simulated one.
#pragma once

#include "sys/error.h"
#include "sys/passthrough.h"
#include "sys/platform.h"
#include "sys/sys_export.h"

namespace sys {

class ZELSYS_API ForwardingPlatform : public Platform {
  public:
    explicit ForwardingPlatform(Platform& target) : m_target(target) {}

    Platform& Target() const { return m_target; }

    HDEVINFO GetClassDevs(const GUID* classGuid, DWORD flags) override {
        return m_target.GetClassDevs(classGuid, flags);
    }
    HDEVINFO CreateDeviceInfoList() override { return m_target.CreateDeviceInfoList(); }
    BOOL DestroyDeviceInfoList(HDEVINFO set) override {
        return m_target.DestroyDeviceInfoList(set);
    }
    BOOL EnumDeviceInterfaces(HDEVINFO set, const GUID* classGuid, DWORD memberIndex,
                              SP_DEVICE_INTERFACE_DATA* interfaceData) override {
        return m_target.EnumDeviceInterfaces(set, classGuid, memberIndex, interfaceData);
    }
    BOOL GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                  SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD detailSize,
                                  DWORD* requiredSize, SP_DEVINFO_DATA* devInfo) override {
        return m_target.GetDeviceInterfaceDetail(set, interfaceData, detail, detailSize,
                                                 requiredSize, devInfo);
    }
    BOOL OpenDeviceInfo(HDEVINFO set, PCWSTR instanceId, DWORD flags,
                        SP_DEVINFO_DATA* devInfo) override {
        return m_target.OpenDeviceInfo(set, instanceId, flags, devInfo);
    }
    BOOL GetDeviceRegistryProperty(HDEVINFO set, SP_DEVINFO_DATA* devInfo, DWORD property,
                                   DWORD* regDataType, BYTE* buffer, DWORD bufferSize,
                                   DWORD* requiredSize) override {
        return m_target.GetDeviceRegistryProperty(set, devInfo, property, regDataType, buffer,
                                                  bufferSize, requiredSize);
    }
    CONFIGRET GetParent(DEVINST* parent, DEVINST devInst) override {
        return m_target.GetParent(parent, devInst);
    }
    CONFIGRET GetDeviceIdSize(ULONG* length, DEVINST devInst) override {
        return m_target.GetDeviceIdSize(length, devInst);
    }
    CONFIGRET GetDeviceId(DEVINST devInst, WCHAR* buffer, ULONG bufferLength) override {
        return m_target.GetDeviceId(devInst, buffer, bufferLength);
    }
    HANDLE CreateFile(LPCWSTR path, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition,
                      DWORD flagsAndAttributes) override {
        return m_target.CreateFile(path, desiredAccess, shareMode, creationDisposition,
                                   flagsAndAttributes);
    }
    BOOL CloseHandle(HANDLE handle) override { return m_target.CloseHandle(handle); }
    BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                         DWORD outSize, DWORD* bytesReturned) override {
        return m_target.DeviceIoControl(device, code, in, inSize, out, outSize, bytesReturned);
    }
    BOOL SetFilePointer(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                        DWORD moveMethod) override {
        return m_target.SetFilePointer(file, distance, newPosition, moveMethod);
    }
    BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead) override {
        return m_target.ReadFile(file, buffer, bytesToRead, bytesRead);
    }
    BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, DWORD* bytesWritten) override {
        return m_target.WriteFile(file, buffer, bytesToWrite, bytesWritten);
    }
    // A derived class that serves some handles' transfers itself serves their overlapped ones
    // too (the base class's way runs them through its own ReadFile/WriteFile).
    BOOL ReadFileOverlapped(HANDLE file, LPVOID buffer, DWORD bytesToRead,
                            OVERLAPPED* overlapped) override {
        return m_target.ReadFileOverlapped(file, buffer, bytesToRead, overlapped);
    }
    BOOL WriteFileOverlapped(HANDLE file, LPCVOID buffer, DWORD bytesToWrite,
                             OVERLAPPED* overlapped) override {
        return m_target.WriteFileOverlapped(file, buffer, bytesToWrite, overlapped);
    }
    BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred,
                             BOOL wait) override {
        return m_target.GetOverlappedResult(file, overlapped, transferred, wait);
    }
    BOOL FlushFileBuffers(HANDLE file) override { return m_target.FlushFileBuffers(file); }
    HANDLE FindFirstVolume(LPWSTR volumeName, DWORD bufferLength) override {
        return m_target.FindFirstVolume(volumeName, bufferLength);
    }
    BOOL FindNextVolume(HANDLE findVolume, LPWSTR volumeName, DWORD bufferLength) override {
        return m_target.FindNextVolume(findVolume, volumeName, bufferLength);
    }
    BOOL FindVolumeClose(HANDLE findVolume) override {
        return m_target.FindVolumeClose(findVolume);
    }
    BOOL GetVolumePathNames(LPCWSTR volumeName, LPWSTR names, DWORD bufferLength,
                            DWORD* returnLength) override {
        return m_target.GetVolumePathNames(volumeName, names, bufferLength, returnLength);
    }
    UINT GetWindowsDirectory(LPWSTR buffer, UINT size) override {
        return m_target.GetWindowsDirectory(buffer, size);
    }

  private:
    Platform& m_target;
};

/// Opens every existing device or file (disks, volumes) for reading only, so a tool or a test
/// that only looks at the machine's disks can never write to one. New files (the erase log)
/// are left alone. Pass-through commands that change a disk (a sanitize, a new max address,
/// a security command) are refused with ERROR_ACCESS_DENIED: a disk command is not bound by
/// the handle's access, so a read-only open alone would not keep them out.
class ZELSYS_API ReadOnlyDevicesPlatform : public ForwardingPlatform {
  public:
    using ForwardingPlatform::ForwardingPlatform;

    HANDLE CreateFile(LPCWSTR path, DWORD access, DWORD shareMode, DWORD disposition,
                      DWORD flagsAndAttributes) override {
        if (disposition == OPEN_EXISTING)
            access &= ~GENERIC_WRITE;
        return ForwardingPlatform::CreateFile(path, access, shareMode, disposition,
                                              flagsAndAttributes);
    }

    BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                         DWORD outSize, DWORD* bytesReturned) override {
        if (!IsQueryRequest(code, in, inSize)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return ForwardingPlatform::DeviceIoControl(device, code, in, inSize, out, outSize,
                                                   bytesReturned);
    }
};

}  // namespace sys
