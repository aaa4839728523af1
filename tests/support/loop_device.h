// A small sparse image attached as a loop device for the life of the object, and a backend
// that lets the code under test open that device and nothing else: every other disk is
// refused, and the erase log at the root goes to a folder the test chose.
#pragma once

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "forwarding_platform.h"
#include "sys/error.h"

namespace zeltest {

/// Why loop devices cannot be used here, or empty when they can.
inline std::string LoopDevicesUnavailable() {
    if (geteuid() != 0)
        return "needs root to attach a loop device";
    if (access("/dev/loop-control", R_OK | W_OK) != 0)
        return "no /dev/loop-control";
    return {};
}

class LoopDevice {
  public:
    /// Creates a sparse image of `bytes` in `folder` and attaches it with the given logical
    /// sector size. Error() tells why it failed; the object is then unusable.
    LoopDevice(const std::filesystem::path& folder, std::uint64_t bytes, unsigned sectorSize = 512)
        : m_image(folder / "disk.img") {
        const int image = open(m_image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (image < 0 || ftruncate(image, static_cast<off_t>(bytes)) != 0) {
            m_error = "cannot create the image: " + std::string(std::strerror(errno));
            if (image >= 0)
                close(image);
            return;
        }
        const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) {
            m_error = "cannot open /dev/loop-control: " + std::string(std::strerror(errno));
            close(image);
            return;
        }
        // Other tests attach devices at the same time: a free number may be gone a moment later.
        for (int attempt = 0; attempt < 20 && m_fd < 0; ++attempt) {
            const int number = ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0) {
                m_error = "no free loop device: " + std::string(std::strerror(errno));
                break;
            }
            const std::string path = "/dev/loop" + std::to_string(number);
            bool made = false;
            if (access(path.c_str(), F_OK) != 0) {  // no udev here to make the node
                if (mknod(path.c_str(), S_IFBLK | 0600, makedev(7, number)) != 0)
                    continue;
                made = true;
            }
            const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (fd >= 0) {
                loop_config config{};
                config.fd = static_cast<__u32>(image);
                config.block_size = sectorSize;
                config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
                if (ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
                    m_fd = fd;
                    m_path = path;
                    m_madeNode = made;
                    m_error.clear();
                    break;
                }
                m_error = "LOOP_CONFIGURE failed: " + std::string(std::strerror(errno));
                close(fd);
            }
            if (made)
                unlink(path.c_str());
        }
        close(control);
        close(image);
        if (m_fd < 0 && m_error.empty())
            m_error = "could not attach a loop device";
    }

    ~LoopDevice() {
        if (m_fd >= 0) {
            ioctl(m_fd, LOOP_CLR_FD, 0);
            close(m_fd);
        }
        if (m_madeNode)
            unlink(m_path.c_str());
        std::error_code ignored;
        std::filesystem::remove(m_image, ignored);
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool Ok() const { return m_fd >= 0; }
    const std::string& Error() const { return m_error; }
    /// "/dev/loopN".
    const std::string& Path() const { return m_path; }
    std::u16string WidePath() const { return std::u16string(m_path.begin(), m_path.end()); }
    const std::filesystem::path& Image() const { return m_image; }
    /// Writes what the device holds in its caches through to the image file.
    void Flush() const {
        if (m_fd >= 0)
            fsync(m_fd);
    }

  private:
    std::filesystem::path m_image;
    std::string m_path;
    std::string m_error;
    int m_fd = -1;
    bool m_madeNode = false;
};

/// The host backend, fenced in: CreateFileW on anything but the allowed device and the erase
/// log fails with ERROR_ACCESS_DENIED (so enumerating Drives never opens the machine's own
/// disks), and the log "/ZelWipe.txt" is created in `logFolder` instead of the real root.
class FencedHostPlatform : public ForwardingPlatform {
  public:
    FencedHostPlatform(std::u16string allowedDevice, std::filesystem::path logFolder)
        : ForwardingPlatform(sys::HostPlatform()),
          m_allowed(std::move(allowedDevice)),
          m_logFolder(std::move(logFolder)) {}

    sys::HANDLE CreateFile(sys::LPCWSTR path, sys::DWORD access, sys::DWORD share,
                           sys::DWORD disposition, sys::DWORD attributes) override {
        const std::u16string name = path;
        if (name == u"/ZelWipe.txt") {
            const std::string redirected = (m_logFolder / "ZelWipe.txt").string();
            const std::u16string wide(redirected.begin(), redirected.end());
            return Target().CreateFile(wide.c_str(), access, share, disposition, attributes);
        }
        if (name != m_allowed) {
            sys::SetLastError(sys::ERROR_ACCESS_DENIED);
            return sys::INVALID_HANDLE_VALUE;
        }
        return Target().CreateFile(path, access, share, disposition, attributes);
    }

  private:
    std::u16string m_allowed;
    std::filesystem::path m_logFolder;
};

}  // namespace zeltest
