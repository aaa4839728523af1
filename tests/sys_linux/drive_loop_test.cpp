// The disk library's Drive on the real backend: a loop device of our own read and
// written sector by sector, its volumes and mount points, and the disk that holds
// this machine's root reported as the system disk for the right reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

#include "disklib/adapter.h"
#include "disklib/ata_commands.h"
#include "disklib/drive.h"
#include "disklib/drive_capabilities.h"
#include "disklib/nvme_commands.h"
#include "disklib/sanitize.h"
#include "host_test_util.h"
#include "loop_disk.h"
#include "loop_drives.h"
#include "sys/forwarding_platform.h"

namespace {

using namespace zeltest;

// Checks the disk library's Drive objects against loop devices and against the disk holding the
// root file system. Drives enumerates the disks and ByPath picks one, so a device must be
// attached, partitioned and mounted before Drives is built, and the Drive pointer is used only
// while that object lives. Sector writes follow AcquireExclusive and are compared with the image
// as well as read back. MountPoints and Text turn the library's buffer-and-length getters into
// strings for the comparisons.
std::vector<std::string> MountPoints(Drive& d) {
    unsigned long n = 0;
    // Called without a buffer, just to learn the length; the second call then fills a string of
    // that size.
    d.GetMountPoints(nullptr, 0, &n);
    std::u16string text(n, u'\0');
    if (!d.GetMountPoints(text.data(), n, &n))
        return {};
    std::vector<std::string> out;
    const std::string all = N(text.c_str());
    // Splits at each "; ". For "/a; /b" the separator is found at 2, "/a" is stored and the search
    // resumes at 4, where the rest, "/b", ends the loop. Empty text gives an empty list.
    for (size_t at = 0; at < all.size();) {
        const size_t sep = all.find("; ", at);
        out.push_back(all.substr(at, sep == std::string::npos ? std::string::npos : sep - at));
        if (sep == std::string::npos)
            break;
        at = sep + 2;
    }
    return out;
}

std::string Text(int (Drive::*getter)(unsigned char*, sys::DWORD, unsigned long*) const,
                 const Drive& d) {
    unsigned char buffer[41] = {};
    unsigned long n = 0;
    if (!(d.*getter)(buffer, sizeof buffer, &n))
        return "<none>";
    return std::string(reinterpret_cast<char*>(buffer), n);
}

class DriveOnLoopTest : public testing::TestWithParam<unsigned> {
  protected:
    void SetUp() override {
        if (const std::string why = LoopDevicesUnavailable(); !why.empty())
            GTEST_SKIP() << why;
        m_loop = std::make_unique<LoopDisk>(
            LoopDisk::Options{.bytes = kBytes, .sectorSize = GetParam()});
        ASSERT_TRUE(m_loop->Error().empty()) << m_loop->Error();
        // Built after the loop device is attached, so that the enumeration can find it.
        m_drives = std::make_unique<Drives>();
        m_drive = m_drives->ByPath(m_loop->Path());
        ASSERT_NE(m_drive, nullptr) << m_loop->Path() << " was not enumerated";
    }
    void TearDown() override {
        // The list goes before the device its entries refer to. m_drive points into that list and
        // is not to be used after this.
        m_drives.reset();
        m_loop.reset();
    }
    static constexpr std::uint64_t kBytes = 2u << 20;
    std::uint64_t Sectors() const { return kBytes / GetParam(); }

