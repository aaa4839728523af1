// Host backend for Linux. Placeholder until the real backend lands: every call fails cleanly.
#include "sys/platform.h"

namespace sys {
namespace {

class LinuxPlatform final : public Platform {
    static BOOL Fail() {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    static HANDLE FailHandle() {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }

public:
    HDEVINFO GetClassDevs(const GUID*, DWORD) override { return FailHandle(); }
    HDEVINFO CreateDeviceInfoList() override { return FailHandle(); }
    BOOL DestroyDeviceInfoList(HDEVINFO) override { return Fail(); }
    BOOL EnumDeviceInterfaces(HDEVINFO, const GUID*, DWORD, SP_DEVICE_INTERFACE_DATA*) override {
        return Fail();
    }
    BOOL GetDeviceInterfaceDetail(HDEVINFO, SP_DEVICE_INTERFACE_DATA*,
                                  SP_DEVICE_INTERFACE_DETAIL_DATA_W*, DWORD, DWORD*,
                                  SP_DEVINFO_DATA*) override {
        return Fail();
    }
    BOOL OpenDeviceInfo(HDEVINFO, PCWSTR, DWORD, SP_DEVINFO_DATA*) override { return Fail(); }
    BOOL GetDeviceRegistryProperty(HDEVINFO, SP_DEVINFO_DATA*, DWORD, DWORD*, BYTE*, DWORD,
                                   DWORD*) override {
        return Fail();
    }
    CONFIGRET GetParent(DEVINST*, DEVINST) override { return CR_NO_SUCH_DEVNODE; }
    CONFIGRET GetDeviceIdSize(ULONG*, DEVINST) override { return CR_NO_SUCH_DEVNODE; }
    CONFIGRET GetDeviceId(DEVINST, WCHAR*, ULONG) override { return CR_NO_SUCH_DEVNODE; }
    HANDLE CreateFile(LPCWSTR, DWORD, DWORD, DWORD, DWORD) override { return FailHandle(); }
    BOOL CloseHandle(HANDLE) override { return Fail(); }
    BOOL DeviceIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, DWORD*) override {
        return Fail();
    }
    BOOL SetFilePointer(HANDLE, LARGE_INTEGER, LARGE_INTEGER*, DWORD) override { return Fail(); }
    BOOL ReadFile(HANDLE, LPVOID, DWORD, DWORD*) override { return Fail(); }
    BOOL WriteFile(HANDLE, LPCVOID, DWORD, DWORD*) override { return Fail(); }
    HANDLE FindFirstVolume(LPWSTR, DWORD) override { return FailHandle(); }
    BOOL FindNextVolume(HANDLE, LPWSTR, DWORD) override { return Fail(); }
    BOOL FindVolumeClose(HANDLE) override { return Fail(); }
    BOOL GetVolumePathNames(LPCWSTR, LPWSTR, DWORD, DWORD*) override { return Fail(); }
    UINT GetWindowsDirectory(LPWSTR buffer, UINT size) override {
        if (size < 2) return 2;
        buffer[0] = u'/';
        buffer[1] = 0;
        return 1;
    }
};

}  // namespace

Platform& HostPlatform() {
    // Never destroyed: a detached erase worker may still call into it while the process exits.
    static Platform* host = new LinuxPlatform;
    return *host;
}

}  // namespace sys
