// One erasure of a real block device: a loop device this test attaches, erased through the
// host backend with a write pass and a read-back pass, its log byte for byte.
#include <gtest/gtest.h>

#include <memory>

#include "case_name.h"
#include "drive_by_path.h"
#include "fenced_host_platform.h"
#include "loop_disk.h"
#include "worker_fixture.h"

namespace {

using zeltest::PrintTo;  // table rows print as their names

using namespace zeltest;

constexpr std::uint64_t kImageBytes = 1 << 20;  // 2048 sectors of 512 bytes

// One sector per transfer (the main window's runs) and runs of sectors through the host
// backend's multi-sector transfers, cut at odd places by a progress period of 100.
struct LoopCase {
    const char* name;
    std::uint32_t transferSectors;
    std::uint32_t progressInterval;
    std::size_t progressMessages;
};

class LoopDeviceErasure : public testing::TestWithParam<LoopCase> {};

TEST_P(LoopDeviceErasure, EverySectorWrittenAndVerifiedAndTheLogExact) {
    const LoopCase& c = GetParam();
    if (const std::string why = LoopDevicesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    TempDir folder;
    LoopDisk loop(LoopDisk::Options{.bytes = kImageBytes});
    ASSERT_TRUE(loop.Error().empty()) << loop.Error();
    FencedHostPlatform fenced(loop.WidePath(), folder.Path());
    sys::ScopedPlatform installed(fenced);
    RecordingUiHost boxes;

    RegisteredWindow window(FinishRunLikeMainWindow);
    StampScheme scheme(2, /*readPasses=*/0b10);
    {
        // The fence makes every other disk unopenable.
        DriveByPath drive(loop.WidePath());
        ASSERT_NE(drive.Get(), nullptr) << "the host backend does not list " << loop.Path();
        ASSERT_EQ(drive.Get()->AcquireExclusive(), 1);
        ASSERT_EQ(drive.Get()->GetSectors().QuadPart, 2048);
        EraseJob job;
        job.drive = drive.Get();
        job.window = window.Handle();
        job.scheme = &scheme;
        job.passCount = 2;
        job.transferSectors = c.transferSectors;
        job.progressInterval = c.progressInterval;
        job.stop = 0;
        job.running = 1;
        EXPECT_EQ(EraseWorker(&job), 0u);
        EXPECT_EQ(job.pass, 2u);
        EXPECT_EQ(job.sectorErrors, 0u);
    }
    loop.Flush();

    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Texts().front();
    EXPECT_EQ(scheme.fills.size(), 2048u);
    EXPECT_EQ(scheme.verifies.size(), 2048u);
    const std::string image = ReadFileBytes(loop.Image());
    ASSERT_EQ(image.size(), kImageBytes);
    for (SectorNumber s = 0; s < 2048; ++s) {
        const auto expected = StampScheme::Expected(0, s);
        ASSERT_EQ(0, std::memcmp(image.data() + s * 512, expected.data(), 512)) << "sector " << s;
    }
    const std::string log = ReadFileBytes(folder.Path() / "ZelWipe.txt");
    EXPECT_EQ(log, std::string(kTitle) + "Erasing " + loop.Path() + "\r\n\r\n" + kFirstPass +
                       NextPass(2) + "Deletion finished\r\n");
    EXPECT_EQ(window.Window().Messages(WM_ERASE_PROGRESS).size(), c.progressMessages);
}

const LoopCase kLoopCases[] = {
    {.name = "OneSectorPerTransfer",
     .transferSectors = 1,
     .progressInterval = 256,
     .progressMessages = 16},
    {.name = "RunsOf64", .transferSectors = 64, .progressInterval = 100, .progressMessages = 40},
    {.name = "RunsOf2048",
     .transferSectors = 2048,
     .progressInterval = 2048,
     .progressMessages = 2},
};

INSTANTIATE_TEST_SUITE_P(All, LoopDeviceErasure, testing::ValuesIn(kLoopCases),
                         zeltest::CaseName());

}  // namespace

namespace {

// A loop device over a file on a tmpfs a quarter of its size: once the tmpfs is full every
// write fails (no space), and after kFailedSectorsInARow of them in a row the run ends as
// failed instead of writing a record for every remaining sector of every pass.
TEST(FillingLoopDevice, EndsTheRunAsFailedOnceTheBoundOfFailuresInARowIsReached) {
    if (const std::string why = LoopDevicesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    constexpr std::uint64_t kSectors = 16384;  // 8 MiB over a 2 MiB tmpfs
    ScratchTmpfs tmpfs(2 << 20);
    ASSERT_TRUE(tmpfs.Error().empty()) << tmpfs.Error();
    TempDir folder;
    LoopDisk loop(LoopDisk::Options{.bytes = kSectors * 512, .under = tmpfs.Path()});
    ASSERT_TRUE(loop.Error().empty()) << loop.Error();
    FencedHostPlatform fenced(loop.WidePath(), folder.Path());
    sys::ScopedPlatform installed(fenced);
    RecordingUiHost boxes;
    RegisteredWindow window(FinishRunLikeMainWindow);
    StampScheme scheme(3);
    EraseJob job;
    {
        DriveByPath drive(loop.WidePath());
        ASSERT_NE(drive.Get(), nullptr);
        ASSERT_EQ(drive.Get()->AcquireExclusive(), 1);
        job.drive = drive.Get();
        job.window = window.Handle();
        job.scheme = &scheme;
        job.passCount = 3;
        job.transferSectors = 64;
        job.stop = 0;
        job.running = 1;
        EXPECT_EQ(EraseWorker(&job), 0u);
    }
    EXPECT_EQ(job.failed, 1);
    EXPECT_EQ(job.pass, 0u);
    EXPECT_EQ(job.sectorErrors, kFailedSectorsInARow);
    EXPECT_EQ(window.Window().Messages(WM_ERASE_DONE).at(0).wParam, 0u);
    const std::string log = ReadFileBytes(folder.Path() / "ZelWipe.txt");
    const std::string closing = "Erasure failed at Secctor " + std::to_string(job.failedSector) +
                                ", Pass 1: the drive stopped responding\r\n";
    ASSERT_GE(log.size(), closing.size());
    EXPECT_EQ(log.substr(log.size() - closing.size()), closing);
    EXPECT_LE(job.failedSector, kSectors / 4) << "the tmpfs held more than it has room for";
    EXPECT_NE(log.find("Write error\tSector " + std::to_string(job.failedSector) + "\t("),
              std::string::npos);
}

}  // namespace
