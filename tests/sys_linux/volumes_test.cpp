// Volumes: a partitioned loop device with a mounted ext4 file system and a swap
// partition, and the volume of this machine's root, checked against the mount
// table and sysfs read here independently.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "host_test_util.h"
#include "loop_disk.h"

namespace {

using namespace zeltest;

constexpr std::uint64_t kMiB = 1u << 20;

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// A negative start or length matches any value, so callers can ask for a disk alone, a disk and
// start, or an exact extent.
bool HasExtent(const std::vector<ExtentView>& extents, long long disk, long long start = -1,
               long long length = -1) {
    return std::any_of(extents.begin(), extents.end(), [&](const ExtentView& e) {
        // The disk number is an unsigned DWORD; widening it keeps the comparison with a long long
        // from changing its value.
        return static_cast<long long>(e.disk) == disk && (start < 0 || e.start == start) &&
               (length < 0 || e.length == length);
    });
}

// The volume on the loop disk whose extent there starts at `start`.
std::optional<std::u16string> VolumeOnDiskAt(long long disk, long long start) {
    // Enumerates afresh on each call, so a test sees the volumes as they are now. Volumes whose
    // extents cannot be read are passed over.
    for (const std::u16string& name : VolumeNames()) {
        const auto extents = VolumeExtents(name);
        if (extents && HasExtent(*extents, disk, start))
            return name;
    }
    return std::nullopt;
}

// Gives each test its own loop disk with a mounted first partition and swap on the second. Setup
// goes in dependency order: the partitions must exist before they can be formatted, and the tests
// use the disk's number to pick its volumes out of those of the whole machine.
class MountedLoopTest : public testing::Test {
  protected:
    void SetUp() override {
        // A skip inside SetUp also keeps the test body from running, so the tests can rely on the
        // members being filled.
        if (const std::string why = LoopDevicesUnavailable(); !why.empty())
            GTEST_SKIP() << why;
        // 8 MiB are 16384 sectors of 512 bytes. The table below puts the first partition at sector
        // 2048 (1 MiB) for 8192 sectors (4 MiB) and the second at 10240 (5 MiB), which leaves 3
        // MiB for it. The tests repeat these figures in bytes, so change them together.
        m_loop = std::make_unique<LoopDisk>(LoopDisk::Options{.bytes = 8 * kMiB});
        ASSERT_TRUE(m_loop->Error().empty()) << m_loop->Error();
        // 1 MiB gap, a 4 MiB Linux partition, then swap to the end.
        ASSERT_TRUE(
            m_loop->Partition("label: dos\nstart=2048, size=8192, type=83\nstart=10240, type=82\n"))
            << m_loop->Error();
        m_mount = m_loop->FormatAndMount(1);
        ASSERT_FALSE(m_mount.empty()) << m_loop->Error();
        ASSERT_TRUE(m_loop->MakeSwap(2)) << m_loop->Error();
        // DiskNumber gives -1 for a path that is not in the disk set, which the next line turns
        // into a setup failure.
        m_disk = DiskNumber(m_loop->Path());
        ASSERT_GE(m_disk, 0);
    }
    // The pointer is still null after a skipped setup, and resetting it then does nothing.
    void TearDown() override { m_loop.reset(); }

