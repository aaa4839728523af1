// The file class of the platform layer: a thin object over CreateFileW, WriteFile and
// CloseHandle. It keeps no buffer of its own, so every Write is one system write and its
// bytes are in the file (or the failure is known) when Write returns.
#include "sys/file.h"

#include "sys/error.h"
#include "sys/fileapi.h"

namespace sys {

namespace {

// The cause of a failure; a failing call that left no code still counts as a failure.
int CauseOf(LONG osError) {
    const int cause = CFileException::OsErrorToException(osError);
    return cause == CFileException::none ? CFileException::genericException : cause;
}

[[noreturn]] void Throw(int cause, LONG osError, const std::u16string& path) {
    CFileException e;
    e.m_cause = cause;
    e.m_lOsError = osError;
    e.m_strFileName = path;
    throw e;
}

}  // namespace

int CFileException::OsErrorToException(LONG osError) {
    switch (static_cast<DWORD>(osError)) {
        case ERROR_SUCCESS:
            return none;
        case ERROR_FILE_NOT_FOUND:
            return fileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return badPath;
        case ERROR_TOO_MANY_OPEN_FILES:
            return tooManyOpenFiles;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return accessDenied;
        case ERROR_INVALID_HANDLE:
            return invalidFile;
        case ERROR_SHARING_VIOLATION:
            return sharingViolation;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return diskFull;
        case ERROR_HANDLE_EOF:
            return endOfFile;
        case ERROR_NEGATIVE_SEEK:
            return badSeek;
        case ERROR_IO_DEVICE:
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_NOT_READY:
            return hardIO;
        default:
            return genericException;
    }
}

CFile::CFile() : m_hFile(INVALID_HANDLE_VALUE) {}

CFile::~CFile() {
    Abort();
}

BOOL CFile::Open(LPCWSTR fileName, UINT openFlags, CFileException* error) {
    // A file left open by an earlier user of this object (a run whose end was never handled)
    // is let go rather than leaked or refused.
    Abort();
    m_path = fileName ? std::u16string(fileName) : std::u16string();
    if (error) {
        error->m_cause = CFileException::none;
        error->m_lOsError = 0;
        error->m_strFileName = m_path;
    }

    DWORD access = 0;
    switch (openFlags & 3) {
        case modeRead:
            access = GENERIC_READ;
            break;
        case modeWrite:
            access = GENERIC_WRITE;
            break;
        case modeReadWrite:
            access = GENERIC_READ | GENERIC_WRITE;
            break;
        default:
            if (error) {
                error->m_cause = CFileException::genericException;
                error->m_lOsError = static_cast<LONG>(ERROR_INVALID_PARAMETER);
            }
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }

    DWORD share = 0;
    switch (openFlags & 0x70) {
        case shareExclusive:
            share = 0;
            break;
        case shareDenyWrite:
            share = FILE_SHARE_READ;
            break;
        case shareDenyRead:
            share = FILE_SHARE_WRITE;
            break;
        default:  // shareCompat, shareDenyNone
            share = FILE_SHARE_READ | FILE_SHARE_WRITE;
            break;
    }

    DWORD disposition = OPEN_EXISTING;
    if (openFlags & modeCreate)
        disposition = (openFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;

    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (openFlags & osNoBuffer)
        attributes |= FILE_FLAG_NO_BUFFERING;
    if (openFlags & osWriteThrough)
        attributes |= FILE_FLAG_WRITE_THROUGH;

    HANDLE handle =
        CreateFileW(m_path.c_str(), access, share, nullptr, disposition, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (error) {
            error->m_lOsError = static_cast<LONG>(code);
            error->m_cause = CauseOf(static_cast<LONG>(code));
        }
        SetLastError(code);
        return FALSE;
    }
    m_hFile = handle;
    return TRUE;
}

void CFile::Write(const void* buffer, UINT count) {
    if (count == 0)
        return;
    if (m_hFile == INVALID_HANDLE_VALUE)
        Throw(CFileException::invalidFile, static_cast<LONG>(ERROR_INVALID_HANDLE), m_path);
    DWORD written = 0;
    if (!WriteFile(m_hFile, buffer, count, &written, nullptr)) {
        const LONG code = static_cast<LONG>(GetLastError());
        Throw(CauseOf(code), code, m_path);
    }
    // A short write means the medium is full: the rest of the text is not in the file.
    if (written != count)
        Throw(CFileException::diskFull, static_cast<LONG>(ERROR_DISK_FULL), m_path);
}

void CFile::Close() {
    if (m_hFile == INVALID_HANDLE_VALUE)
        return;
    HANDLE handle = m_hFile;
    m_hFile = INVALID_HANDLE_VALUE;  // closed or not, the handle is no longer ours to use
    if (!CloseHandle(handle)) {
        const LONG code = static_cast<LONG>(GetLastError());
        Throw(CauseOf(code), code, m_path);
    }
}

void CFile::Abort() {
    if (m_hFile == INVALID_HANDLE_VALUE)
        return;
    HANDLE handle = m_hFile;
    m_hFile = INVALID_HANDLE_VALUE;
    CloseHandle(handle);
}

std::u16string CFile::GetFilePath() const {
    return m_path;
}

BOOL CFile::IsOpen() const {
    return m_hFile != INVALID_HANDLE_VALUE ? TRUE : FALSE;
}

}  // namespace sys
