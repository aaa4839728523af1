// The machine as zelwipe's erasures see it: every existing device is opened for reading only,
// except the disks being erased, and disk commands that change a disk (a sanitize, a new max
// address) reach only those disks. However many disks a run holds, no other disk is ever
// opened for writing.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "sys/forwarding_platform.h"

namespace zelwipe {

class WritableDisksPlatform : public sys::ReadOnlyDevicesPlatform {
  public:
    using ReadOnlyDevicesPlatform::ReadOnlyDevicesPlatform;
    /// With `disk` allowed from the start.
    WritableDisksPlatform(sys::Platform& machine, const std::u16string& disk);

    /// Lets `path` be opened for writing and sent commands that change it. Changed before the
    /// workers start; they only read it.
    void Allow(const std::u16string& path);
    /// Takes that back: handles opened before stay, but changing commands no longer pass.
    void Forbid(const std::u16string& path);

    sys::HANDLE CreateFile(sys::LPCWSTR path, sys::DWORD access, sys::DWORD shareMode,
                           sys::DWORD disposition, sys::DWORD flagsAndAttributes) override;
    sys::BOOL CloseHandle(sys::HANDLE handle) override;
    sys::BOOL DeviceIoControl(sys::HANDLE device, sys::DWORD code, sys::LPVOID in,
                              sys::DWORD inSize, sys::LPVOID out, sys::DWORD outSize,
                              sys::DWORD* bytesReturned) override;

  private:
    bool Writable(const std::u16string& path);

    std::mutex m_mutex;  // workers open and close handles too
    std::set<std::u16string> m_writable;
    std::map<sys::HANDLE, std::u16string> m_handles;  // of the disks allowed, by the path opened
};

}  // namespace zelwipe
