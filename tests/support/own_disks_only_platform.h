// The host backend for tests that run the front ends on the real machine: a block device is
// opened for writing only when it is a loop device the test attached itself, so no test can
// write to a disk of the machine, whatever name it was given.
#pragma once

#include <string>

#include "loop_disk.h"
#include "sys/error.h"
#include "sys/forwarding_platform.h"
#include "sys/utf.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace zeltest {

class OwnDisksOnlyPlatform : public sys::ForwardingPlatform {
  public:
    OwnDisksOnlyPlatform() : ForwardingPlatform(sys::HostPlatform()) {}

    sys::HANDLE CreateFile(sys::LPCWSTR path, sys::DWORD access, sys::DWORD share,
                           sys::DWORD disposition, sys::DWORD attributes) override {
        if (path && (access & sys::GENERIC_WRITE) && IsForeignBlockDevice(path)) {
            sys::SetLastError(sys::ERROR_ACCESS_DENIED);
            return sys::INVALID_HANDLE_VALUE;
        }
        return Target().CreateFile(path, access, share, disposition, attributes);
    }

  private:
    static bool IsForeignBlockDevice(sys::LPCWSTR path) {
#if defined(_WIN32)
        (void)path;
        return false;
#else
        const std::string name = sys::Utf8FromUtf16(path);
        struct stat st;
        // stat follows links, as the open would: a link to a disk is that disk.
        return ::stat(name.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && !IsOwnLoopDevice(name);
#endif
    }
};

}  // namespace zeltest
