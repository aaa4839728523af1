// The erase flow on a real loop device of the test's own, driven through the main window:
// a whole run leaves the scheme's last pass in every sector; every scheme leaves the disk and
// the log that the same run gives at one sector per transfer; and a disk with a mounted
// partition is refused at Start with nothing written. Needs root; skipped otherwise.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "case_name.h"
#include "diskdlg/czeldiskdlg.h"
#include "diskdlg/resource.h"
#include "engine/custom_scheme.h"
#include "engine/erase_worker.h"
#include "engine/scheme_catalogue.h"
#include "fenced_host_platform.h"
#include "loop_disk.h"
#include "main_flow_support.h"
#include "sim/sim_machine.h"
#include "sys/platform.h"
#include "sys/qt/scripted_responder.h"
#include "sys/utf.h"
#include "temp_dir.h"
#include "ui_recorder.h"

namespace {

using zeltest::PrintTo;  // table rows print as their names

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
    CMainDlg& OpenOn(const zeltest::LoopDisk& loop,
                     std::unique_ptr<CMainDlg> window = std::make_unique<CMainDlg>()) {
        fence = std::make_unique<CountingFence>(loop.WidePath(), logs.Path());
        guard = std::make_unique<sys::ScopedPlatform>(*fence);
        dlg = std::move(window);
        EXPECT_TRUE(dlg->Create());
        dlg->show();
        script.disk = QString::fromStdString(loop.Path());
        dlg->m_btnSelectDisk->click();
        EXPECT_TRUE(dlg->m_pJob) << "the loop device was not chosen";
        return *dlg;
    }

    // The fence, counting the overlapped transfers begun and the most under way at once.
    class CountingFence : public FencedHostPlatform {
      public:
        using FencedHostPlatform::FencedHostPlatform;
        sys::BOOL ReadFileOverlapped(sys::HANDLE file, sys::LPVOID buffer, sys::DWORD bytes,
                                     sys::OVERLAPPED* overlapped) override {
            Began();
            return FencedHostPlatform::ReadFileOverlapped(file, buffer, bytes, overlapped);
        }
        sys::BOOL WriteFileOverlapped(sys::HANDLE file, sys::LPCVOID buffer, sys::DWORD bytes,
                                      sys::OVERLAPPED* overlapped) override {
            Began();
            return FencedHostPlatform::WriteFileOverlapped(file, buffer, bytes, overlapped);
        }
        sys::BOOL GetOverlappedResult(sys::HANDLE file, sys::OVERLAPPED* overlapped,
                                      sys::DWORD* transferred, sys::BOOL wait) override {
            underWay -= 1;
            return FencedHostPlatform::GetOverlappedResult(file, overlapped, transferred, wait);
        }
        int begun = 0;
        int underWay = 0;
        int mostUnderWay = 0;

      private:
        void Began() {
            begun += 1;
            underWay += 1;
            mostUnderWay = std::max(mostUnderWay, underWay);
        }
    };

