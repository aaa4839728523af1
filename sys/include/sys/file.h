// A file object in the manner of the GUI framework's file class: opened through
// the platform layer, unbuffered, one system write per Write call, failures
// raised as CFileException.
#pragma once

#include <string>

#include "sys/sys_export.h"
#include "sys/types.h"

namespace sys {

class ZELSYS_API CFileException {
  public:
    enum Cause {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    /// The cause that a system error code stands for (genericException when none fits).
    static int OsErrorToException(LONG osError);

    int m_cause = none;
    LONG m_lOsError = 0;           // the system error code of the failing call
    std::u16string m_strFileName;  // the file's full path
};

class ZELSYS_API CFile {
  public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeBinary = 0x8000,
        osNoBuffer = 0x10000,
        osWriteThrough = 0x20000,
    };

    CFile();
    /// Closes the file if it is open; errors are ignored here.
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    /// Opens or creates the file (a file this object still holds is closed first); FALSE (and
    /// the cause, system error code and path in *error when given) on failure.
    BOOL Open(LPCWSTR fileName, UINT openFlags, CFileException* error = nullptr);
    /// Writes exactly count bytes in one system call; throws CFileException on failure.
    void Write(const void* buffer, UINT count);
    /// Closes the file; throws CFileException when the close fails. Does nothing when not open.
    void Close();
    /// Closes the file, ignoring every error.
    void Abort();
    /// The full path given to Open (empty before the first Open).
    std::u16string GetFilePath() const;
    /// TRUE while a file is open.
    BOOL IsOpen() const;

    HANDLE m_hFile;

  private:
    std::u16string m_path;
};

}  // namespace sys