    std::unique_ptr<LoopDisk> m_loop;
    std::string m_mount;
    long long m_disk = -1;
};

TEST_F(MountedLoopTest, FileSystemAndSwapAreVolumesOnTheDisk) {
    const auto fs = VolumeOnDiskAt(m_disk, 1 * kMiB);
    ASSERT_TRUE(fs.has_value()) << "no volume at the first partition";
    // 11 characters of prefix, 36 of GUID, the closing brace and the backslash make 49.
    EXPECT_EQ(fs->size(), 49u);
    EXPECT_EQ(fs->substr(0, 11), u"\\\\?\\Volume{");
    EXPECT_EQ(fs->back(), u'\\');
    EXPECT_TRUE(HasExtent(*VolumeExtents(*fs), m_disk, 1 * kMiB, 4 * kMiB));
    // Comparing the whole list also shows that the volume has no second mount path.
    EXPECT_EQ(VolumePaths(*fs), std::vector<std::string>{m_mount + "/"});

    const auto swap = VolumeOnDiskAt(m_disk, 5 * kMiB);
    ASSERT_TRUE(swap.has_value()) << "the swap partition is no volume";
    EXPECT_TRUE(HasExtent(*VolumeExtents(*swap), m_disk, 5 * kMiB, 3 * kMiB));
    // The filler differs from NUL, so the zeros checked below must have been written by the call.
    sys::WCHAR list[4] = {u'#', u'#', u'#', u'#'};
    sys::DWORD needed = 0;
    // Swap has no mount path, yet the call succeeds with an empty list: a volume without paths is
    // not an error.
    ASSERT_TRUE(sys::GetVolumePathNamesForVolumeNameW(swap->c_str(), list, 4, &needed));
    EXPECT_EQ(needed, 1u);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(list[1], 0) << "an empty list ends with two NULs";

    // The same device keeps its name from one enumeration to the next.
    EXPECT_EQ(VolumeOnDiskAt(m_disk, 1 * kMiB), fs);
    EXPECT_NE(*fs, *swap);
}

TEST_F(MountedLoopTest, PathNamesAndExtentsFollowTheSizeProtocols) {
    const auto fs = VolumeOnDiskAt(m_disk, 1 * kMiB);
    ASSERT_TRUE(fs.has_value());
    // Too small for any path with its two NULs; the filler shows whether a failed call writes to
    // the buffer.
    sys::WCHAR small[2] = {u'#', u'#'};
    sys::DWORD needed = 100;
    EXPECT_FALSE(sys::GetVolumePathNamesForVolumeNameW(fs->c_str(), small, 2, &needed));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_MORE_DATA);
    EXPECT_EQ(needed, m_mount.size() + 1 + 1 + 1);  // path, '/', its NUL, the list's NUL
    EXPECT_EQ(small[0], u'#');

    // The image lies on a file system of this machine: when that is a listed disk, the loop
    // volume has a second extent there, and a one-extent buffer reports more data.
    struct stat st;
    ASSERT_EQ(::stat(m_loop->Image().c_str(), &st), 0);
    // The name is empty when the image's file system has no block device in sysfs, as with tmpfs
    // or an overlay, and the rest of the test is then skipped.
    const std::string holder = WholeDiskName(st.st_dev);
    const long long holderDisk = holder.empty() ? -1 : DiskNumber("/dev/" + holder);
    if (holderDisk < 0)
        GTEST_SKIP() << "the image's file system is on no listed disk";
    EXPECT_TRUE(HasExtent(*VolumeExtents(*fs), holderDisk));

    std::u16string device = *fs;
    // Without its trailing backslash the name opens the volume itself instead of its root
    // directory.
    device.pop_back();
    sys::HANDLE h = sys::CreateFileW(device.c_str(), sys::GENERIC_READ,
                                     sys::FILE_SHARE_READ | sys::FILE_SHARE_WRITE, nullptr,
                                     sys::OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, sys::INVALID_HANDLE_VALUE);
    // 8 bytes up to the first extent plus 24 for one extent: room for exactly one.
    std::uint8_t one[32] = {};
    sys::DWORD returned = 0;
    // The call fails for lack of room but must still fill in the count, from which a caller works
    // out the size to retry with.
    EXPECT_FALSE(sys::DeviceIoControl(h, sys::IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, one,
                                      sizeof one, &returned, nullptr));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_MORE_DATA);
    // The extent count is the first field of the answer; copying it out avoids reading a DWORD
    // through a byte array. The two are the extent on the loop disk and the one on the disk that
    // holds the image.
    sys::DWORD count = 0;
    std::memcpy(&count, one, sizeof count);
    EXPECT_EQ(count, 2u);
    sys::CloseHandle(h);
}

TEST_F(MountedLoopTest, ExclusiveOpenIsRefusedWhileInUse) {
    // Share mode 0 asks for the whole disk exclusively, which must fail while its partitions are
    // mounted or used as swap.
    sys::HANDLE h =
        sys::CreateFileW(W(m_loop->Path()).c_str(), sys::GENERIC_READ | sys::GENERIC_WRITE, 0,
                         nullptr, sys::OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h, sys::INVALID_HANDLE_VALUE);
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_SHARING_VIOLATION);

    // Both uses have to end before the retry, since the mount and the swap area each keep the disk
    // busy.
    m_loop->SwapOffAll();
    m_loop->UnmountAll();
    h = sys::CreateFileW(W(m_loop->Path()).c_str(), sys::GENERIC_READ | sys::GENERIC_WRITE, 0,
                         nullptr, sys::OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, sys::INVALID_HANDLE_VALUE) << "error " << sys::GetLastError();
    sys::CloseHandle(h);
}

