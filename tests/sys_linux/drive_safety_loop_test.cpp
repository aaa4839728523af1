// What an erasure learns of a real disk before and after it writes, on kernel stacks built
// here: a read-only loop device, a loop device over a file system that fills up and loses
// the writes it had accepted, and disks in use through a mount or a device mapper device
// built on them, found without claiming the disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "disklib/drive.h"
#include "host_test_util.h"
#include "loop_disk.h"
#include "loop_drives.h"
#include "sys/forwarding_platform.h"

namespace {

using namespace zeltest;

constexpr std::uint64_t kMiB = 1u << 20;

TEST(DriveOnReadOnlyLoop, IsWriteProtectedAndEveryWriteFailsSo) {
    if (const std::string why = LoopDevicesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    LoopDisk loop(LoopDisk::Options{.bytes = kMiB, .readOnly = true});
    ASSERT_TRUE(loop.Error().empty()) << loop.Error();
    Drives drives;
    Drive* drive = drives.ByPath(loop.Path());
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->IsWriteProtected(), 1);
    // The kernel lets the device open for writing and refuses each write.
    ASSERT_EQ(drive->AcquireExclusive(), 1) << sys::GetLastError();
    std::vector<unsigned char> sector(512, 0x5A);
    EXPECT_EQ(drive->WriteSector(0, sector.data()), 0);
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_WRITE_PROTECT);
    EXPECT_EQ(loop.ImageBytes(0, 512), std::vector<std::uint8_t>(512, 0));
}

TEST(DriveOnWritableLoop, IsNotWriteProtected) {
    if (const std::string why = LoopDevicesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    LoopDisk loop(LoopDisk::Options{.bytes = kMiB});
    ASSERT_TRUE(loop.Error().empty()) << loop.Error();
    Drives drives;
    Drive* drive = drives.ByPath(loop.Path());
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->IsWriteProtected(), 0);
    ASSERT_EQ(drive->AcquireExclusive(), 1);
    std::vector<unsigned char> sector(512, 0x5A);
    ASSERT_EQ(drive->WriteSector(1, sector.data()), 1);
    EXPECT_EQ(drive->FlushBuffers(), 1) << sys::GetLastError();
}

// A loop device whose backing file lies on ext4, which lies on a loop device over a file on a
// tmpfs far smaller than the ext4: every write to the top device is taken into the page cache
// and reported done, and the data is lost when the tmpfs fills during write-back. Only the
// flush tells.
TEST(DriveOnStackedLoop, WritesLostInWriteBackFailTheFlush) {
    if (const std::string why = LoopDevicesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    ScratchTmpfs tmpfs(8 * kMiB);
    ASSERT_TRUE(tmpfs.Error().empty()) << tmpfs.Error();
    LoopDisk lower(LoopDisk::Options{.bytes = 64 * kMiB, .under = tmpfs.Path()});
    ASSERT_TRUE(lower.Error().empty()) << lower.Error();
    const std::string ext4 = lower.FormatAndMount(0);
    ASSERT_FALSE(ext4.empty()) << lower.Error();
    LoopDisk top(LoopDisk::Options{.bytes = 8 * kMiB, .under = ext4});
    ASSERT_TRUE(top.Error().empty()) << top.Error();

    Drives drives;
    Drive* drive = drives.ByPath(top.Path());
    ASSERT_NE(drive, nullptr);
    ASSERT_EQ(drive->AcquireExclusive(), 1);
    constexpr std::uint32_t kRun = 256;
    std::vector<unsigned char> data(kRun * 512);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 131 + 7);  // nothing a file system can fold
    const std::uint64_t sectors = static_cast<std::uint64_t>(drive->GetSectors().QuadPart);
    ASSERT_EQ(sectors, 8 * kMiB / 512);
    for (std::uint64_t s = 0; s < sectors; s += kRun)
        ASSERT_EQ(drive->WriteSectors(s, kRun, data.data()), 1) << "sector " << s;
    sys::SetLastError(0);
    EXPECT_EQ(drive->FlushBuffers(), 0) << "the lost writes were reported as stored";
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_IO_DEVICE);
    drive->ReleaseExclusive();
}

// --- in use --------------------------------------------------------------------------------

// Refuses every open for writing or for exclusive use, so a test sees that asking whether a
// disk is in use claims nothing.
class NoClaims : public sys::ForwardingPlatform {
  public:
    NoClaims() : ForwardingPlatform(sys::HostPlatform()) {}
    sys::HANDLE CreateFile(sys::LPCWSTR path, sys::DWORD access, sys::DWORD share,
                           sys::DWORD disposition, sys::DWORD attributes) override {
        if ((access & sys::GENERIC_WRITE) || share == 0) {
            ++claims;
            sys::SetLastError(sys::ERROR_ACCESS_DENIED);
            return sys::INVALID_HANDLE_VALUE;
        }
        return ForwardingPlatform::CreateFile(path, access, share, disposition, attributes);
    }
    int claims = 0;
};

int InUse(const LoopDisk& loop) {
    NoClaims fence;
    sys::ScopedPlatform guard(fence);
    Drives drives;
    Drive* drive = drives.ByPath(loop.Path());
    if (!drive)
        return -1;
    const int inUse = drive->IsInUse();
    return fence.claims == 0 ? inUse : -2;
}

TEST(DiskInUse, AMountedPartitionOrSwapMakesItInUseUntilUnmounted) {
    if (const std::string why = LoopDevicesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    LoopDisk loop(LoopDisk::Options{.bytes = 8 * kMiB});
    ASSERT_TRUE(loop.Error().empty()) << loop.Error();
    ASSERT_TRUE(
        loop.Partition("label: dos\nstart=2048, size=8192, type=83\nstart=10240, type=82\n"))
        << loop.Error();
    EXPECT_EQ(InUse(loop), 0);
    ASSERT_FALSE(loop.FormatAndMount(1).empty()) << loop.Error();
    EXPECT_EQ(InUse(loop), 1);
    loop.UnmountAll();
    ASSERT_TRUE(loop.MakeSwap(2)) << loop.Error();
    EXPECT_EQ(InUse(loop), 1);
    loop.SwapOffAll();
    EXPECT_EQ(InUse(loop), 0);
}

TEST(DiskInUse, ADeviceMapperDeviceBuiltOnItMakesItInUseUnmounted) {
    if (const std::string why = LoopDevicesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    LoopDisk loop(LoopDisk::Options{.bytes = 4 * kMiB});
    ASSERT_TRUE(loop.Error().empty()) << loop.Error();
    const std::string name = "zel-test-" + std::to_string(::getpid()) + "-" + loop.Name();
    const std::string table =
        "0 " + std::to_string(4 * kMiB / 512) + " linear " + loop.Path() + " 0";
    std::string out;
    if (RunProgram({"dmsetup", "create", name, "--table", table}, {}, &out) != 0)
        GTEST_SKIP() << "no device mapper here: " << out;
    struct Removal {
        std::string name;
        ~Removal() { RunProgram({"dmsetup", "remove", "--retry", name}); }
    } removal{name};
    EXPECT_EQ(InUse(loop), 1) << "a disk held by a device built on it counted as free";
    RunProgram({"dmsetup", "remove", "--retry", name});
    EXPECT_EQ(InUse(loop), 0);
}

}  // namespace
