// What a TARGET name reaches is decided once, on the file that one open reached: names that
// would reach another file, or another file put in their place later, erase nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/erase_target.h"
#include "loop_disk.h"
#include "sys/fileapi.h"
#include "sys/platform.h"
#include "temp_dir.h"
#include "zelwipe_test_util.h"

namespace {

namespace fs = std::filesystem;

const std::string kKept(1 << 16, '\x5A');

void Fill(const fs::path& file) {
    std::ofstream(file, std::ios::binary) << kKept;
}

zeltest::RunResult Erase(const std::string& target, const fs::path& log) {
    return zeltest::RunZelwipe({"erase", target, "--scheme", "dod", "--yes", "--progress", "none",
                                "--report", "none", "--log", log.string()});
}

struct HostileName {
    const char* name;
    // Makes the named thing in `dir` (next to an image "kept.img" that must stay as it is) and
    // answers the TARGET to give.
    std::string (*make)(const fs::path& dir);
    const char* refusal;  // a part of the refusal's text
};

const HostileName kHostileNames[] = {
    {"NotUtf8",
     [](const fs::path& dir) {
         // The lossy round trip of the bad byte gives U+FFFD: a link of that name would be
         // what got erased.
         Fill(dir / "b\xff.img");
         fs::create_symlink(dir / "kept.img", dir / "b\xef\xbf\xbd.img");
         return (dir / "b\xff.img").string();
     },
     "not valid UTF-8"},
    {"SymbolicLinkToAnImage",
     [](const fs::path& dir) {
         fs::create_symlink(dir / "kept.img", dir / "link.img");
         return (dir / "link.img").string();
     },
     "symbolic link"},
    {"Folder",
     [](const fs::path& dir) {
         fs::create_directory(dir / "folder");
         return (dir / "folder").string();
     },
     "it is a folder"},
    {"Fifo",
     [](const fs::path& dir) {
         ::mkfifo((dir / "fifo").c_str(), 0600);
         return (dir / "fifo").string();
     },
     "FIFO"},
    {"EmptyImage",
     [](const fs::path& dir) {
         std::ofstream(dir / "empty.img").close();
         return (dir / "empty.img").string();
     },
     "empty"},
    {"CharacterDevice", [](const fs::path&) { return std::string("/dev/null"); },
     "/dev/null: it is a character device, not a disk or an image file"},
    {"Nothing", [](const fs::path& dir) { return (dir / "absent.img").string(); },
     "absent.img: no such disk or file"},
    {"DanglingLink",
     [](const fs::path& dir) {
         fs::create_symlink(dir / "absent.img", dir / "dangling.img");
         return (dir / "dangling.img").string();
     },
     "dangling.img: no such disk or file"},
    {"UnderAFile", [](const fs::path& dir) { return (dir / "kept.img" / "inside").string(); },
     "inside: cannot be looked at (Not a directory), and it is none of the disks"},
};

class HostileTarget : public testing::TestWithParam<HostileName> {};

TEST_P(HostileTarget, IsRefusedWithItsReasonAndNothingIsWritten) {
    zeltest::TempDir dir;
    Fill(dir.Path() / "kept.img");
    const std::string target = GetParam().make(dir.Path());
    const auto r = Erase(target, dir.Path() / "log.txt");
    EXPECT_EQ(r.code, zelwipe::kExitRefused) << r.out << r.err;
    EXPECT_NE(r.err.find(GetParam().refusal), std::string::npos) << r.err;
    EXPECT_TRUE(zeltest::ReadText(dir.Path() / "kept.img") == kKept)
        << "changed: " << dir.Path() / "kept.img";
    EXPECT_FALSE(fs::exists(dir.Path() / "log.txt"));
}

INSTANTIATE_TEST_SUITE_P(Names, HostileTarget, testing::ValuesIn(kHostileNames),
                         [](const auto& info) { return std::string(info.param.name); });

// A --log that is not a regular file (or a new one) is refused before the disk is touched:
// a link's target, a device or a FIFO is never written as a log.
struct HostileLogCase {
    HostileName log;
    bool several;  // refused as the folder of several disks' logs too
};

const HostileLogCase kHostileLogs[] = {
    {{"SymbolicLink",
      [](const fs::path& dir) {
          fs::create_symlink(dir / "kept.img", dir / "log.txt");
          return (dir / "log.txt").string();
      },
      "symbolic link"},
     true},
    {{"Folder",
      [](const fs::path& dir) {
          fs::create_directory(dir / "logs");
          return (dir / "logs").string();
      },
      "is a folder"},
     false},
    {{"Fifo",
      [](const fs::path& dir) {
          ::mkfifo((dir / "fifo").c_str(), 0600);
          return (dir / "fifo").string();
      },
      "FIFO"},
     false},
    {{"NotUtf8", [](const fs::path& dir) { return (dir / "log\xff.txt").string(); },
      "not valid UTF-8"},
     true},
};

class HostileLog : public testing::TestWithParam<HostileLogCase> {};

TEST_P(HostileLog, IsRefusedBeforeTheDiskIsTouched) {
    const HostileName& c = GetParam().log;
    zeltest::TempDir dir;
    Fill(dir.Path() / "kept.img");
    const fs::path image = dir.Path() / "disk.img";
    Fill(image);
    const std::string log = c.make(dir.Path());
    std::vector<std::vector<std::string>> targetSets{{image.string()}};
    if (GetParam().several)
        targetSets.push_back({image.string(), (dir.Path() / "kept.img").string()});
    for (const auto& targets : targetSets) {
        std::vector<std::string> args{"erase"};
        args.insert(args.end(), targets.begin(), targets.end());
        for (const char* more :
             {"--scheme", "dod", "--yes", "--progress", "none", "--report", "none", "--log"})
            args.push_back(more);
        args.push_back(log);
        const auto r = zeltest::RunZelwipe(args);
        EXPECT_EQ(r.code, zelwipe::kExitRefused) << targets.size() << " disks\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
    }
    EXPECT_TRUE(zeltest::ReadText(image) == kKept) << "changed: " << image;
    EXPECT_TRUE(zeltest::ReadText(dir.Path() / "kept.img") == kKept)
        << "changed: " << dir.Path() / "kept.img";
}

INSTANTIATE_TEST_SUITE_P(Logs, HostileLog, testing::ValuesIn(kHostileLogs),
                         [](const auto& info) { return std::string(info.param.log.name); });

TEST(Target, ANameSwappedAfterItWasCheckedStillReachesTheCheckedFile) {
    zeltest::TempDir dir;
    const fs::path named = dir.Path() / "disk.img";
    zeltest::MakeImage(named, 64 * 512);
    Fill(dir.Path() / "kept.img");

    zelwipe::Target target;
    ASSERT_FALSE(
        zelwipe::PrepareTarget(named.string(), std::nullopt, sys::HostPlatform(), &target));
    // The checked image moves away and the name now leads to another file.
    fs::rename(named, dir.Path() / "moved.img");
    fs::create_symlink(dir.Path() / "kept.img", named);

    {
        sys::ScopedPlatform scoped(*target.platform);
        const sys::HANDLE handle =
            sys::CreateFileW(target.path.c_str(), sys::GENERIC_READ | sys::GENERIC_WRITE, 0,
                             nullptr, sys::OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(handle, sys::INVALID_HANDLE_VALUE);
        const std::string sector(512, '\x11');
        sys::DWORD written = 0;
        EXPECT_TRUE(sys::WriteFile(handle, sector.data(), 512, &written, nullptr));
        sys::CloseHandle(handle);
    }
    EXPECT_EQ(zeltest::ReadText(dir.Path() / "moved.img").substr(0, 512), std::string(512, '\x11'));
    EXPECT_TRUE(zeltest::ReadText(dir.Path() / "kept.img") == kKept)
        << "changed: " << dir.Path() / "kept.img";
}

TEST(Target, TheBackingFileOfALoopDeviceIsRefusedAsInUse) {
    if (const std::string why = zeltest::LoopDevicesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    zeltest::LoopDisk loop;
    ASSERT_TRUE(loop.Error().empty()) << loop.Error();
    const std::string before = zeltest::ReadText(loop.Image());
    zeltest::TempDir dir;
    const auto r = Erase(loop.Image(), dir.Path() / "log.txt");
    EXPECT_EQ(r.code, zelwipe::kExitRefused) << r.out << r.err;
    EXPECT_NE(r.err.find("backing file of " + loop.Path()), std::string::npos) << r.err;
    EXPECT_EQ(zeltest::ReadText(loop.Image()), before);
}

// An image the system will not open for writing is refused with the system's reason, not as
// a disk that holds the running system or needs other rights.
TEST(Target, AnImmutableImageIsRefusedWithTheSystemsReason) {
    if (const std::string why = zeltest::LoopDevicesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    // A file system of the test's own, which keeps the immutable flag.
    zeltest::LoopDisk loop(zeltest::LoopDisk::Options{.bytes = 16u << 20});
    ASSERT_TRUE(loop.Error().empty()) << loop.Error();
    const std::string mount = loop.FormatAndMount(0);
    ASSERT_FALSE(mount.empty()) << loop.Error();
    const fs::path image = fs::path(mount) / "disk.img";
    Fill(image);
    const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    ASSERT_EQ(::ioctl(fd, FS_IOC_GETFLAGS, &flags), 0) << std::strerror(errno);
    flags |= FS_IMMUTABLE_FL;
    ASSERT_EQ(::ioctl(fd, FS_IOC_SETFLAGS, &flags), 0) << std::strerror(errno);

    zeltest::TempDir dir;
    const auto r = Erase(image.string(), dir.Path() / "log.txt");

    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    EXPECT_EQ(r.code, zelwipe::kExitRefused) << r.out << r.err;
    EXPECT_NE(r.err.find(image.string() + ": the image file cannot be opened for writing (" +
                         std::strerror(EPERM) + "); it may be marked immutable or append-only"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(zeltest::ReadText(image) == kKept) << "changed: " << image;
    EXPECT_FALSE(fs::exists(dir.Path() / "log.txt"));
}

// A block device node that is none of the listed disks (here a RAM disk's number, which is
// never listed) is named as what it is.
TEST(Target, ABlockDeviceThatIsNoneOfTheDisksIsNamedAsOne) {
    zeltest::TempDir dir;
    const fs::path node = dir.Path() / "ram250";
    if (::mknod(node.c_str(), S_IFBLK | 0600, makedev(1, 250)) != 0)
        GTEST_SKIP() << "cannot make a device node: " << std::strerror(errno);
    const auto r = Erase(node.string(), dir.Path() / "log.txt");
    EXPECT_EQ(r.code, zelwipe::kExitRefused) << r.out << r.err;
    EXPECT_NE(r.err.find(node.string() + ": it is a block device, but none of the disks"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir.Path() / "log.txt"));
}

TEST(Target, APartitionIsRefusedAndItsDiskNamed) {
    if (const std::string why = zeltest::LoopDevicesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    zeltest::LoopDisk loop;
    ASSERT_TRUE(loop.Error().empty()) << loop.Error();
    ASSERT_TRUE(loop.Partition("label: dos\nstart=2048, type=83\n"));
    zeltest::TempDir dir;
    const auto r = Erase(loop.PartitionPath(1), dir.Path() / "log.txt");
    EXPECT_EQ(r.code, zelwipe::kExitRefused) << r.out << r.err;
    EXPECT_NE(r.err.find("it is a partition"), std::string::npos) << r.err;
}

}  // namespace
