// The file class over the platform layer's handle calls.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "forwarding_platform.h"
#include "sys/file.h"

namespace {

using zeltest::PrintTo;  // table rows print as their names

using sys::CFile;
using sys::CFileException;

// Plain files in memory, with every call recorded and failures on demand; every other call
// goes to the host backend.
class MemoryFiles : public zeltest::ForwardingPlatform {
  public:
    struct OpenCall {
        std::u16string path;
        sys::DWORD access, share, disposition, attributes;
    };

    MemoryFiles() : ForwardingPlatform(sys::HostPlatform()) {}

    sys::HANDLE CreateFile(sys::LPCWSTR path, sys::DWORD access, sys::DWORD share,
                           sys::DWORD disposition, sys::DWORD attributes) override {
        // The call is recorded before the failure check, so a refused open is counted too, and the
        // new count feeds the handle value below.
        opens.push_back({path, access, share, disposition, attributes});
        if (failCreate) {
            sys::SetLastError(*failCreate);
            return sys::INVALID_HANDLE_VALUE;
        }
        // Only CREATE_ALWAYS empties the file. The other dispositions leave the contents alone and
        // succeed even for a path that has no entry yet, so a test can open C:\a without preparing
        // it.
        if (disposition == sys::CREATE_ALWAYS)
            files[path].clear();
        // The list has already grown by this call, so the first handle is 0x5001 and the second
        // 0x5002. Entries are not removed from opens, so a stale handle cannot match a file opened
        // later.
        const sys::HANDLE handle = reinterpret_cast<sys::HANDLE>(0x5000 + opens.size());
        openFiles[handle] = path;
        return handle;
    }
    // The size is recorded first, so writeSizes also shows calls that fail. Data goes to the end
    // of the stored contents; there is no file position.
    sys::BOOL WriteFile(sys::HANDLE file, sys::LPCVOID buffer, sys::DWORD size,
                        sys::DWORD* written) override {
        writeSizes.push_back(size);
        auto it = openFiles.find(file);
        if (it == openFiles.end()) {
            sys::SetLastError(sys::ERROR_INVALID_HANDLE);
            return sys::FALSE;
        }
        if (failWrite) {
            sys::SetLastError(*failWrite);
            return sys::FALSE;
        }
        // Both values are unsigned, so the comparison keeps the subtraction from wrapping. With
        // size 6 and shortBy 2, four bytes are stored and the call still returns TRUE; with
        // shortBy at or above size, nothing is stored.
        const sys::DWORD taken = size > shortBy ? size - shortBy : 0;
        files[it->second].append(static_cast<const char*>(buffer), taken);
        *written = taken;
        return sys::TRUE;
    }
    // The handle is forgotten before failClose is looked at, so a close that fails on demand still
    // releases it. A second close of the same handle is recorded and then refused with
    // ERROR_INVALID_HANDLE.
    sys::BOOL CloseHandle(sys::HANDLE handle) override {
        closes.push_back(handle);
        if (!openFiles.erase(handle)) {
            sys::SetLastError(sys::ERROR_INVALID_HANDLE);
            return sys::FALSE;
        }
        if (failClose) {
            sys::SetLastError(*failClose);
            return sys::FALSE;
        }
        return sys::TRUE;
    }

    std::vector<OpenCall> opens;
    std::vector<sys::DWORD> writeSizes;
    std::vector<sys::HANDLE> closes;
    // Contents are keyed by path and outlive the handle, so tests can check them after a close.
    std::map<std::u16string, std::string> files;
    // An entry exists from a successful CreateFile until CloseHandle removes it; an empty map
    // means no handle is left open.
    std::map<sys::HANDLE, std::u16string> openFiles;
    // A code set here makes the call fail with it (0 included: a failure that left no code).
    std::optional<sys::DWORD> failCreate, failWrite, failClose;
    sys::DWORD shortBy = 0;
};

class CFileTest : public testing::Test {
  protected:
    // This must stay declared before installed, which is built from a reference to it. Members are
    // destroyed in reverse order, so the files outlive the installation.
    MemoryFiles files;
    sys::ScopedPlatform installed{files};
};

struct OpenCase {
    const char* name;
    sys::UINT flags;
    sys::DWORD access, share, disposition, attributes;
};

// WithParamInterface adds the parameter without a second testing::Test base, which TestWithParam
// would bring in beside CFileTest.
class CFileOpenFlags : public CFileTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(CFileOpenFlags, MapToTheCreateFileArguments) {
    const OpenCase& c = GetParam();
    CFile file;
    ASSERT_TRUE(file.Open(u"C:\\ZelWipe.txt", c.flags));
    // This has to be an ASSERT, because opens[0] is read next.
    ASSERT_EQ(files.opens.size(), 1u);
    const auto& call = files.opens[0];
    EXPECT_EQ(call.path, u"C:\\ZelWipe.txt");
    EXPECT_EQ(call.access, c.access);
    EXPECT_EQ(call.share, c.share);
    EXPECT_EQ(call.disposition, c.disposition);
    EXPECT_EQ(call.attributes, c.attributes);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetFilePath(), u"C:\\ZelWipe.txt");
}

