// The transfer settings both front ends choose for a disk: progress points every twentieth of
// a pass whatever the disk, whole transfers between two points with several of them there to
// run together, a bounded amount under way, and reports by the clock in between.
#include <gtest/gtest.h>

#include <cstdint>

#include "case_name.h"
#include "engine/erase_job.h"
#include "engine/transfer_settings.h"

namespace {

using zeltest::PrintTo;  // table rows print as their names

constexpr std::int64_t kMiB = 1 << 20;

struct SettingsCase {
    const char* name;
    std::int64_t sectors;
    std::uint32_t sectorSize;
    std::uint32_t transferBytes;
    // What must come out; 0: only the rules below are checked.
    std::uint32_t transferSectors = 0;
    std::uint32_t progressInterval = 0;
    std::uint32_t inFlight = 0;
};

const SettingsCase kCases[] = {
    // 2 GiB at 1 MiB: 102 transfers between two points, 16 MiB under way.
    {.name = "TwoGiB",
     .sectors = 2048 * kMiB / 512,
     .sectorSize = 512,
     .transferBytes = 1 << 20,
     .transferSectors = 2048,
     .progressInterval = 102 * 2048,
     .inFlight = 8},
    {.name = "OneTB", .sectors = 1953525168, .sectorSize = 512, .transferBytes = 1 << 20},
    {.name = "FourKSectors16MiB",
     .sectors = 4 * 1024 * kMiB / 4096,
     .sectorSize = 4096,
     .transferBytes = 16 << 20,
     .transferSectors = 4096,
     .inFlight = 2},
    // 1 MiB: the point every 256 visits leaves room for transfers of 64 sectors only.
    {.name = "OneMiB",
     .sectors = 2048,
     .sectorSize = 512,
     .transferBytes = 1 << 20,
     .transferSectors = 64,
     .progressInterval = 256,
     .inFlight = 8},
    {.name = "TinyDisk", .sectors = 7, .sectorSize = 512, .transferBytes = 1 << 20},
    {.name = "NoSectors", .sectors = 0, .sectorSize = 512, .transferBytes = 1 << 20},
    {.name = "OneSectorPerTransfer",
     .sectors = 2048 * kMiB / 512,
     .sectorSize = 512,
     .transferBytes = 512,
     .transferSectors = 1,
     .progressInterval = 209715,
     .inFlight = 1},
    {.name = "NoTransferSize",
     .sectors = 4096,
     .sectorSize = 512,
     .transferBytes = 0,
     .transferSectors = 1,
     .progressInterval = 256,
     .inFlight = 1},
    {.name = "UnknownSectorSize",
     .sectors = 4096,
     .sectorSize = 0,
     .transferBytes = 1 << 20,
     .transferSectors = 1},
    // Beyond 2^32 sectors the point still fits its 32 bits.
    {.name = "HugeDisk",
     .sectors = std::int64_t{1} << 40,
     .sectorSize = 512,
     .transferBytes = 1 << 20},
};

class Settings : public testing::TestWithParam<SettingsCase> {};

TEST_P(Settings, FollowTheRules) {
    const SettingsCase& c = GetParam();
    const TransferSettings s = ChooseTransferSettings(c.sectors, c.sectorSize, c.transferBytes);
    if (c.transferSectors) {
        EXPECT_EQ(s.transferSectors, c.transferSectors);
    }
    if (c.progressInterval) {
        EXPECT_EQ(s.progressInterval, c.progressInterval);
    }
    if (c.inFlight) {
        EXPECT_EQ(s.transfersInFlight, c.inFlight);
    }

    EXPECT_EQ(s.progressPeriod, kProgressPeriod);
    // At least every 256 visits apart, at most a twentieth of a pass where that is more.
    EXPECT_GE(s.progressInterval, 256u);
    const std::int64_t twentieth = c.sectors / 20;
    if (twentieth > 256) {
        EXPECT_LE(s.progressInterval, twentieth);
    }
    EXPECT_LE(s.progressInterval, 0x7FFFFFFFu);
    ASSERT_GE(s.transferSectors, 1u);
    if (c.sectorSize) {
        EXPECT_LE(std::uint64_t{s.transferSectors} * c.sectorSize,
                  std::max<std::uint64_t>(c.transferBytes, c.sectorSize));
    }
    if (s.transferSectors > 1) {
        // No transfer cut at a point, and a few of them between two.
        EXPECT_EQ(s.progressInterval % s.transferSectors, 0u);
        EXPECT_GE(s.progressInterval / s.transferSectors, 4u);
        EXPECT_GE(s.transfersInFlight, 2u);
        EXPECT_LE(s.transfersInFlight, 8u);
        EXPECT_LE(std::uint64_t{s.transfersInFlight - 1} * s.transferSectors * c.sectorSize,
                  std::uint64_t{16} << 20);
    } else {
        EXPECT_EQ(s.transfersInFlight, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, Settings, testing::ValuesIn(kCases), zeltest::CaseName());

TEST(Settings, GoIntoTheJobsFields) {
    EraseJob job;
    const TransferSettings s{.transferSectors = 64,
                             .transfersInFlight = 3,
                             .progressInterval = 640,
                             .progressPeriod = std::chrono::milliseconds(125)};
    ApplyTransferSettings(s, job);
    EXPECT_EQ(job.transferSectors, 64u);
    EXPECT_EQ(job.transfersInFlight, 3u);
    EXPECT_EQ(job.progressInterval, 640u);
    EXPECT_EQ(job.progressPeriod, std::chrono::milliseconds(125));
}

}  // namespace
