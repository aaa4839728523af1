// A backend that passes every call on to another one. Tests derive from it and
// override just the calls they need to watch or change (the Windows directory,
// plain files), so the rest of the machine stays the real or simulated one.
#pragma once

#include "sys/platform.h"

namespace zeltest {

class ForwardingPlatform : public sys::Platform {
  public:
    explicit ForwardingPlatform(sys::Platform& target) : m_target(target) {}

    sys::Platform& Target() const { return m_target; }

    sys::HDEVINFO GetClassDevs(const sys::GUID* classGuid, sys::DWORD flags) override {
        return m_target.GetClassDevs(classGuid, flags);
    }
    sys::HDEVINFO CreateDeviceInfoList() override { return m_target.CreateDeviceInfoList(); }
    sys::BOOL DestroyDeviceInfoList(sys::HDEVINFO set) override {
        return m_target.DestroyDeviceInfoList(set);
    }
    sys::BOOL EnumDeviceInterfaces(sys::HDEVINFO set, const sys::GUID* classGuid,
                                   sys::DWORD memberIndex,
                                   sys::SP_DEVICE_INTERFACE_DATA* interfaceData) override {
        return m_target.EnumDeviceInterfaces(set, classGuid, memberIndex, interfaceData);
    }
    sys::BOOL GetDeviceInterfaceDetail(sys::HDEVINFO set,
                                       sys::SP_DEVICE_INTERFACE_DATA* interfaceData,
                                       sys::SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail,
                                       sys::DWORD detailSize, sys::DWORD* requiredSize,
                                       sys::SP_DEVINFO_DATA* devInfo) override {
        return m_target.GetDeviceInterfaceDetail(set, interfaceData, detail, detailSize,
                                                 requiredSize, devInfo);
    }
    sys::BOOL OpenDeviceInfo(sys::HDEVINFO set, sys::PCWSTR instanceId, sys::DWORD flags,
                             sys::SP_DEVINFO_DATA* devInfo) override {
        return m_target.OpenDeviceInfo(set, instanceId, flags, devInfo);
    }
    sys::BOOL GetDeviceRegistryProperty(sys::HDEVINFO set, sys::SP_DEVINFO_DATA* devInfo,
                                        sys::DWORD property, sys::DWORD* regDataType,
                                        sys::BYTE* buffer, sys::DWORD bufferSize,
                                        sys::DWORD* requiredSize) override {
        return m_target.GetDeviceRegistryProperty(set, devInfo, property, regDataType, buffer,
                                                  bufferSize, requiredSize);
    }
    sys::CONFIGRET GetParent(sys::DEVINST* parent, sys::DEVINST devInst) override {
        return m_target.GetParent(parent, devInst);
    }
    sys::CONFIGRET GetDeviceIdSize(sys::ULONG* length, sys::DEVINST devInst) override {
        return m_target.GetDeviceIdSize(length, devInst);
    }
    sys::CONFIGRET GetDeviceId(sys::DEVINST devInst, sys::WCHAR* buffer,
                               sys::ULONG bufferLength) override {
        return m_target.GetDeviceId(devInst, buffer, bufferLength);
    }
    sys::HANDLE CreateFile(sys::LPCWSTR path, sys::DWORD desiredAccess, sys::DWORD shareMode,
                           sys::DWORD creationDisposition, sys::DWORD flagsAndAttributes) override {
        return m_target.CreateFile(path, desiredAccess, shareMode, creationDisposition,
                                   flagsAndAttributes);
    }
    sys::BOOL CloseHandle(sys::HANDLE handle) override { return m_target.CloseHandle(handle); }
    sys::BOOL DeviceIoControl(sys::HANDLE device, sys::DWORD code, sys::LPVOID in,
                              sys::DWORD inSize, sys::LPVOID out, sys::DWORD outSize,
                              sys::DWORD* bytesReturned) override {
        return m_target.DeviceIoControl(device, code, in, inSize, out, outSize, bytesReturned);
    }
    sys::BOOL SetFilePointer(sys::HANDLE file, sys::LARGE_INTEGER distance,
                             sys::LARGE_INTEGER* newPosition, sys::DWORD moveMethod) override {
        return m_target.SetFilePointer(file, distance, newPosition, moveMethod);
    }
    sys::BOOL ReadFile(sys::HANDLE file, sys::LPVOID buffer, sys::DWORD bytesToRead,
                       sys::DWORD* bytesRead) override {
        return m_target.ReadFile(file, buffer, bytesToRead, bytesRead);
    }
    sys::BOOL WriteFile(sys::HANDLE file, sys::LPCVOID buffer, sys::DWORD bytesToWrite,
                        sys::DWORD* bytesWritten) override {
        return m_target.WriteFile(file, buffer, bytesToWrite, bytesWritten);
    }
    sys::HANDLE FindFirstVolume(sys::LPWSTR volumeName, sys::DWORD bufferLength) override {
        return m_target.FindFirstVolume(volumeName, bufferLength);
    }
    sys::BOOL FindNextVolume(sys::HANDLE findVolume, sys::LPWSTR volumeName,
                             sys::DWORD bufferLength) override {
        return m_target.FindNextVolume(findVolume, volumeName, bufferLength);
    }
    sys::BOOL FindVolumeClose(sys::HANDLE findVolume) override {
        return m_target.FindVolumeClose(findVolume);
    }
    sys::BOOL GetVolumePathNames(sys::LPCWSTR volumeName, sys::LPWSTR names,
                                 sys::DWORD bufferLength, sys::DWORD* returnLength) override {
        return m_target.GetVolumePathNames(volumeName, names, bufferLength, returnLength);
    }
    sys::UINT GetWindowsDirectory(sys::LPWSTR buffer, sys::UINT size) override {
        return m_target.GetWindowsDirectory(buffer, size);
    }

  private:
    sys::Platform& m_target;
};

}  // namespace zeltest