// Without modeCreate the file must exist (OPEN_EXISTING); modeCreate alone truncates
// (CREATE_ALWAYS), and modeNoTruncate turns that into OPEN_ALWAYS. With no share flag both reading
// and writing are shared, each deny flag leaves only the other right, and shareExclusive leaves 0.
const OpenCase kOpenCases[] = {
    {.name = "LogCreateWriteExclusive",
     .flags = CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive,
     .access = sys::GENERIC_WRITE,
     .share = 0,
     .disposition = sys::CREATE_ALWAYS,
     .attributes = sys::FILE_ATTRIBUTE_NORMAL},
    {.name = "ReadShared",
     .flags = CFile::modeRead,
     .access = sys::GENERIC_READ,
     .share = sys::FILE_SHARE_READ | sys::FILE_SHARE_WRITE,
     .disposition = sys::OPEN_EXISTING,
     .attributes = sys::FILE_ATTRIBUTE_NORMAL},
    {.name = "ReadWriteNoTruncateDenyWrite",
     .flags =
         CFile::modeReadWrite | CFile::modeCreate | CFile::modeNoTruncate | CFile::shareDenyWrite,
     .access = sys::GENERIC_READ | sys::GENERIC_WRITE,
     .share = sys::FILE_SHARE_READ,
     .disposition = sys::OPEN_ALWAYS,
     .attributes = sys::FILE_ATTRIBUTE_NORMAL},
    {.name = "WriteDenyReadThroughUnbuffered",
     .flags = CFile::modeWrite | CFile::shareDenyRead | CFile::osWriteThrough | CFile::osNoBuffer,
     .access = sys::GENERIC_WRITE,
     .share = sys::FILE_SHARE_WRITE,
     .disposition = sys::OPEN_EXISTING,
     .attributes =
         sys::FILE_ATTRIBUTE_NORMAL | sys::FILE_FLAG_WRITE_THROUGH | sys::FILE_FLAG_NO_BUFFERING},
};

INSTANTIATE_TEST_SUITE_P(All, CFileOpenFlags, testing::ValuesIn(kOpenCases), zeltest::CaseName());

struct FailureCase {
    const char* name;
    sys::DWORD osError;
    int cause;
};

class CFileFailures : public CFileTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(CFileFailures, OpenReportsCauseCodeAndPath) {
    const FailureCase& c = GetParam();
    // The optional is engaged even when the code is 0, so the NoCodeLeft row still makes the call
    // fail.
    files.failCreate = c.osError;
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(u"Q:\\ZelWipe.txt", CFile::modeCreate | CFile::modeWrite, &error));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(error.m_cause, c.cause);
    EXPECT_EQ(error.m_lOsError, static_cast<sys::LONG>(c.osError));
    EXPECT_EQ(error.m_strFileName, u"Q:\\ZelWipe.txt");
    // The failure is still armed here. Without an exception object, Open has to report it through
    // its return value alone.
    EXPECT_FALSE(file.Open(u"Q:\\ZelWipe.txt", CFile::modeWrite)) << "no exception object given";
}

TEST_P(CFileFailures, WriteThrowsWithCauseCodeAndPath) {
    const FailureCase& c = GetParam();
    CFile file;
    ASSERT_TRUE(file.Open(u"Q:\\log.txt", CFile::modeCreate | CFile::modeWrite));
    // Armed only after the open, so that the file is valid and the error can come from the write
    // alone.
    files.failWrite = c.osError;
    try {
        file.Write("abc", 3);
        FAIL() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, c.cause);
        EXPECT_EQ(e.m_lOsError, static_cast<sys::LONG>(c.osError));
        EXPECT_EQ(e.m_strFileName, u"Q:\\log.txt");
    }
    EXPECT_TRUE(file.IsOpen()) << "a failed write does not close the file";
}

// Each row runs through both Open and Write, so the two must map codes alike. Code 0 and a code
// without a cause of its own both end as genericException.
const FailureCase kFailureCases[] = {
    {.name = "NotFound", .osError = sys::ERROR_PATH_NOT_FOUND, .cause = CFileException::badPath},
    {.name = "Denied", .osError = sys::ERROR_ACCESS_DENIED, .cause = CFileException::accessDenied},
    {.name = "Sharing",
     .osError = sys::ERROR_SHARING_VIOLATION,
     .cause = CFileException::sharingViolation},
    {.name = "DiskFull", .osError = sys::ERROR_DISK_FULL, .cause = CFileException::diskFull},
    {.name = "HardIo", .osError = sys::ERROR_IO_DEVICE, .cause = CFileException::hardIO},
    {.name = "NoCodeLeft", .osError = 0, .cause = CFileException::genericException},
    {.name = "Other", .osError = sys::ERROR_GEN_FAILURE, .cause = CFileException::genericException},
};

