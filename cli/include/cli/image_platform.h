// A machine whose only disk is a regular image file: what `zelwipe erase IMAGE` runs on.
//
// Device enumeration yields just the image; opening its path opens the file, and the control
// requests the disk library sends are answered as a file-backed virtual disk of the chosen
// sector size would answer them. Everything else (the Windows directory, the erase log, the
// host's volumes for the boot-partition test) goes to the machine underneath, whose devices
// are opened for reading only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sys/forwarding_platform.h"

namespace zelwipe {

class ImageFilePlatform : public sys::ReadOnlyDevicesPlatform {
  public:
    /// The device number the image reports: far past any real disk's, so no host volume ever
    /// names it as its disk.
    static constexpr sys::DWORD kDeviceNumber = 0x7FFFFF00u;

    /// `path` names the image (as its device path); `sectorSize` is 512 or 4096; `sectors` the
    /// file's size in sectors, checked by the caller.
    ImageFilePlatform(sys::Platform& host, std::u16string path, std::uint32_t sectorSize,
                      std::uint64_t sectors);
    ~ImageFilePlatform() override;

    /// The first error of writing the image's data back when a handle closed (0: none).
    sys::DWORD FlushError() const;

    sys::HDEVINFO GetClassDevs(const sys::GUID* classGuid, sys::DWORD flags) override;
    sys::BOOL DestroyDeviceInfoList(sys::HDEVINFO set) override;
    sys::BOOL EnumDeviceInterfaces(sys::HDEVINFO set, const sys::GUID* classGuid,
                                   sys::DWORD memberIndex,
                                   sys::SP_DEVICE_INTERFACE_DATA* interfaceData) override;
    sys::BOOL GetDeviceInterfaceDetail(sys::HDEVINFO set,
                                       sys::SP_DEVICE_INTERFACE_DATA* interfaceData,
                                       sys::SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail,
                                       sys::DWORD detailSize, sys::DWORD* requiredSize,
                                       sys::SP_DEVINFO_DATA* devInfo) override;
    sys::CONFIGRET GetParent(sys::DEVINST* parent, sys::DEVINST devInst) override;
    sys::CONFIGRET GetDeviceIdSize(sys::ULONG* length, sys::DEVINST devInst) override;
    sys::CONFIGRET GetDeviceId(sys::DEVINST devInst, sys::WCHAR* buffer,
                               sys::ULONG bufferLength) override;
    sys::HANDLE CreateFile(sys::LPCWSTR path, sys::DWORD access, sys::DWORD shareMode,
                           sys::DWORD disposition, sys::DWORD flagsAndAttributes) override;
    sys::BOOL CloseHandle(sys::HANDLE handle) override;
    sys::BOOL DeviceIoControl(sys::HANDLE device, sys::DWORD code, sys::LPVOID in,
                              sys::DWORD inSize, sys::LPVOID out, sys::DWORD outSize,
                              sys::DWORD* bytesReturned) override;
    sys::BOOL SetFilePointer(sys::HANDLE file, sys::LARGE_INTEGER distance,
                             sys::LARGE_INTEGER* newPosition, sys::DWORD moveMethod) override;
    sys::BOOL ReadFile(sys::HANDLE file, sys::LPVOID buffer, sys::DWORD bytesToRead,
                       sys::DWORD* bytesRead) override;
    sys::BOOL WriteFile(sys::HANDLE file, sys::LPCVOID buffer, sys::DWORD bytesToWrite,
                        sys::DWORD* bytesWritten) override;

  private:
    struct ImageHandle;
    std::shared_ptr<ImageHandle> Find(sys::HANDLE handle);
    bool IsOwnSet(sys::HDEVINFO set);
    sys::BOOL Control(ImageHandle& image, sys::DWORD code, const void* in, sys::DWORD inSize,
                      void* out, sys::DWORD outSize, sys::DWORD* returned);

    const std::u16string m_path;
    const std::uint32_t m_sectorSize;
    const std::uint64_t m_sectors;

    mutable std::mutex m_mutex;
    std::uintptr_t m_next;
    std::map<std::uintptr_t, std::shared_ptr<ImageHandle>> m_handles;
    std::map<std::uintptr_t, bool> m_sets;
    sys::DWORD m_flushError = 0;
};

}  // namespace zelwipe
