#include "file_handle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sys/error.h"

namespace sys::host {

namespace {

// The one place where a file and a disk differ on the same errno: out of space on a file
// system is a full drive, not a missing sector.
DWORD FileError(int err) {
    return err == ENOSPC ? ERROR_DISK_FULL : ErrorFromErrno(err);
}

}  // namespace

std::shared_ptr<FileHandle> FileHandle::Open(const std::string& path, DWORD access, DWORD shareMode,
                                             DWORD disposition, DWORD flags, DWORD* error) {
    int oflags = O_CLOEXEC;
    const bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
    oflags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if (flags & FILE_FLAG_WRITE_THROUGH)
        oflags |= O_DSYNC;
    bool truncate = false;
    switch (disposition) {
        case CREATE_NEW:
            oflags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            oflags |= O_CREAT, truncate = true;
            break;
        case OPEN_EXISTING:
            break;
        case OPEN_ALWAYS:
            oflags |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            truncate = true;
            break;
        default:
            *error = ERROR_INVALID_PARAMETER;
            return nullptr;
    }
    if (truncate && !write) {
        *error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    std::shared_ptr<FileHandle> h(new FileHandle);
    bool existed = true;
    if (oflags & O_CREAT) {
        // A new file where nothing is: O_EXCL follows no link and opens nothing already there.
        h->m_fd = ::open(path.c_str(), oflags | O_EXCL | O_NOFOLLOW, 0644);
        if (h->m_fd >= 0) {
            existed = false;
        } else if (errno != EEXIST || (oflags & O_EXCL)) {
            // A file to be created whose folder is missing: the path, not the file, is wrong.
            *error = errno == ENOENT ? ERROR_PATH_NOT_FOUND : FileError(errno);
            return nullptr;
        }
    }
    if (h->m_fd < 0) {
        // Something is there: looked at without opening it for anything (a link is not
        // followed, a FIFO not waited on, a device not opened), and opened only as the
        // regular file it is.
        const int look = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (look < 0) {
            *error = FileError(errno);
            return nullptr;
        }
        struct stat seen;
        if (::fstat(look, &seen) != 0 || !S_ISREG(seen.st_mode)) {
            ::close(look);
            *error = ERROR_ACCESS_DENIED;
            return nullptr;
        }
        const std::string held = "/proc/self/fd/" + std::to_string(look);
        h->m_fd = ::open(held.c_str(), oflags & ~(O_CREAT | O_EXCL));
        const int err = errno;
        ::close(look);
        if (h->m_fd < 0) {
            *error = FileError(err);
            return nullptr;
        }
    }
    // Lock first, truncate after: a file another process holds is left as it is.
    if (shareMode == 0 && ::flock(h->m_fd, LOCK_EX | LOCK_NB) != 0) {
        *error = (errno == EWOULDBLOCK) ? ERROR_SHARING_VIOLATION : FileError(errno);
        return nullptr;
    }
    struct stat st;
    if (truncate && ::fstat(h->m_fd, &st) == 0 && S_ISREG(st.st_mode) &&
        ::ftruncate(h->m_fd, 0) != 0) {
        *error = FileError(errno);
        return nullptr;
    }
    // Like the platform: success, but the code says whether the file was there before.
    SetLastError((existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS))
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    *error = ERROR_SUCCESS;
    return h;
}

FileHandle::~FileHandle() {
    if (m_fd >= 0)
        ::close(m_fd);
}

BOOL FileHandle::Flush() {
    if (m_fd < 0)
        return Fail(ERROR_INVALID_HANDLE);
    if (::fdatasync(m_fd) != 0)
        return Fail(FileError(errno));
    return TRUE;
}

BOOL FileHandle::Close() {
    const int fd = m_fd;
    m_fd = -1;
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        return Fail(FileError(errno));
    return TRUE;
}

BOOL FileHandle::SetPointer(LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method) {
    int whence;
    switch (method) {
        case FILE_BEGIN:
            whence = SEEK_SET;
            break;
        case FILE_CURRENT:
            whence = SEEK_CUR;
            break;
        case FILE_END:
            whence = SEEK_END;
            break;
        default:
            return Fail(ERROR_INVALID_PARAMETER);
    }
    if (method == FILE_BEGIN && distance.QuadPart < 0)
        return Fail(ERROR_NEGATIVE_SEEK);
    const off_t at = ::lseek(m_fd, static_cast<off_t>(distance.QuadPart), whence);
    if (at < 0)
        return Fail(errno == EINVAL ? ERROR_NEGATIVE_SEEK : FileError(errno));
    if (newPosition)
        newPosition->QuadPart = at;
    return TRUE;
}

BOOL FileHandle::Read(void* buffer, DWORD bytes, DWORD* done) {
    *done = 0;
    if (bytes && !buffer)
        return Fail(ERROR_INVALID_USER_BUFFER);
    auto* p = static_cast<char*>(buffer);
    while (*done < bytes) {
        const ssize_t r = ::read(m_fd, p + *done, bytes - *done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return Fail(FileError(errno));
        if (r == 0)
            break;  // end of file: success with fewer bytes
        *done += static_cast<DWORD>(r);
    }
    return TRUE;
}

BOOL FileHandle::Write(const void* buffer, DWORD bytes, DWORD* done) {
    *done = 0;
    if (bytes && !buffer)
        return Fail(ERROR_INVALID_USER_BUFFER);
    const auto* p = static_cast<const char*>(buffer);
    while (*done < bytes) {
        const ssize_t r = ::write(m_fd, p + *done, bytes - *done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return Fail(FileError(errno));
        if (r == 0)
            return Fail(ERROR_DISK_FULL);
        *done += static_cast<DWORD>(r);
    }
    return TRUE;
}

}  // namespace sys::host
