// zel_list_disks run as a user runs it: a loop device of our own shows up with its
// sector size, count and capacity, and the root file system's disk as the system disk.
#include <gtest/gtest.h>

#include "host_test_util.h"
#include "loop_disk.h"

namespace {

using namespace zeltest;

// The lines printed for one device path, up to the next blank line.
std::string Section(const std::string& output, const std::string& path) {
    const size_t start = output.find(path + "\n");
    if (start == std::string::npos)
        return {};
    const size_t end = output.find("\n\n", start);
    return output.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(ListDisks, ShowsALoopDiskAndTheSystemDisk) {
    if (const std::string why = LoopDevicesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    LoopDisk loop(LoopDisk::Options{.bytes = 3u << 20, .sectorSize = 4096});
    ASSERT_TRUE(loop.Error().empty()) << loop.Error();
    std::string output;
    ASSERT_EQ(RunProgram({ZEL_LIST_DISKS}, {}, &output), 0) << output;

    const std::string mine = Section(output, loop.Path());
    ASSERT_FALSE(mine.empty()) << output;
    EXPECT_NE(mine.find("bus type      file-backed virtual (15)\n"), std::string::npos) << mine;
    EXPECT_NE(mine.find("sector size   4096 bytes\n"), std::string::npos) << mine;
    EXPECT_NE(mine.find("sectors       768\n"), std::string::npos) << mine;
    EXPECT_NE(mine.find("capacity      3 MB\n"), std::string::npos) << mine;
    EXPECT_NE(mine.find("system disk   no"), std::string::npos) << mine;

    const std::string rootDisk = RootDiskName();
    if (rootDisk.empty() || DiskIndex("/dev/" + rootDisk) < 0)
        return;
    const std::string root = Section(output, "/dev/" + rootDisk);
    EXPECT_NE(root.find("system disk   yes"), std::string::npos) << root;
}

TEST(ListDisks, RefusesArguments) {
    std::string output;
    EXPECT_EQ(RunProgram({ZEL_LIST_DISKS, "--erase-everything"}, {}, &output), 2);
    EXPECT_NE(output.find("unknown argument '--erase-everything'"), std::string::npos) << output;
}

}  // namespace
