// Plain files (the erase log): creation, truncation, exclusive use, full drives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "host_test_util.h"

namespace {

using namespace zeltest;

// Exercises CreateFileW, WriteFile and CloseHandle on real files in a new folder under /tmp. SetUp
// makes the folder but not the file, so a test's first Create finds nothing there; Put writes
// through the handle, and Content reads back through the standard library, independently of the
// calls under test. TearDown unlinks only the one file before rmdir, which fails on a folder that
// is not empty, so a test must remove whatever else it makes.
class FileHandleTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array.
        char folder[] = "/tmp/zel-file-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_folder = folder;
        m_path = m_folder + "/ZelWipe.txt";
    }
    void TearDown() override {
        ::unlink(m_path.c_str());
        ::rmdir(m_folder.c_str());
    }
    // Share 0 asks for exclusive use, so by default a second Create fails while the first handle
    // is open.
    sys::HANDLE Create(sys::DWORD share = 0, sys::DWORD disposition = sys::CREATE_ALWAYS) {
        return sys::CreateFileW(W(m_path).c_str(), sys::GENERIC_WRITE, share, nullptr, disposition,
                                sys::FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    std::string Content() {
        std::ifstream in(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    void Put(sys::HANDLE h, const std::string& text) {
        sys::DWORD n = 0;
        ASSERT_TRUE(sys::WriteFile(h, text.data(), text.size(), &n, nullptr));
        ASSERT_EQ(n, text.size());
    }

    std::string m_folder, m_path;
};

TEST_F(FileHandleTest, CreateAlwaysTruncatesAndSaysTheFileExisted) {
    sys::HANDLE h = Create();
    ASSERT_NE(h, sys::INVALID_HANDLE_VALUE);
    // Success sets the last error too. It is the only sign of whether the file was new, so it must
    // be read before another call changes it.
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_SUCCESS);
    Put(h, "first run, a long line\r\n");
    ASSERT_TRUE(sys::CloseHandle(h));

    h = Create();
    ASSERT_NE(h, sys::INVALID_HANDLE_VALUE);
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_ALREADY_EXISTS);
    // Shorter than the first text, so anything left of that would show behind it.
    Put(h, "second\r\n");
    ASSERT_TRUE(sys::CloseHandle(h));
    EXPECT_EQ(Content(), "second\r\n");
}

TEST_F(FileHandleTest, ExclusiveFileIsNeitherSharedNorTruncated) {
    sys::HANDLE h = Create();
    ASSERT_NE(h, sys::INVALID_HANDLE_VALUE);
    Put(h, "in use\r\n");
    // Asks for CREATE_ALWAYS, so the conflict must be found before the file is emptied.
    EXPECT_EQ(Create(), sys::INVALID_HANDLE_VALUE);
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Content(), "in use\r\n") << "the refused open truncated the file";
    ASSERT_TRUE(sys::CloseHandle(h));
    h = Create();
    EXPECT_NE(h, sys::INVALID_HANDLE_VALUE) << "the lock outlived its handle";
    sys::CloseHandle(h);
}

TEST_F(FileHandleTest, LargeWritesArriveWhole) {
    sys::HANDLE h = Create();
    ASSERT_NE(h, sys::INVALID_HANDLE_VALUE);
    std::string big(3 << 20, 'x');
    // Marks every 4093 bytes, a step that drifts against 4096-byte pages, so a lost or misplaced
    // piece changes the content. The mark at 4093 is l, as 4093 % 26 is 11.
    for (size_t i = 0; i < big.size(); i += 4093)
        big[i] = static_cast<char>('a' + i % 26);
    Put(h, big);
    ASSERT_TRUE(sys::CloseHandle(h));
    EXPECT_EQ(Content(), big);
}

TEST_F(FileHandleTest, FailuresCarryClearErrors) {
    // A device is never opened as a file (a log or a report): not even one that only fails
    // every write. The node is the test's own, made in its folder with the numbers of the
    // "full" device (1:7), which keeps nothing written to it.
    const std::string node = m_folder + "/full";
    // Making a device node needs privileges; without them this part is passed over and the rest
    // still runs.
    if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0) {
        EXPECT_EQ(sys::CreateFileW(W(node).c_str(), sys::GENERIC_WRITE,
                                   sys::FILE_SHARE_READ | sys::FILE_SHARE_WRITE, nullptr,
                                   sys::OPEN_EXISTING, 0, nullptr),
                  sys::INVALID_HANDLE_VALUE);
        EXPECT_EQ(sys::GetLastError(), sys::ERROR_ACCESS_DENIED);
        ::unlink(node.c_str());
    }

    EXPECT_EQ(sys::CreateFileW(W(m_folder + "/missing/ZelWipe.txt").c_str(), sys::GENERIC_WRITE, 0,
                               nullptr, sys::CREATE_ALWAYS, 0, nullptr),
              sys::INVALID_HANDLE_VALUE);
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_PATH_NOT_FOUND);
    // The folder exists here and only the file is missing, which gives a different error from the
    // missing folder above.
    EXPECT_EQ(Create(0, sys::OPEN_EXISTING), sys::INVALID_HANDLE_VALUE);
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_FILE_NOT_FOUND);
}

TEST(WindowsDirectory, IsTheRoot) {
    sys::WCHAR buffer[8] = {u'#', u'#', u'#'};
    // Too small a buffer returns the size needed with the terminator, 2, and writes nothing;
    // success returns the length without it, 1.
    EXPECT_EQ(sys::GetWindowsDirectoryW(buffer, 1), 2u);
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(sys::GetWindowsDirectoryW(buffer, 8), 1u);
    EXPECT_EQ(std::u16string(buffer), u"/");
}

}  // namespace
