// Host files through POSIX descriptors.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host_file.h"
#include "sys/error.h"

namespace sys::hostfile {

namespace {

std::uint32_t LastErrno() {
    // A full file system is a full disk to whoever writes the file (an image erased as a disk
    // included), not a sector past a device's end as ENOSPC is for a block device.
    return errno == ENOSPC ? sys::ERROR_DISK_FULL : sys::ErrorFromErrno(errno);
}

int Descriptor(std::intptr_t native) {
    return static_cast<int>(native);
}

}  // namespace

HostFile::~HostFile() {
    Close();
}

std::uint32_t HostFile::OpenUtf8(std::string_view path, const Mode& mode) {
    return Open(std::filesystem::path(std::u8string(path.begin(), path.end())), mode);
}

std::uint32_t HostFile::Open(const std::filesystem::path& path, const Mode& mode) {
    Close();
    int flags = O_CLOEXEC;
    flags |= mode.read && mode.write ? O_RDWR : mode.write ? O_WRONLY : O_RDONLY;
    switch (mode.create) {
        case Create::OpenExisting:
            break;
        case Create::CreateNew:
            flags |= O_CREAT | O_EXCL;
            break;
        case Create::CreateAlways:
            flags |= O_CREAT | O_TRUNC;
            break;
        case Create::OpenAlways:
            flags |= O_CREAT;
            break;
        case Create::TruncateExisting:
            flags |= O_TRUNC;
            break;
    }
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return LastErrno();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return sys::ERROR_ACCESS_DENIED;
    }
    // flock, not fcntl locks: those belong to the process and would not keep a second
    // exclusive open in this same process out.
    if (mode.exclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? sys::ERROR_SHARING_VIOLATION : sys::ErrorFromErrno(err);
    }
    m_native = fd;
    return sys::ERROR_SUCCESS;
}

std::uint32_t HostFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t bytes,
                               std::size_t* done) {
    *done = 0;
    while (*done < bytes) {
        const ssize_t n = ::pread(Descriptor(m_native), static_cast<char*>(buffer) + *done,
                                  bytes - *done, static_cast<off_t>(offset + *done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return LastErrno();
        }
        if (n == 0)
            break;  // the end of the file
        *done += static_cast<std::size_t>(n);
    }
    return sys::ERROR_SUCCESS;
}

std::uint32_t HostFile::WriteAt(std::uint64_t offset, const void* buffer, std::size_t bytes,
                                std::size_t* done) {
    *done = 0;
    while (*done < bytes) {
        const ssize_t n = ::pwrite(Descriptor(m_native), static_cast<const char*>(buffer) + *done,
                                   bytes - *done, static_cast<off_t>(offset + *done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return LastErrno();
        }
        *done += static_cast<std::size_t>(n);
    }
    return sys::ERROR_SUCCESS;
}

std::uint32_t HostFile::Size(std::uint64_t* size) const {
    struct stat st {};
    if (::fstat(Descriptor(m_native), &st) != 0)
        return LastErrno();
    *size = static_cast<std::uint64_t>(st.st_size);
    return sys::ERROR_SUCCESS;
}

std::uint32_t HostFile::Flush() {
    return ::fdatasync(Descriptor(m_native)) == 0 ? sys::ERROR_SUCCESS : LastErrno();
}

std::uint32_t HostFile::Close() {
    if (m_native == kClosed)
        return sys::ERROR_SUCCESS;
    const int fd = Descriptor(m_native);
    m_native = kClosed;
    return ::close(fd) == 0 ? sys::ERROR_SUCCESS : LastErrno();
}

}  // namespace sys::hostfile