    std::unique_ptr<LoopDisk> m_loop;
    std::unique_ptr<Drives> m_drives;
    Drive* m_drive = nullptr;
};

TEST_P(DriveOnLoopTest, ProbesGeometryAndIdentity) {
    EXPECT_EQ(m_drive->GetBytesPerSector(), GetParam());
    EXPECT_EQ(static_cast<std::uint64_t>(m_drive->GetSectors().QuadPart), Sectors());
    EXPECT_EQ(m_drive->GetTracksPerCylinder(), 255u);
    EXPECT_EQ(m_drive->GetSectorsPerTrack(), 63u);
    EXPECT_EQ(static_cast<std::uint64_t>(m_drive->GetCylinders().QuadPart), Sectors() / (255 * 63));
    EXPECT_EQ(m_drive->GetBusType(), sys::BusTypeFileBackedVirtual);
    EXPECT_EQ(m_drive->IsAta(), 0);
    EXPECT_EQ(Text(&Drive::GetScsiVendorId, *m_drive), "Linux");
    EXPECT_EQ(Text(&Drive::GetScsiProductId, *m_drive), "Loop device");
    EXPECT_EQ(Text(&Drive::GetProductId, *m_drive), "Loop device");
    EXPECT_EQ(static_cast<long long>(m_drive->GetDriveNumber()), DiskNumber(m_loop->Path()));

    Adapter adapter(m_drives->Set(), m_drive->GetDeviceParentInstance());
    unsigned long bytes = 0;
    adapter.GetDescription(nullptr, 0, &bytes);
    // The length counts bytes and includes the terminator: "Loop devices" has 12 characters, and
    // 13 UTF-16 units make 26 bytes.
    ASSERT_EQ(bytes, 26u);
    sys::WCHAR text[13];
    adapter.GetDescription(text, sizeof text, &bytes);
    EXPECT_EQ(std::u16string(text), u"Loop devices");
}

TEST_P(DriveOnLoopTest, SectorsWrittenReadBackAndReachTheImage) {
    const unsigned ss = GetParam();
    ASSERT_EQ(m_drive->AcquireExclusive(), 1);
    // The first sector, one near the start and the last one: 4095 with 512-byte sectors, 511 with
    // 4096-byte ones.
    for (std::uint64_t sector : {std::uint64_t{0}, std::uint64_t{7}, Sectors() - 1}) {
        SCOPED_TRACE("sector " + std::to_string(sector));
        std::vector<unsigned char> data(ss);
        // Adding the sector number gives each of the three its own data, so a transfer that went
        // to another of these sectors would be noticed. Sector 0 begins 0, 31 and sector 7 begins
        // 7, 38.
        for (unsigned i = 0; i < ss; ++i)
            data[i] = static_cast<unsigned char>(i * 31 + sector);
        ASSERT_EQ(m_drive->WriteSector(sector, data.data()), 1) << sys::GetLastError();
        std::vector<unsigned char> back(ss, 0);
        ASSERT_EQ(m_drive->ReadSector(sector, back.data()), 1) << sys::GetLastError();
        EXPECT_EQ(back, data);
        EXPECT_EQ(m_loop->ImageBytes(sector * ss, ss),
                  std::vector<std::uint8_t>(data.begin(), data.end()));
    }
}

TEST_P(DriveOnLoopTest, SectorPastTheEndFailsWithAMappedError) {
    std::vector<unsigned char> data(GetParam(), 0xC3);
    ASSERT_EQ(m_drive->AcquireExclusive(), 1);
    // Cleared first, so that the code checked below must come from this call and not from an
    // earlier failure.
    sys::SetLastError(0);
    // Sectors are counted from 0, so Sectors() is the first address past the end.
    EXPECT_EQ(m_drive->WriteSector(Sectors(), data.data()), 0);
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_SECTOR_NOT_FOUND);
    sys::SetLastError(0);
    EXPECT_EQ(m_drive->ReadSector(Sectors() + 5, data.data()), 0);
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_SECTOR_NOT_FOUND);
}