    zeltest::TempDir logs;
    ScopedResponder responder;
    ModalScript script;
    std::unique_ptr<CountingFence> fence;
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

// --- the same run at one sector per transfer ----------------------------------------------

constexpr std::uint32_t kClock = 1700000000;

// The main window with its schemes seeded from a fixed time, so that a run can be repeated.
class RepeatableMainDlg : public CMainDlg {
  protected:
    WipeScheme* NewScheme(int position) override {
        return ::NewScheme(static_cast<SchemeKind>(position), kClock).release();
    }
};

// The custom settings the runs use: random bytes, a signature at the end, the sector stamp.
std::unique_ptr<CustomScheme> RepeatableCustom() {
    std::unique_ptr<CustomScheme> custom = NewCustomScheme(kClock);
    custom->SetMode(CustomScheme::FillRandom);
    custom->SetPassCount(2);
    const std::string signature = "-end-";
    custom->SetSignature(reinterpret_cast<const unsigned char*>(signature.data()),
                         static_cast<std::uint32_t>(signature.size()));
    custom->SetSignatureAtEnd(1);
    custom->SetSectorNumberAtStart(1);
    return custom;
}

struct SchemeRun {
    const char* name;
    int position;  // in the main window's list
};

const SchemeRun kSchemeRuns[] = {
    {"Custom", 0}, {"Dod", 1}, {"Vsitr", 2}, {"Schneier", 3}, {"Gutmann", 4}, {"Dsx", 5},
};

class MainFlowLoopSchemes : public MainFlowLoop, public testing::WithParamInterface<SchemeRun> {};

// The reference: the worker's sector loop, one sector per transfer, on a simulated disk of the
// loop device's name and size; its disk content and log.
struct Reference {
    std::string disk;
    std::string log;
};

Reference OneSectorPerTransfer(const std::string& device, std::uint64_t bytes, int position) {
    zeltest::TempDir folder;
    const std::filesystem::path image = folder.Path() / "disk.img";
    std::ofstream(image).close();
    std::filesystem::resize_file(image, bytes);
    sim::SimMachine machine;
    machine.WindowsDriveRoot(folder.Path());
    machine.AddDisk(std::u16string(device.begin(), device.end())).Image(image);
    sys::ScopedPlatform installed(machine);
    std::unique_ptr<WipeScheme> scheme = position == 0
                                             ? std::unique_ptr<WipeScheme>(RepeatableCustom())
                                             : NewScheme(static_cast<SchemeKind>(position), kClock);
    zeltest::RegisteredWindow window(zeltest::FinishRunLikeMainWindow);
    void* set = Drive::GetDeviceInfoSet();
    {
        std::unique_ptr<Drive> drive(Drive::GetDrive(set, 0));
        drive->AcquireExclusive();  // as Start holds it: only the hold writes
        EraseJob job;
        job.drive = drive.get();
        job.window = window.Handle();
        job.scheme = scheme.get();
        job.passCount = scheme->GetPassCount();
        job.stop.store(0);
        job.running = 1;
        EraseWorker(&job);
    }
    sys::SetupDiDestroyDeviceInfoList(set);
    return {mainflow::ReadAll(image), mainflow::ReadAll(folder.Path() / "ZelWipe.txt")};
}

TEST_P(MainFlowLoopSchemes, DiskAndLogAsAtOneSectorPerTransfer) {
    const SchemeRun& c = GetParam();
    constexpr std::uint64_t kBytes = 1u << 20;
    zeltest::LoopDisk loop(zeltest::LoopDisk::Options{.bytes = kBytes});
    ASSERT_TRUE(loop.Error().empty()) << loop.Error();
    CMainDlg& w = OpenOn(loop, std::make_unique<RepeatableMainDlg>());
    ASSERT_TRUE(w.m_pJob);
    if (c.position == 0) {
        w.m_pCustomScheme = RepeatableCustom().release();
        script.custom = [](CZelCustomEraseDlg& options) { options.SendCommand(sys::IDOK); };
    }
    w.m_cmbEraseMethod->setCurrentIndex(c.position);
    w.OnCbnSelchangeEraseMethod();
    responder->Answer(sys::IDYES);
    w.m_btnStart->click();
    ASSERT_TRUE(WaitForEnd(w, std::chrono::minutes(5)));
    ASSERT_EQ(responder->Count(), 2u);  // the question, then the end
    EXPECT_EQ(responder->Texts()[1], u"Drive erasure done.\nSee /ZelWipe.txt for details");
    // The window's run went in transfers of several sectors, a few of them under way at once.
    EXPECT_GT(fence->begun, 0);
    EXPECT_LT(fence->begun, static_cast<int>(kBytes / 512) * 2) << "one sector per transfer";
    EXPECT_GE(fence->mostUnderWay, 2);

    const Reference reference = OneSectorPerTransfer(loop.Path(), kBytes, c.position);
    ASSERT_EQ(reference.disk.size(), kBytes);
    const std::vector<std::uint8_t> image = loop.ImageBytes(0, kBytes);
    ASSERT_EQ(image.size(), kBytes);
    for (std::size_t i = 0; i < kBytes; ++i)
        ASSERT_EQ(image[i], static_cast<std::uint8_t>(reference.disk[i])) << "byte " << i;
    EXPECT_EQ(mainflow::ReadAll(logs.Path() / "ZelWipe.txt"), reference.log);
    EXPECT_FALSE(reference.log.empty());
}

INSTANTIATE_TEST_SUITE_P(EveryScheme, MainFlowLoopSchemes, testing::ValuesIn(kSchemeRuns),
                         zeltest::CaseName());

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

// --- the question, the options' Cancel, the abort and the rows on a real device -------------

// What the image holds, written through the file before the device is used, so that any write
// through the device shows.
void Pattern(const zeltest::LoopDisk& loop, std::uint64_t bytes) {
    const int fd = ::open(loop.Image().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<std::uint8_t> block(64 * 1024, 0x5A);
    for (std::uint64_t at = 0; at < bytes; at += block.size())
        ASSERT_EQ(::pwrite(fd, block.data(), block.size(), static_cast<off_t>(at)),
                  static_cast<ssize_t>(block.size()));
    ::fsync(fd);
    ::close(fd);
}

TEST_F(MainFlowLoop, TheQuestionNamesTheLoopDeviceAndNoWritesNothing) {
    constexpr std::uint64_t kBytes = 4u << 20;
    zeltest::LoopDisk loop(zeltest::LoopDisk::Options{.bytes = kBytes});
    ASSERT_TRUE(loop.Error().empty()) << loop.Error();
    Pattern(loop, kBytes);
    const std::vector<std::uint8_t> before = loop.ImageBytes(0, kBytes);
    CMainDlg& w = OpenOn(loop);
    ASSERT_TRUE(w.m_pJob);
    const std::string node = loop.Path() + " (" + loop.Image() + ")";
    // 4 MiB is 4 MB, not the 0 MB of its whole cylinders.
    EXPECT_TRUE(w.m_stcDriveInfo->text().startsWith(QString::fromStdString(node + "\n")))
        << w.m_stcDriveInfo->text().toStdString();
    EXPECT_TRUE(w.m_stcDriveInfo->text().endsWith(QStringLiteral("\t4 MB")))
        << w.m_stcDriveInfo->text().toStdString();
    w.m_cmbEraseMethod->setCurrentIndex(1);  // US DoD
    w.OnCbnSelchangeEraseMethod();

    responder->Answer(sys::IDNO);
    w.m_btnStart->click();
    ASSERT_EQ(responder->Count(), 1u);
    const std::string question = sys::Utf8FromUtf16(responder->Texts()[0]);
    EXPECT_EQ(question.rfind("Erase every sector of " + node + "?\n", 0), 0u) << question;
    EXPECT_NE(question.find("Capacity: 4 MB\n"), std::string::npos) << question;
    EXPECT_NE(question.find("Passes: 3\n"), std::string::npos) << question;
    EXPECT_EQ(w.m_pJob->running, 0);
    EXPECT_EQ(w.m_btnStart->text(), QStringLiteral("Start"));
    EXPECT_FALSE(std::filesystem::exists(logs.Path() / "ZelWipe.txt"));
    // Not held: anybody may have the disk for exclusive use.
    const int other = ::open(loop.Path().c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
    EXPECT_GE(other, 0) << "the disk is held after No";
    if (other >= 0)
        ::close(other);
    loop.Flush();
    EXPECT_EQ(loop.ImageBytes(0, kBytes), before) << "No wrote to the disk";
}

TEST_F(MainFlowLoop, CancelInTheCustomOptionsAtStartWritesNothingAndMakesNoLog) {
    constexpr std::uint64_t kBytes = 1u << 20;
    zeltest::LoopDisk loop(zeltest::LoopDisk::Options{.bytes = kBytes});
    ASSERT_TRUE(loop.Error().empty()) << loop.Error();
    Pattern(loop, kBytes);
    const std::vector<std::uint8_t> before = loop.ImageBytes(0, kBytes);
    CMainDlg& w = OpenOn(loop);
    ASSERT_TRUE(w.m_pJob);
    w.m_cmbEraseMethod->setCurrentIndex(0);  // Custom settings: the options open at Start
    w.OnCbnSelchangeEraseMethod();
    w.m_btnStart->click();  // the script leaves the options open: Cancel
    EXPECT_EQ(script.customDialogs, 1);
    EXPECT_EQ(responder->Count(), 0u);
    EXPECT_EQ(w.m_pJob->running, 0);
    EXPECT_TRUE(w.m_btnSelectDisk->isEnabled());
    EXPECT_FALSE(std::filesystem::exists(logs.Path() / "ZelWipe.txt"));
    loop.Flush();
    EXPECT_EQ(loop.ImageBytes(0, kBytes), before);
}

TEST_F(MainFlowLoop, AnAbortIsReportedAsAnAbortNotAsDone) {
    constexpr std::uint64_t kBytes = 8u << 20;
    zeltest::LoopDisk loop(zeltest::LoopDisk::Options{.bytes = kBytes});
    ASSERT_TRUE(loop.Error().empty()) << loop.Error();
    CMainDlg& w = OpenOn(loop);
    ASSERT_TRUE(w.m_pJob);
    w.m_cmbEraseMethod->setCurrentIndex(4);  // Gutmann: long enough to be stopped
    w.OnCbnSelchangeEraseMethod();
    responder->Answer(sys::IDYES);
    w.m_btnStart->click();
    ASSERT_TRUE(mainflow::PumpUntil(
        [&] { return w.m_stcStatus->text().contains(QStringLiteral(" von ")); }));
    responder->Answer(sys::IDOK);
    w.m_btnStart->click();  // Abbruch, OK
    ASSERT_TRUE(WaitForEnd(w, std::chrono::minutes(2)));
    const std::vector<std::u16string> texts = responder->Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[2],
              u"Drive erasure aborted. The drive is only partly erased.\nSee "
              u"/ZelWipe.txt for information");
    EXPECT_NE(mainflow::ReadAll(logs.Path() / "ZelWipe.txt").find("Erasure aborted at Secctor "),
              std::string::npos);
    EXPECT_LT(w.m_progress->value(), 10000);  // only a completed run fills the bar
    // The figures stayed where the run stopped, short of the whole.
    EXPECT_FALSE(w.m_stcRunFigures->text().startsWith(QStringLiteral("100.0 %")))
        << w.m_stcRunFigures->text().toStdString();
}

TEST_F(MainFlowLoop, TheFiguresOfACompletedRunAreWhole) {
    zeltest::LoopDisk loop(zeltest::LoopDisk::Options{.bytes = 1u << 20});
    ASSERT_TRUE(loop.Error().empty()) << loop.Error();
    CMainDlg& w = OpenOn(loop);
    ASSERT_TRUE(w.m_pJob);
    w.m_cmbEraseMethod->setCurrentIndex(1);
    w.OnCbnSelchangeEraseMethod();
    responder->Answer(sys::IDYES);
    w.m_btnStart->click();
    ASSERT_TRUE(WaitForEnd(w, std::chrono::minutes(5)));
    // A run shorter than a second has no rate to tell; a longer one has both.
    const QRegularExpression figures(QStringLiteral(
        "^100\\.0 %(   [\\d,]+\\.\\d MB/s)?   Elapsed \\d+:\\d\\d:\\d\\d(   Time left 0:00:00)?$"));
    EXPECT_TRUE(figures.match(w.m_stcRunFigures->text()).hasMatch())
        << w.m_stcRunFigures->text().toStdString();
    EXPECT_EQ(w.m_progress->value(), 10000);
}

// The disk list on this machine: rows in the natural order of their names, whatever loop
// devices others attached, and every disk but ours (the fence lets no other open) says why it
// shows nothing, without another disk's volumes.
TEST_F(MainFlowLoop, RowsComeInNaturalOrderAndUnopenableDisksSayWhy) {
    zeltest::LoopDisk first(zeltest::LoopDisk::Options{.bytes = 1u << 20});
    zeltest::LoopDisk second(zeltest::LoopDisk::Options{.bytes = 1u << 20});
    ASSERT_TRUE(first.Error().empty()) << first.Error();
    ASSERT_TRUE(second.Error().empty()) << second.Error();
    fence = std::make_unique<CountingFence>(first.WidePath(), logs.Path());
    guard = std::make_unique<sys::ScopedPlatform>(*fence);
    CZelDiskDlg list;
    ASSERT_TRUE(list.Create());
    auto* tree = list.findChild<QTreeWidget*>();
    ASSERT_TRUE(tree);
    std::vector<std::string> names;
    bool sawFirst = false, sawSecond = false;
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
        for (int c = 0; c < tree->topLevelItem(g)->childCount(); ++c) {
            QTreeWidgetItem* row = tree->topLevelItem(g)->child(c);
            const std::string location = row->text(2).toStdString();
            const std::string node = location.substr(0, location.find_first_of(" ,"));
            ASSERT_EQ(node.rfind("/dev/", 0), 0u) << "a row without its node: " << location;
            names.push_back(node.substr(5));
            if (node == first.Path()) {
                sawFirst = true;
                EXPECT_EQ(row->text(5), QStringLiteral("1 MB"));
                EXPECT_EQ(location, first.Path() + " (" + first.Image() + ")");
            } else {
                sawSecond |= node == second.Path();
                EXPECT_EQ(row->text(1), QStringLiteral("no access")) << location;
                EXPECT_EQ(row->text(4), QString()) << location;
            }
        }
    }
    EXPECT_TRUE(sawFirst);
    EXPECT_TRUE(sawSecond);
    // Within the loop devices' group the numbers rise by value.
    std::vector<int> loops;
    for (const std::string& n : names)
        if (n.rfind("loop", 0) == 0)
            loops.push_back(std::stoi(n.substr(4)));
    EXPECT_TRUE(std::is_sorted(loops.begin(), loops.end()));
    // An unopenable disk shows no volumes when chosen, not another disk's.
    for (int g = 0; g < tree->topLevelItemCount(); ++g)
        for (int c = 0; c < tree->topLevelItem(g)->childCount(); ++c)
            if (tree->topLevelItem(g)->child(c)->text(1) == QStringLiteral("no access")) {
                tree->setCurrentItem(tree->topLevelItem(g)->child(c));
                EXPECT_EQ(list.Item<QLineEdit>(IDC_VOLUMES)->text(), QString());
                EXPECT_EQ(list.Item<QLineEdit>(IDC_MOUNTPOINTS)->text(), QString())
                    << tree->topLevelItem(g)->child(c)->text(2).toStdString();
            }
}

}  // namespace