INSTANTIATE_TEST_SUITE_P(All, CFileFailures, testing::ValuesIn(kFailureCases), zeltest::CaseName());

TEST_F(CFileTest, EachWriteIsOneSystemWriteOfItsExactLength) {
    CFile file;
    ASSERT_TRUE(file.Open(u"C:\\ZelWipe.txt",
                          CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive));
    file.Write("ZEL Quillane\r\n", 14);
    file.Write("", 0);  // nothing to write: no call
    file.Write("x\0y", 3);
    // Two entries prove two things: the empty write made no call, and the others were not gathered
    // into one write of 17.
    EXPECT_EQ(files.writeSizes, (std::vector<sys::DWORD>{14, 3}));
    // The length 17 is 14 + 3 and must be given, because a string built from the bare literal
    // would end at the embedded NUL, after 15 characters.
    EXPECT_EQ(files.files[u"C:\\ZelWipe.txt"], std::string("ZEL Quillane\r\nx\0y", 17));
}

TEST_F(CFileTest, AShortWriteIsADiskFullFailure) {
    CFile file;
    ASSERT_TRUE(file.Open(u"C:\\ZelWipe.txt", CFile::modeCreate | CFile::modeWrite));
    // The platform now takes 4 of the 6 bytes, returns TRUE and sets no error. CFile has to
    // compare the written count itself and supply ERROR_DISK_FULL.
    files.shortBy = 2;
    try {
        file.Write("abcdef", 6);
        FAIL() << "a short write counted as success";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::diskFull);
        EXPECT_EQ(e.m_lOsError, static_cast<sys::LONG>(sys::ERROR_DISK_FULL));
    }
}

TEST_F(CFileTest, WriteOnAClosedFileThrowsWithoutASystemCall) {
    CFile file;
    // Covers a file that was never opened; the second half covers one that was opened and closed,
    // where the exception still carries the last path.
    EXPECT_THROW(file.Write("a", 1), CFileException);
    ASSERT_TRUE(file.Open(u"C:\\a", CFile::modeWrite));
    file.Close();
    try {
        file.Write("a", 1);
        FAIL();
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::invalidFile);
        EXPECT_EQ(e.m_strFileName, u"C:\\a");
    }
    // WriteFile records a size even for an invalid handle, so an empty list shows that neither
    // attempt reached the platform.
    EXPECT_TRUE(files.writeSizes.empty());
}

TEST_F(CFileTest, CloseReleasesTheHandleOnceAndFailuresThrow) {
    CFile file;
    file.Close();  // not open: nothing happens
    EXPECT_TRUE(files.closes.empty());

    ASSERT_TRUE(file.Open(u"C:\\a", CFile::modeWrite));
    file.Close();
    file.Close();
    // CloseHandle records before it looks the handle up, so a repeated close by CFile would show
    // here as 2.
    EXPECT_EQ(files.closes.size(), 1u);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetFilePath(), u"C:\\a") << "the path stays known after Close";

    ASSERT_TRUE(file.Open(u"C:\\b", CFile::modeWrite));
    files.failClose = sys::ERROR_IO_DEVICE;
    try {
        file.Close();
        FAIL() << "failing close not reported";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::hardIO);
        EXPECT_EQ(e.m_strFileName, u"C:\\b");
    }
    EXPECT_FALSE(file.IsOpen()) << "a failed close still gives the handle up";
    // Abort after the failed close must find nothing to release: the total stays at 2, one close
    // for C:\a and one for C:\b.
    file.Abort();
    EXPECT_EQ(files.closes.size(), 2u);
}

TEST_F(CFileTest, DestructorAndReopenReleaseTheEarlierHandle) {
    {
        // The inner scope runs the destructor before the final checks. Closes go from 1 after the
        // reopen to 2 after the scope, and the empty openFiles shows that both were the right
        // handles.
        CFile file;
        ASSERT_TRUE(file.Open(u"C:\\first", CFile::modeWrite));
        ASSERT_TRUE(file.Open(u"C:\\second", CFile::modeWrite));  // first is let go, not leaked
        EXPECT_EQ(files.closes.size(), 1u);
        EXPECT_EQ(file.GetFilePath(), u"C:\\second");
    }
    EXPECT_EQ(files.closes.size(), 2u);
    EXPECT_TRUE(files.openFiles.empty());
}

}  // namespace
