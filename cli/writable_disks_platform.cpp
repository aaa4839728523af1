#include "cli/writable_disks_platform.h"

namespace zelwipe {

WritableDisksPlatform::WritableDisksPlatform(sys::Platform& machine, const std::u16string& disk)
    : ReadOnlyDevicesPlatform(machine) {
    Allow(disk);
}

void WritableDisksPlatform::Allow(const std::u16string& path) {
    std::lock_guard lock(m_mutex);
    m_writable.insert(path);
}

void WritableDisksPlatform::Forbid(const std::u16string& path) {
    std::lock_guard lock(m_mutex);
    m_writable.erase(path);
}

bool WritableDisksPlatform::Writable(const std::u16string& path) {
    std::lock_guard lock(m_mutex);
    return m_writable.count(path) != 0;
}

sys::HANDLE WritableDisksPlatform::CreateFile(sys::LPCWSTR path, sys::DWORD access,
                                              sys::DWORD shareMode, sys::DWORD disposition,
                                              sys::DWORD flagsAndAttributes) {
    if (path && Writable(path)) {
        const sys::HANDLE h =
            Target().CreateFile(path, access, shareMode, disposition, flagsAndAttributes);
        if (h != sys::INVALID_HANDLE_VALUE) {
            std::lock_guard lock(m_mutex);
            m_handles[h] = path;
        }
        return h;
    }
    return ReadOnlyDevicesPlatform::CreateFile(path, access, shareMode, disposition,
                                               flagsAndAttributes);
}

sys::BOOL WritableDisksPlatform::CloseHandle(sys::HANDLE handle) {
    {
        std::lock_guard lock(m_mutex);
        m_handles.erase(handle);
    }
    return ReadOnlyDevicesPlatform::CloseHandle(handle);
}

sys::BOOL WritableDisksPlatform::DeviceIoControl(sys::HANDLE device, sys::DWORD code,
                                                 sys::LPVOID in, sys::DWORD inSize, sys::LPVOID out,
                                                 sys::DWORD outSize, sys::DWORD* bytesReturned) {
    bool erasing;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_handles.find(device);
        erasing = found != m_handles.end() && m_writable.count(found->second) != 0;
    }
    if (erasing)
        return Target().DeviceIoControl(device, code, in, inSize, out, outSize, bytesReturned);
    return ReadOnlyDevicesPlatform::DeviceIoControl(device, code, in, inSize, out, outSize,
                                                    bytesReturned);
}

}  // namespace zelwipe
