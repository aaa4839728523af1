// One erasure of a real block device: a loop device this test attaches, erased through the
// host backend with a write pass and a read-back pass, its log byte for byte.
#include <gtest/gtest.h>

#include <memory>

#include "drive_by_path.h"
#include "fenced_host_platform.h"
#include "loop_disk.h"
#include "worker_fixture.h"

namespace {

using namespace zeltest;

constexpr std::uint64_t kImageBytes = 1 << 20;  // 2048 sectors of 512 bytes

TEST(LoopDeviceErasure, EverySectorWrittenAndVerifiedAndTheLogExact) {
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
        ASSERT_EQ(drive.Get()->GetSectors().QuadPart, 2048);
        EraseJob job;
        job.drive = drive.Get();
        job.window = window.Handle();
        job.scheme = &scheme;
        job.passCount = 2;
        job.stop = 0;
        job.running = 1;
        EXPECT_EQ(EraseWorker(&job), 0u);
        EXPECT_EQ(job.pass, 2u);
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
    EXPECT_EQ(window.Window().Messages(WM_ERASE_PROGRESS).size(), 16u);
}

}  // namespace
