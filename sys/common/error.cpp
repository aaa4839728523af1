// The thread's last-error code and the one errno table of every backend.
#include <cerrno>

#include "sys/error.h"

namespace sys {

namespace {
// One slot per thread: a failure recorded on one thread is never seen by another, so the code must
// be read on the thread whose call failed.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}  // namespace

DWORD GetLastError() {
    return t_lastError;
}

void SetLastError(DWORD code) {
    t_lastError = code;
}

// Finds the code by a linear scan. Several errno values share one code, so the mapping can't be
// reversed: EPERM and EACCES both give ERROR_ACCESS_DENIED.
DWORD ErrorFromErrno(int err) {
    struct Entry {
        int err;
        DWORD code;
    };
    static constexpr Entry kTable[] = {
        {0, ERROR_SUCCESS},
        {EIO, ERROR_IO_DEVICE},
        {ENODATA, ERROR_CRC},
        {ENOSPC, ERROR_SECTOR_NOT_FOUND},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {EBUSY, ERROR_SHARING_VIOLATION},
        {EPERM, ERROR_ACCESS_DENIED},
        {EACCES, ERROR_ACCESS_DENIED},
        {EROFS, ERROR_WRITE_PROTECT},
        {ENODEV, ERROR_DEVICE_NOT_CONNECTED},
        {ENXIO, ERROR_DEVICE_NOT_CONNECTED},
        {ENOTTY, ERROR_INVALID_FUNCTION},
        {EOPNOTSUPP, ERROR_INVALID_FUNCTION},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EEXIST, ERROR_FILE_EXISTS},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
        {EBADF, ERROR_INVALID_HANDLE},
        {EFBIG, ERROR_DISK_FULL},
        {ENAMETOOLONG, ERROR_INVALID_NAME},
        {ETIMEDOUT, ERROR_SEM_TIMEOUT},
        {EAGAIN, ERROR_BUSY},
    // Codes that only some C libraries have (Windows' has neither).
#ifdef EDQUOT
        {EDQUOT, ERROR_DISK_FULL},
#endif
#ifdef ENOMEDIUM
        {ENOMEDIUM, ERROR_NOT_READY},
#endif
    };
    // A table scan, unlike a switch, still compiles if a C library gives two of these names the
    // same number; the earlier entry then wins.
    for (const Entry& e : kTable)
        if (e.err == err)
            return e.code;
    // An unlisted errno still yields a failure code, never ERROR_SUCCESS.
    return ERROR_GEN_FAILURE;
}

}  // namespace sys
