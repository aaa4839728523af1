// The erase flow on a real loop device of the test's own, driven through the main window:
// a whole run leaves the scheme's last pass in every sector, and a disk with a mounted
// partition is refused at Start with nothing written. Needs root; skipped otherwise.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <filesystem>
#include <string>
#include <vector>

#include "fenced_host_platform.h"
#include "loop_disk.h"
#include "main_flow_support.h"
#include "sys/platform.h"
#include "sys/qt/scripted_responder.h"
#include "sys/utf.h"
#include "temp_dir.h"

namespace {

using mainflow::ModalScript;
using mainflow::WaitForEnd;
using sys::qt::ScopedResponder;
using zeltest::FencedHostPlatform;

class MainFlowLoop : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string why = zeltest::LoopDevicesUnavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
    }
    void TearDown() override {
        if (dlg)
            WaitForEnd(*dlg);
        dlg.reset();  // closes the Drive before the device goes
        guard.reset();
        fence.reset();
    }

    /// The main window on the fenced host (only `loop` opens, the log goes into `logs`) with
    /// `loop` chosen.
    CMainDlg& OpenOn(const zeltest::LoopDisk& loop) {
        fence = std::make_unique<FencedHostPlatform>(loop.WidePath(), logs.Path());
        guard = std::make_unique<sys::ScopedPlatform>(*fence);
        dlg = std::make_unique<CMainDlg>();
        EXPECT_TRUE(dlg->Create());
        dlg->show();
        script.disk = QString::fromStdString(loop.Path());
        dlg->m_btnSelectDisk->click();
        EXPECT_TRUE(dlg->m_pJob) << "the loop device was not chosen";
        return *dlg;
    }

    zeltest::TempDir logs;
    ScopedResponder responder;
    ModalScript script;
    std::unique_ptr<FencedHostPlatform> fence;
    std::unique_ptr<sys::ScopedPlatform> guard;
    std::unique_ptr<CMainDlg> dlg;
};

TEST_F(MainFlowLoop, VsitrRunLeavesItsLastPassInEverySector) {
    constexpr std::uint64_t kBytes = 1u << 20;
    zeltest::LoopDisk loop(zeltest::LoopDisk::Options{.bytes = kBytes});
    ASSERT_TRUE(loop.Error().empty()) << loop.Error();
    CMainDlg& w = OpenOn(loop);
    ASSERT_TRUE(w.m_pJob);
    EXPECT_EQ(w.m_stcStatus->text(), QStringLiteral("2,048 Sectors"));
    w.m_cmbEraseMethod->setCurrentIndex(2);  // German VSITR
    w.OnCbnSelchangeEraseMethod();

    responder->Answer(sys::IDYES);
    w.m_btnStart->click();
    // While the run holds the disk, nobody else gets it for exclusive use.
    const int other = ::open(loop.Path().c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
    EXPECT_LT(other, 0) << "the disk was not held exclusively";
    if (other >= 0)
        ::close(other);
    ASSERT_TRUE(WaitForEnd(w, std::chrono::minutes(5)));

    ASSERT_EQ(responder->Count(), 2u);
    // The question named the loop device and its backing file.
    EXPECT_EQ(responder->Texts()[0].rfind(u"Erase every sector of " + loop.WidePath() + u" (" +
                                              sys::Utf16FromUtf8(loop.Image()) + u")?\n",
                                          0),
              0u)
        << sys::Utf8FromUtf16(responder->Texts()[0]);
    EXPECT_EQ(responder->Texts()[1], u"Drive erasure done.\nSee /ZelWipe.txt for details");
    const std::vector<std::uint8_t> image = loop.ImageBytes(0, kBytes);
    ASSERT_EQ(image.size(), kBytes);
    for (std::size_t i = 0; i < image.size(); ++i)
        ASSERT_EQ(image[i], 0xAA) << "byte " << i;
    EXPECT_EQ(mainflow::ReadAll(logs.Path() / "ZelWipe.txt"), mainflow::PlainLog(loop.Path(), 7));
    EXPECT_EQ(w.m_stcStatus->text(), QStringLiteral("2,048 Sectors delected, 7 Passes"));
    EXPECT_EQ(w.m_progress->value(), 10000);
    EXPECT_EQ(w.m_btnStart->text(), QStringLiteral("Start"));

    // Released at the end: exclusive use is possible again.
    const int again = ::open(loop.Path().c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
    EXPECT_GE(again, 0) << "the disk is still held after the run";
    if (again >= 0)
        ::close(again);
}

TEST_F(MainFlowLoop, DiskWithAMountedPartitionIsRefusedAndLeftIntact) {
    zeltest::LoopDisk loop(zeltest::LoopDisk::Options{.bytes = 2u << 20});
    ASSERT_TRUE(loop.Error().empty()) << loop.Error();
    ASSERT_TRUE(loop.Partition("label: dos\nstart=2048, type=83\n")) << loop.Error();
    const std::string mount = loop.FormatAndMount(1);
    ASSERT_FALSE(mount.empty()) << loop.Error();
    // The first MiB, up to the partition, is written by nobody but an eraser.
    const std::vector<std::uint8_t> before = loop.ImageBytes(0, 1u << 20);
    ASSERT_EQ(before.size(), 1u << 20);

    CMainDlg& w = OpenOn(loop);
    ASSERT_TRUE(w.m_pJob);
    w.m_cmbEraseMethod->setCurrentIndex(1);  // US DoD
    w.OnCbnSelchangeEraseMethod();
    responder->Answer(sys::IDYES);
    w.m_btnStart->click();

    ASSERT_EQ(responder->Count(), 2u);  // the question, then the refusal
    EXPECT_EQ(std::vector<std::u16string>{responder->Texts()[1]},
              std::vector<std::u16string>{
                  u"The drive is in use: a file system on it is mounted, it is used as swap, or "
                  u"another program holds it. Unmount it and try again."});
    EXPECT_EQ(w.m_pJob->running, 0);
    EXPECT_EQ(w.m_btnStart->text(), QStringLiteral("Start"));
    EXPECT_TRUE(w.m_btnSelectDisk->isEnabled());
    EXPECT_FALSE(std::filesystem::exists(logs.Path() / "ZelWipe.txt"));
    EXPECT_EQ(loop.ImageBytes(0, 1u << 20), before) << "the refused disk was written";
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(mount) / "lost+found"));
}

}  // namespace