TEST_F(MountedLoopTest, UnmountedVolumesAreGone) {
    // The names are taken while the volumes are in use, because afterwards no enumeration would
    // supply them.
    const auto fs = VolumeOnDiskAt(m_disk, 1 * kMiB);
    const auto swap = VolumeOnDiskAt(m_disk, 5 * kMiB);
    ASSERT_TRUE(fs && swap);
    m_loop->SwapOffAll();
    m_loop->UnmountAll();
    // The partitions are still on the disk; it is the mount or swap use that makes them volumes
    // here.
    EXPECT_FALSE(VolumeOnDiskAt(m_disk, 1 * kMiB).has_value());
    EXPECT_FALSE(VolumeOnDiskAt(m_disk, 5 * kMiB).has_value());
    const std::vector<std::u16string> names = VolumeNames();
    EXPECT_EQ(std::find(names.begin(), names.end(), *fs), names.end());
    sys::WCHAR list[8];
    sys::DWORD needed = 0;
    // The old name is still well formed, so the error is "not found" and not "invalid name".
    // Opening it below must fail the same way.
    EXPECT_FALSE(sys::GetVolumePathNamesForVolumeNameW(fs->c_str(), list, 8, &needed));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_FILE_NOT_FOUND);
    std::u16string device = *fs;
    device.pop_back();
    EXPECT_EQ(sys::CreateFileW(device.c_str(), sys::GENERIC_READ, sys::FILE_SHARE_READ, nullptr,
                               sys::OPEN_EXISTING, 0, nullptr),
              sys::INVALID_HANDLE_VALUE);
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_FILE_NOT_FOUND);
}

TEST(RootVolume, LiesOnTheDiskThatHoldsTheRootFileSystem) {
    // Found without the backend: the mount table and sysfs, read right here.
    const std::string rootDisk = RootDiskName();
    if (rootDisk.empty())
        GTEST_SKIP() << "the root file system is not on a block device";
    const long long number = DiskNumber("/dev/" + rootDisk);
    if (number < 0)
        GTEST_SKIP() << rootDisk << " is not a listed disk";
    bool found = false;
    for (const std::u16string& name : VolumeNames()) {
        // A volume can have several mount paths, so the list is searched for "/" rather than
        // compared.
        if (!Contains(VolumePaths(name), "/"))
            continue;
        found = true;
        const auto extents = VolumeExtents(name);
        ASSERT_TRUE(extents.has_value());
        // Just the disk is checked, since the root partition's start and length differ from
        // machine to machine.
        EXPECT_TRUE(HasExtent(*extents, number)) << "the root volume does not name disk " << number;
    }
    // Without this check the test would pass when the loop never met a root volume.
    EXPECT_TRUE(found) << "no volume is mounted at /";
}

TEST(Volumes, SearchAndNamesRefuseBadInput) {
    sys::WCHAR name[51];
    // A volume name needs 49 characters and a NUL, so 10 cannot hold one and no search may start.
    sys::HANDLE find = sys::FindFirstVolumeW(name, 10);
    EXPECT_EQ(find, sys::INVALID_HANDLE_VALUE);
    find = sys::FindFirstVolumeW(name, 51);
    if (find == sys::INVALID_HANDLE_VALUE)
        GTEST_SKIP() << "no volume here";
    // Runs to the end of the list; the error is read straight after the failing call, before
    // another call can replace it.
    while (sys::FindNextVolumeW(find, name, 51)) {
    }
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_NO_MORE_FILES);
    EXPECT_TRUE(sys::FindVolumeClose(find));
    // The first close ended the search, so the same handle must now be refused.
    EXPECT_FALSE(sys::FindVolumeClose(find));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_HANDLE);

    sys::WCHAR list[8];
    sys::DWORD needed = 0;
    // An existing path that lacks the volume name form is an invalid name, whereas the well-formed
    // name below, which belongs to no volume, is merely not found.
    EXPECT_FALSE(sys::GetVolumePathNamesForVolumeNameW(u"/dev/null", list, 8, &needed));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_NAME);
    EXPECT_FALSE(sys::GetVolumePathNamesForVolumeNameW(
        u"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\", list, 8, &needed));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_FILE_NOT_FOUND);
}

}  // namespace
