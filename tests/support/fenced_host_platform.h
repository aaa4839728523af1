// The host backend fenced in, for tests and benchmarks on a loop device of their own.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "sys/error.h"
#include "sys/forwarding_platform.h"
#include "sys/utf.h"

namespace zeltest {

/// CreateFileW on anything but the allowed device and the erase log fails with
/// ERROR_ACCESS_DENIED (so enumerating Drives never opens the machine's own disks), and the
/// log "/ZelWipe.txt" is created in `logFolder` instead of the real root.
class FencedHostPlatform : public sys::ForwardingPlatform {
  public:
    FencedHostPlatform(std::u16string allowedDevice, const std::filesystem::path& logFolder)
        : ForwardingPlatform(sys::HostPlatform()),
          m_allowed(std::move(allowedDevice)),
          m_log(sys::Utf16FromUtf8((logFolder / "ZelWipe.txt").string())) {}

    sys::HANDLE CreateFile(sys::LPCWSTR path, sys::DWORD access, sys::DWORD share,
                           sys::DWORD disposition, sys::DWORD attributes) override {
        const std::u16string_view name = path ? path : u"";
        if (name == u"/ZelWipe.txt")
            return Target().CreateFile(m_log.c_str(), access, share, disposition, attributes);
        if (name != m_allowed) {
            sys::SetLastError(sys::ERROR_ACCESS_DENIED);
            return sys::INVALID_HANDLE_VALUE;
        }
        return Target().CreateFile(path, access, share, disposition, attributes);
    }

  private:
    std::u16string m_allowed;
    std::u16string m_log;
};

}  // namespace zeltest
