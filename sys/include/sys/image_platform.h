// A machine whose only disk is a regular image file: what an erasure of an image file runs on.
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
#include "sys/sys_export.h"

namespace sys {

class ZELSYS_API ImageFilePlatform : public ReadOnlyDevicesPlatform {
  public:
    /// The device number the image reports: far past any real disk's, so no host volume ever
    /// names it as its disk.
    static constexpr DWORD kDeviceNumber = 0x7FFFFF00u;

    /// `path` names the image (as its device path); `sectorSize` is 512 or 4096; `sectors` the
    /// file's size in sectors, checked by the caller. `hostFile` is what the image's handles
    /// open (UTF-8): a name that reaches exactly the file the caller checked, such as
    /// /proc/self/fd/N of a descriptor it holds; empty: `path` itself.
    ImageFilePlatform(Platform& host, std::u16string path, std::uint32_t sectorSize,
                      std::uint64_t sectors, std::string hostFile = {});
    ~ImageFilePlatform() override;

    /// The first error of writing the image's data back when a handle closed (0: none).
    DWORD FlushError() const;

    HDEVINFO GetClassDevs(const GUID* classGuid, DWORD flags) override;
    BOOL DestroyDeviceInfoList(HDEVINFO set) override;
    BOOL EnumDeviceInterfaces(HDEVINFO set, const GUID* classGuid, DWORD memberIndex,
                              SP_DEVICE_INTERFACE_DATA* interfaceData) override;
    BOOL GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                  SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD detailSize,
                                  DWORD* requiredSize, SP_DEVINFO_DATA* devInfo) override;
    CONFIGRET GetParent(DEVINST* parent, DEVINST devInst) override;
    CONFIGRET GetDeviceIdSize(ULONG* length, DEVINST devInst) override;
    CONFIGRET GetDeviceId(DEVINST devInst, WCHAR* buffer, ULONG bufferLength) override;
    HANDLE CreateFile(LPCWSTR path, DWORD access, DWORD shareMode, DWORD disposition,
                      DWORD flagsAndAttributes) override;
    BOOL CloseHandle(HANDLE handle) override;
    BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                         DWORD outSize, DWORD* bytesReturned) override;
    BOOL SetFilePointer(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                        DWORD moveMethod) override;
    BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead) override;
    BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, DWORD* bytesWritten) override;
    /// The image's own transfers run at once, through the calls above.
    BOOL ReadFileOverlapped(HANDLE file, LPVOID buffer, DWORD bytesToRead,
                            OVERLAPPED* overlapped) override;
    BOOL WriteFileOverlapped(HANDLE file, LPCVOID buffer, DWORD bytesToWrite,
                             OVERLAPPED* overlapped) override;
    BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred,
                             BOOL wait) override;
    BOOL FlushFileBuffers(HANDLE file) override;

  private:
    struct ImageHandle;
    std::shared_ptr<ImageHandle> Find(HANDLE handle);
    bool IsOwnSet(HDEVINFO set);
    BOOL Control(ImageHandle& image, DWORD code, const void* in, DWORD inSize, void* out,
                 DWORD outSize, DWORD* returned);

    const std::u16string m_path;
    const std::string m_hostFile;
    const std::uint32_t m_sectorSize;
    const std::uint64_t m_sectors;

    mutable std::mutex m_mutex;
    std::uintptr_t m_next;
    std::map<std::uintptr_t, std::shared_ptr<ImageHandle>> m_handles;
    std::map<std::uintptr_t, bool> m_sets;
    DWORD m_flushError = 0;
};

}  // namespace sys