// gtest applies this to the whole suite, including the test defined after it.
INSTANTIATE_TEST_SUITE_P(SectorSizes, DriveOnLoopTest, testing::Values(512u, 4096u),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

// A loop device answers no firmware command: the probe finds nothing to sanitize and no
// hidden area, and a sanitize is refused before anything reaches the device.
TEST_P(DriveOnLoopTest, HasNoFirmwareEraseAndNoHiddenArea) {
    std::vector<unsigned char> data(GetParam(), 0x5C);
    ASSERT_EQ(m_drive->AcquireExclusive(), 1);  // only the hold writes
    // Marks sector 3 with 0x5C, so that the end of the test can show that neither the probe nor
    // the refused sanitize changed it.
    ASSERT_EQ(m_drive->WriteSector(3, data.data()), 1);
    m_loop->Flush();

    const zel_disklib::DriveCapabilities caps = zel_disklib::ProbeCapabilities(*m_drive);
    EXPECT_EQ(caps.commandSet, zel_disklib::CommandSet::None);
    EXPECT_FALSE(caps.AnySanitize());
    EXPECT_FALSE(caps.security.supported);
    EXPECT_EQ(caps.hidden.HpaSectors(), 0u);
    // The medium and TRIM are what the kernel says of the device.
    std::ifstream rotational("/sys/block/" + m_loop->Name() + "/queue/rotational");
    // Stays -1 if the attribute cannot be opened. Only a reported 0 leads to SolidState; a 1 is
    // expected to give Unknown, the same as no answer.
    int spins = -1;
    rotational >> spins;
    EXPECT_EQ(caps.medium,
              spins == 0 ? zel_disklib::Medium::SolidState : zel_disklib::Medium::Unknown);
    std::ifstream discard("/sys/block/" + m_loop->Name() + "/queue/discard_max_bytes");
    unsigned long long discardBytes = 0;
    // TRIM is compared only when the kernel gives a figure; a limit of 0 bytes means that the
    // device takes no discards.
    if (discard >> discardBytes) {
        EXPECT_EQ(caps.trim, discardBytes > 0);
    }

    const zel_disklib::AtaResult ata =
        m_drive->AtaCommand(zel_disklib::AtaIdentifyDevice(), data.data(), 512);
    EXPECT_FALSE(ata.sent);
    EXPECT_EQ(ata.systemError, sys::ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(m_drive
                     ->NvmeAdminCommand(zel_disklib::NvmeIdentify(1, 0),
                                        zel_disklib::NvmeData::None, nullptr, 0, 10)
                     .sent);

    auto clock = zel_disklib::SystemSanitizeClock(nullptr);
    const zel_disklib::SanitizeReport report =
        zel_disklib::RunSanitize(*m_drive, caps, zel_disklib::SanitizeAction::Block, *clock, {});
    // The refusal rests on the probed capabilities. The empty command list shows that nothing was
    // issued, and the sector comparison below confirms it on the image.
    EXPECT_EQ(report.outcome, zel_disklib::SanitizeReport::Outcome::StartFailed);
    EXPECT_EQ(report.message, "the drive does not support sanitize");
    EXPECT_TRUE(report.commands.empty());
    m_loop->Flush();
    EXPECT_EQ(m_loop->ImageBytes(3 * GetParam(), GetParam()),
              std::vector<std::uint8_t>(GetParam(), 0x5C));
}

TEST(DriveVolumes, MountedAndSwapPartitionsCountUntilUnmounted) {
    if (const std::string why = LoopDevicesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    LoopDisk loop(LoopDisk::Options{.bytes = 8u << 20});
    ASSERT_TRUE(loop.Error().empty()) << loop.Error();
    // The first partition covers sectors 2048 to 10239. The second starts right behind it at 10240
    // and, having no size, takes the rest of the disk.
    ASSERT_TRUE(
        loop.Partition("label: dos\nstart=2048, size=8192, type=83\nstart=10240, type=82\n"))
        << loop.Error();
    const std::string mount = loop.FormatAndMount(1);
    ASSERT_FALSE(mount.empty()) << loop.Error();
    ASSERT_TRUE(loop.MakeSwap(2)) << loop.Error();
    {
        Drives drives;
        Drive* d = drives.ByPath(loop.Path());
        ASSERT_NE(d, nullptr);
        // The list must hold exactly the one mount directory, with a slash at its end; the swap
        // partition has no mount point to add.
        EXPECT_EQ(MountPoints(*d), std::vector<std::string>{mount + "/"});
        EXPECT_EQ(d->ContainsWindowsBootPartition(), 0) << "a test disk counted as the system disk";
    }
    loop.SwapOffAll();
    loop.UnmountAll();
    // Enumerated anew after swap is off and the file system unmounted, so the answer cannot come
    // from the earlier Drives object.
    Drives drives;
    Drive* d = drives.ByPath(loop.Path());
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(MountPoints(*d).empty());
}

TEST(DriveVolumes, TheRootFileSystemsDiskIsTheSystemDisk) {
    // Which disk holds "/" is found here from the mount table and sysfs alone.
    const std::string rootDisk = RootDiskName();
    if (rootDisk.empty())
        GTEST_SKIP() << "the root file system is not on a block device";
    // This disk is not ours: it is looked at through read-only opens.
    sys::ReadOnlyDevicesPlatform readOnly(sys::HostPlatform());
    // Put in place before Drives is built, so that enumeration already goes through the read-only
    // platform. Being declared after readOnly, the guard is also destroyed before it.
    sys::ScopedPlatform guard(readOnly);
    Drives drives;
    Drive* root = drives.ByPath("/dev/" + rootDisk);
    if (!root)
        GTEST_SKIP() << rootDisk << " is not a listed disk";
    // A disk that does not open has no device number to match volumes by, and so no volumes
    // (before, it borrowed disk 0's, which made this pass by chance where that was the root).
    if (root->GetOpenError() != 0)
        GTEST_SKIP() << rootDisk << " cannot be opened here (error " << root->GetOpenError() << ")";
    const std::vector<std::string> points = MountPoints(*root);
    // Searched for rather than compared with a full list, because the root disk may carry other
    // mounted file systems too.
    EXPECT_NE(std::find(points.begin(), points.end(), "/"), points.end())
        << "the root disk's mount points lack /";
    EXPECT_EQ(root->ContainsWindowsBootPartition(), 1);
}

}  // namespace
