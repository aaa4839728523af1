// The erase flow of the main window on simulated machines: choosing a disk and its summary,
// the refusals of Start, whole runs with their log, progress and completion, the abort, the
// custom options across runs, the schemes of repeated Starts, the disk held exclusively
// during a run, and closing the window while a worker runs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "app/resource.h"
#include "case_name.h"
#include "engine/custom_scheme.h"
#include "engine/dsx_scheme.h"
#include "engine/gutmann_scheme.h"
#include "engine/standard_schemes.h"
#include "loop_disk.h"
#include "main_flow_support.h"
#include "report/report_signing.h"
#include "sim/sim_machine.h"
#include "sim_sanitize_clock.h"
#include "sys/error.h"
#include "sys/forwarding_platform.h"
#include "sys/platform.h"
#include "sys/qt/scripted_responder.h"
#include "sys/utf.h"
#include "temp_dir.h"

namespace {

using mainflow::ModalScript;
using mainflow::PlainLog;
using mainflow::ReadAll;
using mainflow::WaitForEnd;
using sys::qt::ScopedResponder;

constexpr char16_t kNoDrive[] = u"Please select a drive for erasure first.";
constexpr char16_t kWindowsDrive[] =
    u"Drive cannot be erased if it contains an active Windows installation.";
constexpr char16_t kAbortQuestion[] = u"Bitte OK klicken um Löschvorgang zu unterbrechen";
constexpr char16_t kInUse[] =
    u"The drive is in use: a file system on it is mounted, it is used as swap, or another "
    u"program holds it. Unmount it and try again.";
// The Windows directory lies on D:, so the log does too, and the messages must say so.
constexpr char16_t kDoneCompleted[] = u"Drive erasure done.\nSee D:\\ZelWipe.txt for details";
constexpr char16_t kDoneAborted[] =
    u"Drive erasure aborted. The drive is only partly erased.\nSee D:\\ZelWipe.txt for information";

enum Position { kCustom = 0, kDod = 1, kVsitr = 2, kSchneier = 3, kGutmann = 4, kDsx = 5 };

// A simulated machine with the Windows directory on D: (its root a folder of the test), the
// main window on it, scripted message boxes and modal dialogs.
class MainFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        machine.WindowsDirectory(u"D:\\WINNT").WindowsDriveRoot(root.Path());
        responder->OnBox([this](const sys::qt::ScriptedResponder::Box&) { OnBox(); });
    }
    void TearDown() override {
        if (dlg)
            WaitForEnd(*dlg);  // a test that failed half way still lets its worker finish
        dlg.reset();
    }

    CMainDlg& Window() {
        if (!dlg) {
            dlg = MakeWindow();
            EXPECT_TRUE(dlg->Create());
            dlg->show();
        }
        return *dlg;
    }
    virtual std::unique_ptr<CMainDlg> MakeWindow() { return std::make_unique<CMainDlg>(); }

    /// Chooses the disk at `path` through "Select Disk...".
    void Choose(const QString& path) {
        script.disk = path;
        Window().m_btnSelectDisk->click();
        script.disk.clear();
    }
    void SetMethod(int position) {
        Window().m_cmbEraseMethod->setCurrentIndex(position);
        Window().OnCbnSelchangeEraseMethod();
    }
    /// Start, answering the question with Yes.
    void StartRun() {
        responder->Answer(sys::IDYES);
        Window().m_btnStart->click();
    }
    /// Start, then the whole run until its end has been handled.
    void RunToEnd() {
        StartRun();
        ASSERT_TRUE(WaitForEnd(Window())) << "the run did not end in time";
    }

    // What each box found when it came up.
    virtual void OnBox() {}

    std::string Log() const { return ReadAll(root.Path() / "ZelWipe.txt"); }
    bool LogExists() const { return std::filesystem::exists(root.Path() / "ZelWipe.txt"); }
    std::vector<std::u16string> Texts() { return responder->Texts(); }
    /// What the boxes said, without the questions before each erasure.
    std::vector<std::u16string> Said() {
        std::vector<std::u16string> said;
        for (const auto& box : responder->Boxes())
            if ((box.type & 0x0F) != sys::MB_YESNO)
                said.push_back(box.text);
        return said;
    }
    /// The questions before each erasure.
    std::vector<std::u16string> Questions() {
        std::vector<std::u16string> asked;
        for (const auto& box : responder->Boxes())
            if ((box.type & 0x0F) == sys::MB_YESNO)
                asked.push_back(box.text);
        return asked;
    }

    bool Idle() {
        CMainDlg& w = Window();
        return w.m_btnSelectDisk->isEnabled() && w.m_btnExit->isEnabled() &&
               w.m_cmbEraseMethod->isEnabled() &&
               w.m_btnSettings->isEnabled() == (w.m_cmbEraseMethod->currentIndex() == 0) &&
               w.m_btnStart->text() == QStringLiteral("Start") && w.m_btnStart->isEnabled();
    }
    bool Running() {
        CMainDlg& w = Window();
        return !w.m_btnSelectDisk->isEnabled() && !w.m_btnExit->isEnabled() &&
               !w.m_cmbEraseMethod->isEnabled() && !w.m_btnSettings->isEnabled() &&
               w.m_btnStart->text() == QStringLiteral("Abbruch") && w.m_btnStart->isEnabled() &&
               w.GetDlgItem(ID_HELP)->isEnabled();
    }

    // Destroyed in reverse: the window (and the Drive it holds) before the machine.
    zeltest::TempDir root;
    sim::SimMachine machine;
    sys::ScopedPlatform guard{machine};
    ScopedResponder responder;
    ModalScript script;
    std::unique_ptr<CMainDlg> dlg;
};

// --- choosing a disk -------------------------------------------------------------------------

struct SummaryCase {
    const char* name;
    std::function<void(sim::SimMachine&)> build;  // one disk, /dev/simsda
    const char16_t* summary;
    const char16_t* sectors;
};

using zeltest::PrintTo;  // table rows print as their names

sim::DescriptorSpec SerialOnly(const char* serial) {
    sim::DescriptorSpec spec;
    spec.serial = serial;
    return spec;
}

// 20 GiB: 20,480 MiB, not the 20,473 MiB of its 2610 whole cylinders of 16065 sectors.
constexpr std::uint64_t kTwentyGiB = 41943040;

const SummaryCase kSummaryCases[] = {
    {.name = "AtaWithEmptySerialKeepsTheParentheses",
     .build =
         [](sim::SimMachine& m) {
             m.AddDisk(u"/dev/simsda")
                 .Sectors(kTwentyGiB)
                 .Identify(
                     sim::IdentifyData().Model("WDC WD800JB-00JJC0").Lba28Sectors(kTwentyGiB));
         },
     .summary = u"/dev/simsda\nWDC WD800JB-00JJC0\t(Serial: )\t20,480 MB",
     .sectors = u"41,943,040 Sectors"},
    {.name = "AtaWithSerial",
     .build =
         [](sim::SimMachine& m) {
             m.AddDisk(u"/dev/simsda")
                 .Sectors(kTwentyGiB)
                 .Identify(sim::IdentifyData()
                               .Model("ST3200822A")
                               .Serial("3LJ0ABCD")
                               .Lba28Sectors(kTwentyGiB));
         },
     .summary = u"/dev/simsda\nST3200822A\t(Serial: 3LJ0ABCD)\t20,480 MB",
     .sectors = u"41,943,040 Sectors"},
    {.name = "ScsiWithEmptyVendorBeginsWithTheBlankAndHasNoSerial",
     .build =
         [](sim::SimMachine& m) {
             m.AddDisk(u"/dev/simsda")
                 .Sectors(kTwentyGiB)
                 .Inquiry(sim::InquiryData().Product("Virtual Disk"));
         },
     .summary = u"/dev/simsda\n Virtual Disk\t20,480 MB",
     .sectors = u"41,943,040 Sectors"},
    {.name = "ScsiWithSerial",
     .build =
         [](sim::SimMachine& m) {
             m.AddDisk(u"/dev/simsda")
                 .Sectors(kTwentyGiB)
                 .Inquiry(sim::InquiryData().Vendor("SEAGATE").Product("ST336754LW"))
                 .Descriptor(SerialOnly("3KQ0XYZ"));
         },
     .summary = u"/dev/simsda\nSEAGATE ST336754LW\t(Serial: 3KQ0XYZ)\t20,480 MB",
     .sectors = u"41,943,040 Sectors"},
    {.name = "SmallerThanOneMegabyteShowsZero",
     .build =
         [](sim::SimMachine& m) {
             m.AddDisk(u"/dev/simsda")
                 .Sectors(1500)
                 .Inquiry(sim::InquiryData().Vendor("USB").Product("Stick"));
         },
     .summary = u"/dev/simsda\nUSB Stick\t0 MB",
     .sectors = u"1,500 Sectors"},
    {.name = "WindowsDiskEndsWithTheBootNote",
     .build =
         [](sim::SimMachine& m) {
             m.AddDisk(u"/dev/simsda")
                 .Sectors(kTwentyGiB)
                 .Inquiry(sim::InquiryData().Vendor("ATA").Product("SYSTEM"));
             m.AddVolume().Extent(0).Path(u"D:\\");
         },
     .summary = u"/dev/simsda\nATA SYSTEM\t20,480 MB\n\n\n"
                u"Drive contains the Windows boot partition - Windows is D:\\WINNT.",
     .sectors = u"41,943,040 Sectors"},
    // Sizes from the sector count, not from whole cylinders.
    {.name = "FourMebibytesAreFourMegabytes",
     .build = [](sim::SimMachine& m) { m.AddDisk(u"/dev/simsda").Sectors(8192); },
     .summary = u"/dev/simsda\n \t4 MB",
     .sectors = u"8,192 Sectors"},
    {.name = "EightMebibytesAreEightMegabytes",
     .build = [](sim::SimMachine& m) { m.AddDisk(u"/dev/simsda").Sectors(16384); },
     .summary = u"/dev/simsda\n \t8 MB",
     .sectors = u"16,384 Sectors"},
    {.name = "TwoGibibytes",
     .build = [](sim::SimMachine& m) { m.AddDisk(u"/dev/simsda").Sectors(4194304); },
     .summary = u"/dev/simsda\n \t2,048 MB",
     .sectors = u"4,194,304 Sectors"},
    {.name = "FourTerabytes",
     .build = [](sim::SimMachine& m) { m.AddDisk(u"/dev/simsda").Sectors(7814037168); },
     .summary = u"/dev/simsda\n \t3,815,447 MB",
     .sectors = u"7,814,037,168 Sectors"},
    {.name = "FourKibibyteSectors",
     .build = [](sim::SimMachine& m) { m.AddDisk(u"/dev/simsda").Sectors(1024, 4096); },
     .summary = u"/dev/simsda\n \t4 MB",
     .sectors = u"1,024 Sectors"},
    {.name = "LoopDeviceNamesItsBackingFile",
     .build =
         [](sim::SimMachine& m) {
             m.AddDisk(u"/dev/simsda")
                 .Sectors(8192)
                 .Inquiry(sim::InquiryData().Vendor("Linux").Product("Loop device"))
                 .LocationInformation(u"/srv/images/disk.img");
         },
     .summary = u"/dev/simsda (/srv/images/disk.img)\nLinux Loop device\t4 MB",
     .sectors = u"8,192 Sectors"},
    // A disk that could not be opened has no device number: it must not show disk 0's
    // volumes and is not the system's disk.
    {.name = "UnopenableDiskSaysWhyAndBorrowsNoVolumes",
     .build =
         [](sim::SimMachine& m) {
             m.AddDisk(u"/dev/simsdz").Sectors(8192);  // disk 0, holds the system
             m.AddVolume().Extent(0).Path(u"D:\\");
             m.AddDisk(u"/dev/simsda").Sectors(8192).OpenFails(sys::ERROR_ACCESS_DENIED);
         },
     .summary = u"/dev/simsda\nDrive cannot be opened (no access).",
     .sectors = u"0 Sectors"},
    {.name = "DiskInUseAtTheListing",
     .build =
         [](sim::SimMachine& m) {
             m.AddDisk(u"/dev/simsda").Sectors(8192).OpenFails(sys::ERROR_SHARING_VIOLATION);
         },
     .summary = u"/dev/simsda\nDrive cannot be opened (in use).",
     .sectors = u"0 Sectors"},
    {.name = "RunningSystemWhereThereAreNoDriveLetters",
     .build =
         [](sim::SimMachine& m) {
             m.WindowsDirectory(u"/");
             m.AddDisk(u"/dev/simsda")
                 .Sectors(kTwentyGiB)
                 .Inquiry(sim::InquiryData().Vendor("ATA").Product("SYSTEM"));
             m.AddVolume().Extent(0).Path(u"/");
         },
     .summary = u"/dev/simsda\nATA SYSTEM\t20,480 MB\n\n\n"
                u"Drive holds the running system (mounted at /).",
     .sectors = u"41,943,040 Sectors"},
};

class MainFlowSummary : public MainFlow, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(MainFlowSummary, ShowsTheDiskAndItsSectorCount) {
    GetParam().build(machine);
    Choose(QStringLiteral("/dev/simsda"));
    CMainDlg& w = Window();
    EXPECT_EQ(w.m_stcDriveInfo->text(), QString::fromUtf16(GetParam().summary));
    EXPECT_EQ(w.m_stcStatus->text(), QString::fromUtf16(GetParam().sectors));
    ASSERT_TRUE(w.m_pJob);
    EXPECT_EQ(mainflow::DevicePath(*w.m_pJob->drive), QStringLiteral("/dev/simsda"));
    EXPECT_EQ(responder->Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, MainFlowSummary, ::testing::ValuesIn(kSummaryCases),
                         zeltest::CaseName());

TEST_F(MainFlow, ChoosingMakesTheJobOnceAndKeepsOnlyTheChosenDiskOpen) {
    sim::SimDisk a = machine.AddDisk(u"/dev/simsda").Sectors(300);
    sim::SimDisk b = machine.AddDisk(u"/dev/simsdb").Sectors(600);
    CMainDlg& w = Window();
    w.m_progress->setValue(1234);

    Choose(QStringLiteral("/dev/simsda"));
    ASSERT_TRUE(w.m_pJob);
    EraseJob* job = w.m_pJob;
    EXPECT_EQ(job->window, w.GetSafeHwnd());
    EXPECT_EQ(job->scheme, nullptr);
    EXPECT_EQ(job->running, 0);
    EXPECT_EQ(job->stop.load(), 1);  // a job that never ran counts as stopped
    EXPECT_EQ(w.m_progress->value(), 0);
    EXPECT_EQ(a.OpenHandles(), 1);
    EXPECT_EQ(b.OpenHandles(), 0);  // the unchosen disk was let go with the dialog

    // A disk chosen again: the same job on the new drive, the earlier Drive closed.
    w.OnBnClickedSettings();
    ASSERT_EQ(w.m_bCustomPending, sys::FALSE);
    Choose(QStringLiteral("/dev/simsdb"));
    EXPECT_EQ(w.m_pJob, job);
    EXPECT_EQ(mainflow::DevicePath(*job->drive), QStringLiteral("/dev/simsdb"));
    EXPECT_EQ(w.m_stcStatus->text(), QStringLiteral("600 Sectors"));
    EXPECT_EQ(w.m_bCustomPending, sys::TRUE);
    EXPECT_EQ(a.OpenHandles(), 0);
    EXPECT_EQ(b.OpenHandles(), 1);
}

TEST_F(MainFlow, CancelInTheSelectionChangesNothing) {
    sim::SimDisk a = machine.AddDisk(u"/dev/simsda").Sectors(300);
    sim::SimDisk b = machine.AddDisk(u"/dev/simsdb").Sectors(600);
    CMainDlg& w = Window();
    Choose(QStringLiteral("/dev/simsda"));
    w.OnBnClickedSettings();  // pending cleared: Cancel must not set it again
    EraseJob* job = w.m_pJob;
    Drive* drive = job->drive;
    const QString summary = w.m_stcDriveInfo->text();
    const QString status = w.m_stcStatus->text();
    w.m_progress->setValue(777);

    Choose(QString());  // cancelled
    EXPECT_EQ(script.diskDialogs, 2);
    EXPECT_EQ(w.m_pJob, job);
    EXPECT_EQ(job->drive, drive);
    EXPECT_EQ(w.m_stcDriveInfo->text(), summary);
    EXPECT_EQ(w.m_stcStatus->text(), status);
    EXPECT_EQ(w.m_bCustomPending, sys::FALSE);
    EXPECT_EQ(w.m_progress->value(), 777);
    EXPECT_EQ(a.OpenHandles(), 1);
    EXPECT_EQ(b.OpenHandles(), 0);

    // Cancel before any choice leaves the window without a job.
    dlg.reset();
    Choose(QString());
    EXPECT_EQ(Window().m_pJob, nullptr);
    EXPECT_EQ(Window().m_stcDriveInfo->text(), QStringLiteral(" "));
}

// --- refusals --------------------------------------------------------------------------------

TEST_F(MainFlow, StartWithoutADiskOnlyTellsToChooseOne) {
    machine.AddDisk(u"/dev/simsda");
    Window().m_btnStart->click();
    EXPECT_EQ(Texts(), std::vector<std::u16string>{kNoDrive});
    EXPECT_EQ(responder->Boxes()[0].type, sys::MB_OK | sys::MB_ICONEXCLAMATION);
    EXPECT_EQ(responder->Boxes()[0].caption, u"ZEL Quillane");
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Window().m_pJob, nullptr);
    EXPECT_EQ(machine.OpenHandleCount(), 0);
}

TEST_F(MainFlow, WindowsDiskIsRefusedAndTheWindowStaysIdle) {
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsda").Sectors(300);
    machine.AddVolume().Extent(0).Path(u"D:\\");
    Choose(QStringLiteral("/dev/simsda"));
    SetMethod(kVsitr);
    Window().m_btnStart->click();
    EXPECT_EQ(Texts(), std::vector<std::u16string>{kWindowsDrive});
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Window().m_pJob->running, 0);
    EXPECT_EQ(Window().m_pJob->stop.load(), 1);
    EXPECT_EQ(Window().m_pJob->scheme, nullptr);
    EXPECT_EQ(disk.ExclusiveHandles(), 0);
    EXPECT_EQ(disk.WriteCount(), 0u);
    EXPECT_FALSE(LogExists());
}

TEST_F(MainFlow, DiskInUseIsRefusedWithoutChangingAnythingAndCanBeErasedOnceFree) {
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsdb").Sectors(64).InUse();
    Choose(QStringLiteral("/dev/simsdb"));
    SetMethod(kVsitr);
    CMainDlg& w = Window();
    responder->Answer(sys::IDYES);
    w.m_btnStart->click();
    EXPECT_EQ(Said(), std::vector<std::u16string>{kInUse});
    EXPECT_TRUE(Idle());
    EXPECT_EQ(w.m_pJob->running, 0);
    EXPECT_EQ(w.m_pJob->stop.load(), 1);
    EXPECT_EQ(w.m_pJob->scheme, nullptr);
    EXPECT_EQ(w.m_progress->value(), 0);
    EXPECT_EQ(w.m_stcStatus->text(), QStringLiteral("64 Sectors"));
    EXPECT_EQ(disk.WriteCount(), 0u);
    EXPECT_EQ(disk.ExclusiveHandles(), 0);
    EXPECT_FALSE(LogExists());

    // Unmounted, the same choice erases.
    disk.InUse(false);
    responder->Clear();
    RunToEnd();
    EXPECT_EQ(Said(), std::vector<std::u16string>{kDoneCompleted});
    EXPECT_EQ(disk.WriteCount(), 64u * 7);
}

TEST_F(MainFlow, OtherOpenFailuresOfTheHoldAreRefusedWithTheirCode) {
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsdb").Sectors(64);
    Choose(QStringLiteral("/dev/simsdb"));
    SetMethod(kDod);
    // After the choice: only the hold fails. Without rights the message says so; other
    // failures name their code.
    disk.OpenFails(sys::ERROR_ACCESS_DENIED);
    StartRun();
    disk.OpenFails(sys::ERROR_IO_DEVICE);
    StartRun();
    EXPECT_EQ(Said(), (std::vector<std::u16string>{
                          u"The drive cannot be opened for erasure: erasing a disk needs "
                          u"administrator rights.",
                          u"The drive cannot be opened for erasure (system error 1117)."}));
    EXPECT_TRUE(Idle());
    EXPECT_EQ(disk.WriteCount(), 0u);
    EXPECT_FALSE(LogExists());
}

// A disk that cannot be erased as it is: write-protected, or without a sector count (a
// refused READ CAPACITY), is refused once held, and the hold is given back.
struct HeldRefusalCase {
    const char* name;
    void (*setup)(sim::SimDisk&);
    const char16_t* text;
};

const HeldRefusalCase kHeldRefusals[] = {
    {.name = "WriteProtected",
     .setup = [](sim::SimDisk& d) { d.ReadOnly(); },
     .text = u"The drive is write-protected (read-only): nothing on it can be erased."},
    {.name = "ReadCapacityRefused",
     .setup = [](sim::SimDisk& d) { d.ReadCapacity10Fails(0, sim::ScsiOutcome::CheckCondition); },
     .text = u"The drive did not report its sector count (system error 1117)."},
};

class MainFlowHeldRefusal : public MainFlow,
                            public ::testing::WithParamInterface<HeldRefusalCase> {};

TEST_P(MainFlowHeldRefusal, IsRefusedAndNothingIsWritten) {
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsdb").Sectors(64);
    Choose(QStringLiteral("/dev/simsdb"));
    GetParam().setup(disk);
    SetMethod(kDod);
    StartRun();
    EXPECT_EQ(Said(), std::vector<std::u16string>{GetParam().text});
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Window().m_pJob->running, 0);
    EXPECT_EQ(disk.WriteCount(), 0u);
    EXPECT_EQ(disk.ExclusiveHandles(), 0);
    EXPECT_FALSE(LogExists());
}

INSTANTIATE_TEST_SUITE_P(Cases, MainFlowHeldRefusal, ::testing::ValuesIn(kHeldRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainFlow, ADriveThatStopsRespondingEndsTheRunAsFailed) {
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsdb").Sectors(64);
    for (std::uint64_t s = 30; s < 64; ++s)
        disk.FailWrite(s, sys::ERROR_DEVICE_NOT_CONNECTED);
    Choose(QStringLiteral("/dev/simsdb"));
    SetMethod(kDod);
    RunToEnd();
    EXPECT_EQ(Said(), std::vector<std::u16string>{
                          u"Drive erasure failed: the drive stopped responding (system error "
                          u"1167).\nSee D:\\ZelWipe.txt for details"});
    EXPECT_TRUE(Idle());
    EXPECT_EQ(disk.WriteCount(), 30u);
    const std::string log = Log();
    EXPECT_EQ(log.substr(log.find("Write error")),
              "Write error\tSector 30\t(1167)\r\n"
              "Erasure failed at Secctor 30, Pass 1: the drive stopped responding\r\n");
}

// --- whole runs ------------------------------------------------------------------------------

// Remembers, at each box, what the window and the disk looked like.
class MainFlowRun : public MainFlow {
  protected:
    struct AtBox {
        bool logClosed = false;
        int exclusive = -1;
        QString caption;
        bool selectEnabled = true;
    };
    void OnBox() override {
        AtBox at;
        at.logClosed = dlg && dlg->m_pJob && !dlg->m_pJob->logFile.IsOpen();
        at.exclusive = machine.Disk(0).ExclusiveHandles();
        at.caption = dlg ? dlg->m_btnStart->text() : QString();
        at.selectEnabled = dlg && dlg->m_btnSelectDisk->isEnabled();
        atBox.push_back(at);
    }
    std::vector<AtBox> atBox;
};

TEST_F(MainFlowRun, VsitrRunWritesEverySectorLogsAndReturnsToIdle) {
    constexpr std::uint64_t kSectors = 600;
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsdb").Sectors(kSectors);
    for (std::uint64_t s = 0; s < kSectors; s += 97)
        disk.Fill(s, std::vector<sys::BYTE>(512, 0x11));  // old content, to be overwritten
    Choose(QStringLiteral("/dev/simsdb"));
    SetMethod(kVsitr);
    CMainDlg& w = Window();

    StartRun();
    EXPECT_TRUE(Running());
    EXPECT_EQ(disk.ExclusiveHandles(), 1);  // held from Start on
    EXPECT_EQ(w.m_pJob->running, 1);
    EXPECT_EQ(w.m_pJob->passCount, 7u);
    ASSERT_TRUE(WaitForEnd(w));

    for (std::uint64_t s = 0; s < kSectors; ++s)
        ASSERT_EQ(disk.SectorBytes(s), std::vector<sys::BYTE>(512, 0xAA)) << "sector " << s;
    EXPECT_EQ(disk.WriteCount(), kSectors * 7);
    EXPECT_EQ(Log(), PlainLog("/dev/simsdb", 7));

    EXPECT_EQ(w.m_stcStatus->text(), QStringLiteral("600 Sectors delected, 7 Passes"));
    EXPECT_EQ(w.m_progress->value(), 10000);  // full at the end, not 7 x 1428
    ASSERT_EQ(Said(), std::vector<std::u16string>{kDoneCompleted});
    ASSERT_EQ(responder->Count(), 2u);  // the question, then the message
    EXPECT_EQ(responder->Boxes()[1].type, sys::MB_OK | sys::MB_ICONEXCLAMATION);
    // When the question came up nothing was held yet; when the message came up the log was
    // closed and the disk free, the window not yet idle.
    ASSERT_EQ(atBox.size(), 2u);
    EXPECT_EQ(atBox[0].exclusive, 0);
    EXPECT_EQ(atBox[0].caption, QStringLiteral("Start"));
    EXPECT_TRUE(atBox[0].selectEnabled);
    EXPECT_TRUE(atBox[1].logClosed);
    EXPECT_EQ(atBox[1].exclusive, 0);
    EXPECT_EQ(atBox[1].caption, QStringLiteral("Abbruch"));
    EXPECT_FALSE(atBox[1].selectEnabled);

    EXPECT_TRUE(Idle());
    EXPECT_FALSE(w.m_btnSettings->isEnabled());  // position 2 is selected
    EXPECT_EQ(w.m_pJob->running, 0);
    EXPECT_EQ(w.m_pJob->stop.load(), 1);
    EXPECT_EQ(w.m_bCustomPending, sys::TRUE);
    EXPECT_NE(w.m_pJob->scheme, nullptr);  // kept until the next Start
    EXPECT_EQ(disk.OpenHandles(), 1);
}

TEST_F(MainFlowRun, GutmannOnATinyDiskEndsWithAFullBar) {
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsdb").Sectors(8);
    Choose(QStringLiteral("/dev/simsdb"));
    SetMethod(kGutmann);
    RunToEnd();
    CMainDlg& w = Window();
    EXPECT_EQ(w.m_progress->value(), 10000);
    EXPECT_EQ(w.m_stcStatus->text(), QStringLiteral("8 Sectors delected, 35 Passes"));
    EXPECT_EQ(disk.WriteCount(), 8u * 35);
    EXPECT_EQ(Log(), PlainLog("/dev/simsdb", 35));
    EXPECT_EQ(Said(), std::vector<std::u16string>{kDoneCompleted});
}

TEST_F(MainFlowRun, WriteFaultIsLoggedAndTheRunCompletes) {
    sim::SimDisk disk =
        machine.AddDisk(u"/dev/simsdb").Sectors(64).FailWrite(3, sys::ERROR_IO_DEVICE);
    Choose(QStringLiteral("/dev/simsdb"));
    SetMethod(kDod);
    RunToEnd();
    const std::string fault = "Write error\tSector 3\t(1117)\r\n";
    const std::string pass = "=================\r\nStart Pass ";
    EXPECT_EQ(Log(), "ZEL Quillane\r\n=================\r\n\r\nErasing /dev/simsdb\r\n\r\n" + pass +
                         "1\r\n\r\n" + fault + pass + "2\r\n\r\n" + fault + pass + "3\r\n\r\n" +
                         fault + "Deletion finished\r\n");
    // A completed run with failed sectors says so, with their number.
    EXPECT_EQ(Said(), std::vector<std::u16string>{
                          u"Drive erasure done, with errors: 3 sectors could not be written or "
                          u"verified.\nSee D:\\ZelWipe.txt for details"});
    EXPECT_EQ(disk.WriteCount(), 63u * 3);
    EXPECT_TRUE(Idle());
}

TEST_F(MainFlowRun, AbortThroughAbbruchLogsTheNextSectorAndPass) {
    constexpr std::uint64_t kSectors = 4000;
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsdb").Sectors(kSectors);
    Choose(QStringLiteral("/dev/simsdb"));
    SetMethod(kVsitr);
    CMainDlg& w = Window();
    StartRun();
    // Into the run, as far as the first progress report.
    ASSERT_TRUE(mainflow::PumpUntil(
        [&] { return w.m_stcStatus->text().contains(QStringLiteral(" von ")); }));

    responder->Answer({sys::IDCANCEL, sys::IDOK});
    w.m_btnStart->click();  // asked, and Cancel changes nothing
    EXPECT_EQ(w.m_pJob->stop.load(), 0);
    EXPECT_TRUE(Running());
    w.m_btnStart->click();  // asked again, OK
    EXPECT_EQ(w.m_pJob->stop.load(), 1);
    ASSERT_TRUE(WaitForEnd(w));

    ASSERT_EQ(Said(), (std::vector<std::u16string>{kAbortQuestion, kAbortQuestion, kDoneAborted}));
    EXPECT_EQ(responder->Boxes()[1].type, sys::MB_OKCANCEL | sys::MB_ICONEXCLAMATION);
    // The last progress line names where the worker stopped; so must the log, and the disk
    // must have been written exactly up to there.
    const QRegularExpression status(
        QStringLiteral("^([\\d,]+) von 4,000 Sectors deleted\\. Pass (\\d) von 7$"));
    const auto match = status.match(w.m_stcStatus->text());
    ASSERT_TRUE(match.hasMatch()) << w.m_stcStatus->text().toStdString();
    const std::uint64_t sector = match.captured(1).remove(QLatin1Char(',')).toULongLong();
    const unsigned pass = match.captured(2).toUInt();
    ASSERT_GE(pass, 1u);
    EXPECT_LT(pass, 7u);
    EXPECT_EQ(disk.WriteCount(), (pass - 1) * kSectors + sector);
    const std::string record = "Erasure aborted at Secctor " + std::to_string(sector) + ", Pass " +
                               std::to_string(pass) + "\r\n";
    EXPECT_EQ(Log(), PlainLog("/dev/simsdb", pass, record));
    EXPECT_EQ(w.m_progress->value(),
              CMainDlg::ProgressPosition(sector, pass - 1, 7, static_cast<std::int64_t>(kSectors)));
    EXPECT_TRUE(Idle());
    EXPECT_EQ(disk.ExclusiveHandles(), 0);
}

TEST_F(MainFlowRun, TheCustomOptionsOpenAtEveryCustomStartUntilSettingsIsUsed) {
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsdb").Sectors(40);
    Choose(QStringLiteral("/dev/simsdb"));
    CMainDlg& w = Window();
    SetMethod(kCustom);
    std::vector<int> shownPasses;
    int answerPasses = 2;
    script.custom = [&](CZelCustomEraseDlg& options) {
        shownPasses.push_back(options.m_spinPasses->value());
        if (answerPasses) {
            options.m_spinPasses->setValue(answerPasses);
            options.SendCommand(sys::IDOK);
        }  // else left open: Cancel
    };

    RunToEnd();  // opens the options (pending since the choice); OK with 2 passes
    EXPECT_EQ(script.customDialogs, 1);
    ASSERT_NE(w.m_pCustomScheme, nullptr);
    CustomScheme* custom = w.m_pCustomScheme;
    EXPECT_EQ(w.m_pJob->scheme, custom);
    EXPECT_EQ(w.m_pJob->passCount, 2u);
    EXPECT_EQ(disk.WriteCount(), 40u * 2);
    EXPECT_EQ(w.m_bCustomPending, sys::TRUE);  // the end of the run sets it again

    answerPasses = 0;
    w.m_btnStart->click();  // opens again; Cancel there ends the Start, nothing asked
    EXPECT_EQ(script.customDialogs, 2);
    EXPECT_EQ(shownPasses, (std::vector<int>{1, 2}));
    EXPECT_EQ(w.m_pCustomScheme, custom);
    EXPECT_EQ(custom->GetPassCount(), 2u);
    EXPECT_EQ(w.m_bCustomPending, sys::TRUE);
    EXPECT_EQ(disk.WriteCount(), 40u * 2);
    EXPECT_TRUE(Idle());

    w.m_btnSettings->click();  // the options confirmed (Settings stores even after Cancel)
    EXPECT_EQ(script.customDialogs, 3);
    RunToEnd();
    EXPECT_EQ(script.customDialogs, 3);  // not asked again
    EXPECT_EQ(disk.WriteCount(), 40u * 4);
    EXPECT_EQ(Said().size(), 2u);  // the two completion messages, nothing else
    EXPECT_EQ(Questions().size(), 2u);
}

// Counts the built-in schemes the window makes and destroys.
class TrackedScheme : public WipeScheme {
  public:
    explicit TrackedScheme(WipeScheme* inner, int* live) : m_inner(inner), m_live(live) {
        ++*m_live;
    }
    ~TrackedScheme() override { --*m_live; }
    void Fill(std::uint32_t pass, SectorNumber sector, unsigned char* buffer,
              std::uint32_t length) override {
        m_inner->Fill(pass, sector, buffer, length);
    }
    std::uint32_t GetPassCount() override { return m_inner->GetPassCount(); }
    int IsWritePass(std::uint32_t pass) override { return m_inner->IsWritePass(pass); }
    int Verify(std::uint32_t pass, SectorNumber sector, const unsigned char* buffer,
               std::uint32_t length) override {
        return m_inner->Verify(pass, sector, buffer, length);
    }
    std::uint32_t GetReadStep(std::uint32_t pass) override { return m_inner->GetReadStep(pass); }
    int IsDisposable() override { return m_inner->IsDisposable(); }
    WipeScheme* Inner() const { return m_inner.get(); }

  private:
    std::unique_ptr<WipeScheme> m_inner;
    int* m_live;
};

class TrackingMainDlg : public CMainDlg {
  public:
    int made = 0;
    int live = 0;

  protected:
    WipeScheme* NewScheme(int position) override {
        WipeScheme* inner = CMainDlg::NewScheme(position);
        if (!inner)
            return nullptr;
        ++made;
        return new TrackedScheme(inner, &live);
    }
};

class MainFlowSchemes : public MainFlowRun {
  protected:
    std::unique_ptr<CMainDlg> MakeWindow() override { return std::make_unique<TrackingMainDlg>(); }
    TrackingMainDlg& Tracking() { return static_cast<TrackingMainDlg&>(Window()); }
    WipeScheme* Inner() {
        auto* tracked = dynamic_cast<TrackedScheme*>(Window().m_pJob->scheme);
        return tracked ? tracked->Inner() : nullptr;
    }
};

// A read-back that could not be done at all says why, not that 0 sectors failed: the tracked
// schemes cannot be replayed.
TEST_F(MainFlowSchemes, AReadBackThatCannotBeDoneSaysWhy) {
    machine.AddDisk(u"/dev/simsdb").Sectors(16);
    Choose(QStringLiteral("/dev/simsdb"));
    SetMethod(kDod);
    Window().m_cmbVerify->setCurrentIndex(1);  // last pass
    RunToEnd();
    EXPECT_EQ(Said(), std::vector<std::u16string>{
                          u"Drive erasure done, but verification failed: the scheme cannot be "
                          u"replayed to verify pass 3.\nSee D:\\ZelWipe.txt for details"});
}

TEST_F(MainFlowSchemes, EachStartMakesAFreshBuiltInSchemeAndKeepsTheCustomOne) {
    machine.AddDisk(u"/dev/simsdb").Sectors(16);
    Choose(QStringLiteral("/dev/simsdb"));
    TrackingMainDlg& w = Tracking();

    // Every list position makes the scheme of its entry.
    struct Expect {
        int position;
        bool (*is)(WipeScheme*);
        std::uint32_t passes;
    };
    const Expect expected[] = {
        {kDod, [](WipeScheme* s) { return dynamic_cast<DodScheme*>(s) != nullptr; }, 3},
        {kVsitr, [](WipeScheme* s) { return dynamic_cast<VsitrScheme*>(s) != nullptr; }, 7},
        {kSchneier, [](WipeScheme* s) { return dynamic_cast<SchneierScheme*>(s) != nullptr; }, 7},
        {kGutmann, [](WipeScheme* s) { return dynamic_cast<GutmannScheme*>(s) != nullptr; }, 35},
        {kDsx, [](WipeScheme* s) { return dynamic_cast<DsxScheme*>(s) != nullptr; }, 6},
    };
    for (const Expect& e : expected) {
        SetMethod(e.position);
        RunToEnd();
        EXPECT_TRUE(e.is(Inner())) << "position " << e.position;
        EXPECT_EQ(w.m_pJob->passCount, e.passes) << "position " << e.position;
        EXPECT_EQ(w.live, 1) << "the scheme before was not destroyed";
    }
    EXPECT_EQ(w.made, 5);

    // The same position again: yet another new scheme, the old one gone.
    RunToEnd();
    EXPECT_EQ(w.made, 6);
    EXPECT_EQ(w.live, 1);

    // The custom scheme replaces the built-in one, which goes; it is never destroyed itself.
    script.custom = [](CZelCustomEraseDlg& options) { options.SendCommand(sys::IDOK); };
    SetMethod(kCustom);
    RunToEnd();
    CustomScheme* custom = w.m_pCustomScheme;
    EXPECT_EQ(w.m_pJob->scheme, custom);
    EXPECT_EQ(w.live, 0);
    RunToEnd();
    EXPECT_EQ(w.m_pCustomScheme, custom);
    SetMethod(kDod);
    RunToEnd();
    EXPECT_EQ(w.m_pCustomScheme, custom);
    EXPECT_EQ(custom->GetPassCount(), 1u);  // still usable, with its settings
    EXPECT_EQ(w.made, 7);
    EXPECT_EQ(w.live, 1);
    // No DSX verification failed and nothing but completions was said.
    EXPECT_EQ(Log().find("Error"), std::string::npos);
    for (const std::u16string& text : Said())
        EXPECT_EQ(text, kDoneCompleted);
}

// --- the question before an erasure ---------------------------------------------------------

TEST_F(MainFlowRun, StartAsksOnceNamingTheDiskAndNoIsTheDefault) {
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsdb")
                            .Sectors(8192)
                            .Identify(sim::IdentifyData()
                                          .Model("WDC WD800JB-00JJC0")
                                          .Serial("WD-WCAM9A123456")
                                          .Lba28Sectors(8192));
    Choose(QStringLiteral("/dev/simsdb"));
    SetMethod(kVsitr);
    RunToEnd();
    ASSERT_EQ(Questions(), std::vector<std::u16string>{
                               u"Erase every sector of /dev/simsdb?\n\n"
                               u"Model: WDC WD800JB-00JJC0\n"
                               u"Serial: WD-WCAM9A123456\n"
                               u"Capacity: 4 MB\n"
                               u"Erase method: German VSITR Standard (7 Passes)\n"
                               u"Passes: 7\n\n"
                               u"All data on this drive will be lost. This cannot be undone."});
    const auto box = responder->Boxes()[0];
    EXPECT_EQ(box.caption, u"ZEL Quillane");
    // Yes and No, No the default: Enter on a box that comes up does not erase.
    EXPECT_EQ(box.type, sys::MB_YESNO | sys::MB_DEFBUTTON2 | sys::MB_ICONEXCLAMATION);
    EXPECT_EQ(disk.WriteCount(), 8192u * 7);
}

struct AnswerCase {
    const char* name;
    int answer;  // what the question got: only IDYES erases
};

const AnswerCase kNoAnswers[] = {
    {.name = "No", .answer = sys::IDNO},
    {.name = "EscOrCloseBox", .answer = sys::IDCANCEL},
    {.name = "Ok", .answer = sys::IDOK},
};

class MainFlowNo : public MainFlowRun, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(MainFlowNo, WritesNothingKeepsNoHoldMakesNoLogAndStaysIdle) {
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsdb").Sectors(64);
    Choose(QStringLiteral("/dev/simsdb"));
    SetMethod(kDsx);
    CMainDlg& w = Window();
    responder->Answer(GetParam().answer);
    w.m_btnStart->click();
    ASSERT_EQ(Questions().size(), 1u);
    // A disk under 1 MB is shown in bytes, not as "0 MB".
    EXPECT_NE(Questions()[0].find(u"\nCapacity: 32,768 bytes\n"), std::u16string::npos)
        << sys::Utf8FromUtf16(Questions()[0]);
    EXPECT_EQ(Said(), std::vector<std::u16string>{});
    EXPECT_EQ(atBox.at(0).exclusive, 0);  // nothing was held while it asked
    EXPECT_TRUE(Idle());
    EXPECT_EQ(w.m_pJob->running, 0);
    EXPECT_EQ(w.m_pJob->stop.load(), 1);
    EXPECT_EQ(w.m_pJob->scheme, nullptr);
    EXPECT_EQ(disk.WriteCount(), 0u);
    EXPECT_EQ(disk.ReadCount(), 0u);
    EXPECT_EQ(disk.ExclusiveHandles(), 0);
    EXPECT_FALSE(LogExists());
    EXPECT_EQ(w.m_stcStatus->text(), QStringLiteral("64 Sectors"));
    EXPECT_EQ(w.m_progress->value(), 0);
    // Enter after it (the focus may sit on Start) asks again rather than erasing.
    responder->Answer(sys::IDNO);
    w.m_btnStart->click();
    EXPECT_EQ(Questions().size(), 2u);
    EXPECT_EQ(disk.WriteCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, MainFlowNo, ::testing::ValuesIn(kNoAnswers), zeltest::CaseName());

TEST_F(MainFlowRun, SecondStartAfterACompletedRunAsksAgain) {
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsdb").Sectors(64);
    Choose(QStringLiteral("/dev/simsdb"));
    SetMethod(kDod);
    RunToEnd();
    ASSERT_EQ(disk.WriteCount(), 64u * 3);
    // The completion box was dismissed with Enter; another Enter on Start only asks.
    responder->Answer(sys::IDNO);
    Window().m_btnStart->click();
    EXPECT_EQ(Questions().size(), 2u);
    EXPECT_EQ(disk.WriteCount(), 64u * 3);
    EXPECT_TRUE(Idle());
}

TEST_F(MainFlowRun, CancelInTheCustomOptionsAtStartEndsTheStart) {
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsdb").Sectors(64);
    Choose(QStringLiteral("/dev/simsdb"));
    SetMethod(kCustom);
    CMainDlg& w = Window();
    // Settings first, so there are settings that Cancel must keep.
    script.custom = [](CZelCustomEraseDlg& options) {
        options.m_spinPasses->setValue(4);
        options.SendCommand(sys::IDOK);
    };
    w.m_btnSettings->click();
    ASSERT_EQ(w.m_pCustomScheme->GetPassCount(), 4u);
    Choose(QStringLiteral("/dev/simsdb"));  // pending again
    ASSERT_EQ(w.m_bCustomPending, sys::TRUE);
    script.custom = [](CZelCustomEraseDlg& options) {
        options.m_spinPasses->setValue(9);  // changed, then Cancel
    };
    w.m_btnStart->click();
    EXPECT_EQ(script.customDialogs, 2);
    EXPECT_EQ(responder->Count(), 0u);  // not even asked
    EXPECT_EQ(w.m_pCustomScheme->GetPassCount(), 4u);
    EXPECT_EQ(w.m_bCustomPending, sys::TRUE);
    EXPECT_EQ(disk.WriteCount(), 0u);
    EXPECT_EQ(disk.ExclusiveHandles(), 0);
    EXPECT_FALSE(LogExists());
    EXPECT_TRUE(Idle());
    EXPECT_EQ(w.m_pJob->running, 0);

    // OK there goes on to the question, which names the custom passes.
    script.custom = [](CZelCustomEraseDlg& options) { options.SendCommand(sys::IDOK); };
    RunToEnd();
    ASSERT_EQ(Questions().size(), 1u);
    EXPECT_NE(Questions()[0].find(u"Erase method: Custom settings\nPasses: 4\n"),
              std::u16string::npos);
    EXPECT_EQ(disk.WriteCount(), 64u * 4);
}

TEST_F(MainFlow, RunningSystemDiskIsRefusedInItsOwnWordsWhereThereAreNoDriveLetters) {
    machine.WindowsDirectory(u"/");
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsda").Sectors(300);
    machine.AddVolume().Extent(0).Path(u"/");
    Choose(QStringLiteral("/dev/simsda"));
    SetMethod(kDod);
    Window().m_btnStart->click();
    EXPECT_EQ(Texts(), std::vector<std::u16string>{
                           u"This drive holds the running system and cannot be erased."});
    EXPECT_EQ(disk.WriteCount(), 0u);
}

TEST_F(MainFlow, UnopenableDiskIsNotTheSystemDiskAndIsRefusedAtStart) {
    machine.AddDisk(u"/dev/simsdz").Sectors(300);
    machine.AddVolume().Extent(0).Path(u"D:\\");  // the system, on disk 0
    sim::SimDisk locked =
        machine.AddDisk(u"/dev/simsda").Sectors(300).OpenFails(sys::ERROR_ACCESS_DENIED);
    Choose(QStringLiteral("/dev/simsda"));
    SetMethod(kDod);
    StartRun();
    // Asked (it is no system disk), then refused: the disk does not open.
    EXPECT_EQ(Said(), std::vector<std::u16string>{
                          u"The drive cannot be opened for erasure: erasing a disk needs "
                          u"administrator rights."});
    EXPECT_EQ(locked.WriteCount(), 0u);
    EXPECT_FALSE(LogExists());
    EXPECT_TRUE(Idle());
}

// --- the disk of the command line ------------------------------------------------------------

TEST_F(MainFlow, APreselectedDiskIsChosenAsTheDialogWouldChooseItAndNoOtherIsOpened) {
    sim::SimDisk a = machine.AddDisk(u"/dev/simsda").Sectors(300);
    sim::SimDisk b = machine.AddDisk(u"/dev/simsdb").Sectors(600);
    CMainDlg& w = Window();
    EXPECT_TRUE(w.PreselectDisk(QStringLiteral("/dev/simsdb")));
    ASSERT_TRUE(w.m_pJob);
    EXPECT_EQ(mainflow::DevicePath(*w.m_pJob->drive), QStringLiteral("/dev/simsdb"));
    EXPECT_TRUE(w.m_stcDriveInfo->text().startsWith(QStringLiteral("/dev/simsdb\n")));
    EXPECT_EQ(w.m_stcStatus->text(), QStringLiteral("600 Sectors"));
    EXPECT_EQ(a.OpenHandles(), 0);  // never opened
    EXPECT_EQ(b.OpenHandles(), 1);
    EXPECT_EQ(script.diskDialogs, 0);
    EXPECT_EQ(responder->Count(), 0u);
    // Start then asks as for a disk chosen in the dialog.
    SetMethod(kDod);
    responder->Answer(sys::IDNO);
    w.m_btnStart->click();
    EXPECT_EQ(Questions().size(), 1u);
    EXPECT_EQ(b.WriteCount(), 0u);
}

TEST_F(MainFlow, APreselectedPathThatIsNoListedDiskIsRefusedAndChangesNothing) {
    machine.AddDisk(u"/dev/simsda").Sectors(300);
    CMainDlg& w = Window();
    for (const char* path : {"/dev/simsda1", "/dev/nothing", "relative/name"}) {
        responder->Clear();
        EXPECT_FALSE(w.PreselectDisk(QString::fromUtf8(path)));
        ASSERT_EQ(responder->Count(), 1u) << path;
        EXPECT_EQ(responder->Texts()[0],
                  QStringLiteral("%1 is not a disk of this machine. Choose the disk with \"Select "
                                 "Disk...\".")
                      .arg(QString::fromUtf8(path))
                      .toStdU16String());
        EXPECT_EQ(w.m_pJob, nullptr);
    }
    EXPECT_EQ(machine.OpenHandleCount(), 0);
}

// --- the run's figures -----------------------------------------------------------------------

// A window whose clock is the worker's position: one millisecond per sector visited, so a run
// of known length has known figures.
class MeteredMainDlg : public CMainDlg {
  public:
    std::vector<std::pair<std::uint64_t, QString>> seen;  // position and line 1006 at reports

  protected:
    RunMeter::Clock::time_point Now() const override { return m_now; }
    sys::LRESULT WindowProc(sys::UINT message, sys::WPARAM wParam, sys::LPARAM lParam) override {
        if (message == WM_ERASE_PROGRESS) {
            auto* job = reinterpret_cast<EraseJob*>(lParam);
            const std::uint64_t position =
                std::uint64_t{job->pass} * job->drive->GetSectors().QuadPart + job->sector;
            m_now = kStart + std::chrono::milliseconds(position);
            const sys::LRESULT result = CMainDlg::WindowProc(message, wParam, lParam);
            seen.emplace_back(position, m_stcRunFigures->text());
            return result;
        }
        return CMainDlg::WindowProc(message, wParam, lParam);
    }

  private:
    static inline const RunMeter::Clock::time_point kStart{std::chrono::hours(1)};
    RunMeter::Clock::time_point m_now = kStart;
};

class MainFlowFigures : public MainFlowRun {
  protected:
    std::unique_ptr<CMainDlg> MakeWindow() override { return std::make_unique<MeteredMainDlg>(); }
};

TEST_F(MainFlowFigures, SecondLineShowsShareRateElapsedAndTimeLeft) {
    // 3 passes of 4096 sectors of 512 bytes at 1 ms a sector: 0.5 MB/s, 12.288 s in all.
    machine.AddDisk(u"/dev/simsdb").Sectors(4096);
    Choose(QStringLiteral("/dev/simsdb"));
    SetMethod(kDod);
    RunToEnd();
    auto& w = static_cast<MeteredMainDlg&>(Window());
    std::map<std::uint64_t, QString> at(w.seen.begin(), w.seen.end());
    ASSERT_TRUE(at.count(256)) << "no report at sector 256";
    // A quarter of a second in: too little measured for a rate.
    EXPECT_EQ(at[256], QStringLiteral("2.0 %   Elapsed 0:00:00"));
    // Half way (pass 2, sector 2048): 6.144 s taken, as much left.
    ASSERT_TRUE(at.count(4096 + 2048));
    EXPECT_EQ(at[4096 + 2048],
              QStringLiteral("50.0 %   0.5 MB/s   Elapsed 0:00:06   Time left 0:00:07"));
    // The Part's line, digit-grouped, and the end.
    EXPECT_EQ(w.m_stcStatus->text(), QStringLiteral("4,096 Sectors delected, 3 Passes"));
    EXPECT_EQ(w.m_stcRunFigures->text(),
              QStringLiteral("100.0 %   0.5 MB/s   Elapsed 0:00:12   Time left 0:00:00"));
    EXPECT_EQ(w.m_progress->value(), 10000);
}

// --- progress --------------------------------------------------------------------------------

struct BarCase {
    const char* name;
    std::uint64_t sector;
    std::uint32_t pass, passCount;
    std::int64_t sectors;
    int position;
};

const BarCase kBarCases[] = {
    {.name = "HalfOfTheThirdOfSeven",
     .sector = 500,
     .pass = 2,
     .passCount = 7,
     .sectors = 1000,
     .position = 3570},
    {.name = "ThirtyFivePassesEndBelowTheTop",
     .sector = 0,
     .pass = 35,
     .passCount = 35,
     .sectors = 8,
     .position = 9975},
    {.name = "ThreePassesEndAt9999",
     .sector = 0,
     .pass = 3,
     .passCount = 3,
     .sectors = 77,
     .position = 9999},
    {.name = "TruncatedNotRounded",
     .sector = 999,
     .pass = 0,
     .passCount = 1,
     .sectors = 1000,
     .position = 9990},
    {.name = "NoSectorsGivesZero",
     .sector = 0,
     .pass = 3,
     .passCount = 7,
     .sectors = 0,
     .position = 0},
    {.name = "NoPassesGivesZero",
     .sector = 5,
     .pass = 0,
     .passCount = 0,
     .sectors = 10,
     .position = 0},
    {.name = "SectorsBeyond32Bits",
     .sector = std::uint64_t{1} << 32,
     .pass = 0,
     .passCount = 1,
     .sectors = std::int64_t{1} << 33,
     .position = 5000},
    {.name = "ShrunkDiskStaysInRange",
     .sector = 900,
     .pass = 0,
     .passCount = 1,
     .sectors = 300,
     .position = 10000},
};

class ProgressBarPosition : public ::testing::TestWithParam<BarCase> {};

TEST_P(ProgressBarPosition, Formula) {
    const BarCase& c = GetParam();
    EXPECT_EQ(CMainDlg::ProgressPosition(c.sector, c.pass, c.passCount, c.sectors), c.position);
}

INSTANTIATE_TEST_SUITE_P(Table, ProgressBarPosition, ::testing::ValuesIn(kBarCases),
                         zeltest::CaseName());

TEST_F(MainFlow, StatusLinePrintsSectorNumbersBeyond32Bits) {
    machine.AddDisk(u"/dev/simsdb").Sectors(std::uint64_t{1} << 33);
    Choose(QStringLiteral("/dev/simsdb"));
    CMainDlg& w = Window();
    EraseJob* job = w.m_pJob;
    job->passCount = 3;
    job->pass = 1;
    job->sector = 5000000000u;
    EXPECT_EQ(sys::SendMessageW(w.GetSafeHwnd(), WM_ERASE_PROGRESS, 0,
                                reinterpret_cast<sys::LPARAM>(job)),
              0);
    EXPECT_EQ(w.m_stcStatus->text(),
              QStringLiteral("5,000,000,000 von 8,589,934,592 Sectors deleted. Pass 2 von 3"));
    EXPECT_EQ(w.m_progress->value(),
              CMainDlg::ProgressPosition(5000000000u, 1, 3, std::int64_t{1} << 33));
}

// --- progress cadence ------------------------------------------------------------------------

// A disk that takes `bytesPerSecond` for its transfers on a clock of its own: it works on one
// transfer at a time, and the clock moves on as each one is seen to end; the job reads its
// time from it. What is written is dropped, so a disk of 1 GiB costs no memory. Wall-clock
// time plays no part.
class SlowDisk : public sys::ForwardingPlatform {
  public:
    SlowDisk(sys::Platform& machine, std::u16string path, double bytesPerSecond)
        : ForwardingPlatform(machine), m_path(std::move(path)), m_rate(bytesPerSecond) {}

    std::chrono::steady_clock::time_point Now() const {
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(m_now.load()));
    }

    sys::HANDLE CreateFile(sys::LPCWSTR path, sys::DWORD access, sys::DWORD share,
                           sys::DWORD disposition, sys::DWORD attributes) override {
        const sys::HANDLE h =
            ForwardingPlatform::CreateFile(path, access, share, disposition, attributes);
        if (h != sys::INVALID_HANDLE_VALUE && m_path == path) {
            std::lock_guard lock(m_mutex);
            m_disk.push_back(h);
        }
        return h;
    }
    sys::BOOL WriteFile(sys::HANDLE file, sys::LPCVOID buffer, sys::DWORD bytes,
                        sys::DWORD* done) override {
        if (!IsDisk(file))
            return ForwardingPlatform::WriteFile(file, buffer, bytes, done);
        Take(bytes);
        *done = bytes;
        return sys::TRUE;
    }
    sys::BOOL WriteFileOverlapped(sys::HANDLE file, sys::LPCVOID buffer, sys::DWORD bytes,
                                  sys::OVERLAPPED* overlapped) override {
        if (!IsDisk(file))
            return ForwardingPlatform::WriteFileOverlapped(file, buffer, bytes, overlapped);
        overlapped->Internal = sys::ERROR_SUCCESS;
        overlapped->InternalHigh = bytes;
        return sys::TRUE;
    }
    sys::BOOL GetOverlappedResult(sys::HANDLE file, sys::OVERLAPPED* overlapped,
                                  sys::DWORD* transferred, sys::BOOL wait) override {
        if (!IsDisk(file))
            return ForwardingPlatform::GetOverlappedResult(file, overlapped, transferred, wait);
        *transferred = static_cast<sys::DWORD>(overlapped->InternalHigh);
        Take(*transferred);
        return sys::TRUE;
    }

  private:
    bool IsDisk(sys::HANDLE h) {
        std::lock_guard lock(m_mutex);
        return std::find(m_disk.begin(), m_disk.end(), h) != m_disk.end();
    }
    void Take(sys::DWORD bytes) { m_now += static_cast<std::int64_t>(bytes / m_rate * 1e9); }

    std::u16string m_path;
    double m_rate;
    std::atomic<std::int64_t> m_now{0};
    std::mutex m_mutex;
    std::vector<sys::HANDLE> m_disk;
};

// The main window counting its progress reports and noting the disk's clock at each.
class TimedMainDlg : public CMainDlg {
  public:
    std::function<std::chrono::steady_clock::time_point()> clock;
    std::vector<std::chrono::steady_clock::time_point> reports;
    int count = 0;

  protected:
    sys::LRESULT WindowProc(sys::UINT message, sys::WPARAM wParam, sys::LPARAM lParam) override {
        if (message == WM_ERASE_PROGRESS) {
            count += 1;
            if (clock)
                reports.push_back(clock());
        }
        return CMainDlg::WindowProc(message, wParam, lParam);
    }
};

class MainFlowReports : public MainFlow {
  protected:
    std::unique_ptr<CMainDlg> MakeWindow() override { return std::make_unique<TimedMainDlg>(); }
};

// The progress reports ask the disk nothing: its sector count is read when it is chosen and
// at Start (and once by the worker), however many reports a run has.
TEST_F(MainFlowReports, SendNoCommandToTheDisk) {
    constexpr std::uint64_t kSectors = 40000;
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsdb").Sectors(kSectors);
    Choose(QStringLiteral("/dev/simsdb"));
    SetMethod(kVsitr);
    disk.ResetRecords();
    RunToEnd();
    ASSERT_FALSE(Texts().empty());
    EXPECT_EQ(Texts().back(), kDoneCompleted);
    int capacityCommands = 0;
    for (const sim::PassThroughRecord& r : disk.PassThroughs())
        capacityCommands += r.cdb[0] == 0x25 || r.cdb[0] == 0x9E;  // READ CAPACITY (10), (16)
    // Start and the worker ask once each; each may need both commands.
    EXPECT_LE(capacityCommands, 4);
    EXPECT_GE(static_cast<TimedMainDlg&>(Window()).count, 7 * 20)
        << "every pass reports at its twentieths";
}

struct CadenceCase {
    const char* name;
    double bytesPerSecond;
};

const CadenceCase kCadenceCases[] = {
    {"SlowStick", 4e6},  // an old USB stick
    {"Hdd", 150e6},      // a spinning disk
    {"Nvme", 3e9},       // a fast solid-state disk
};

class MainFlowCadence : public MainFlow, public ::testing::WithParamInterface<CadenceCase> {
  protected:
    std::unique_ptr<CMainDlg> MakeWindow() override { return std::make_unique<TimedMainDlg>(); }
};

// A 1 GiB run reports at least once a second on a slow disk and several times a second on a
// fast one, and never floods the window: about twenty points a pass and four reports a second.
TEST_P(MainFlowCadence, ReportsAtLeastOnceASecondAndNotMuchMoreOften) {
    const CadenceCase& c = GetParam();
    constexpr std::uint64_t kSectors = (std::uint64_t{1} << 30) / 512;
    machine.AddDisk(u"/dev/simsdb").Sectors(kSectors);
    SlowDisk slow(machine, u"/dev/simsdb", c.bytesPerSecond);
    sys::ScopedPlatform installed(slow);
    Choose(QStringLiteral("/dev/simsdb"));
    auto& w = static_cast<TimedMainDlg&>(Window());
    ASSERT_TRUE(w.m_pJob);
    w.clock = [&slow] { return slow.Now(); };
    w.m_pJob->clock = w.clock;
    SetMethod(kVsitr);
    RunToEnd();
    ASSERT_FALSE(Texts().empty());
    EXPECT_EQ(Texts().back(), kDoneCompleted);

    const auto end = slow.Now();
    const double seconds = std::chrono::duration<double>(end.time_since_epoch()).count();
    ASSERT_GE(w.reports.size(), 2u);
    double longest = 0;
    auto previous = std::chrono::steady_clock::time_point{};
    for (const auto at : w.reports) {
        longest = std::max(longest, std::chrono::duration<double>(at - previous).count());
        previous = at;
    }
    EXPECT_LE(longest, 1.0) << "seconds between two reports, of " << seconds;
    const double perSecond = static_cast<double>(w.reports.size()) / seconds;
    EXPECT_GE(perSecond, 3.0);
    // 7 passes of 20 points, a report every quarter second and the closing one.
    EXPECT_LE(static_cast<double>(w.reports.size()), 7 * 20 + seconds * 4 + 2);
}

INSTANTIATE_TEST_SUITE_P(Disks, MainFlowCadence, ::testing::ValuesIn(kCadenceCases),
                         zeltest::CaseName());

// --- closing during a run --------------------------------------------------------------------

TEST_F(MainFlow, ClosingTheWindowMidRunLeavesTheWorkerToFinishTheLog) {
    constexpr std::uint64_t kSectors = 4000;
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsdb").Sectors(kSectors);
    Choose(QStringLiteral("/dev/simsdb"));
    SetMethod(kVsitr);
    CMainDlg& w = Window();
    StartRun();
    ASSERT_TRUE(mainflow::PumpUntil(
        [&] { return w.m_stcStatus->text().contains(QStringLiteral(" von ")); }));

    EraseJob* job = w.m_pJob;
    Drive* drive = job->drive;
    const sys::HWND hwnd = w.GetSafeHwnd();
    responder->Answer(sys::IDOK);
    w.close();  // asked, OK: the abort is set and the window goes
    EXPECT_EQ(Said(), std::vector<std::u16string>{kAbortQuestion});
    EXPECT_TRUE(w.IsEnded());
    EXPECT_FALSE(sys::IsWindow(hwnd));
    dlg.reset();  // destroyed while the worker may still run

    // The worker, finding no window, writes the abort record and closes the log itself.
    ASSERT_TRUE(mainflow::PumpUntil([&] {
        return machine.OpenHandleCount() == disk.OpenHandles();
    })) << "the log was never closed";
    const std::string log = Log();
    const std::string tail = "Erasure aborted at Secctor ";
    ASSERT_NE(log.find(tail), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    const std::uint64_t written = disk.WriteCount();
    EXPECT_LT(written, kSectors * 7);
    // The record names the sector after the last one written.
    const std::string expected = "Erasure aborted at Secctor " +
                                 std::to_string(written % kSectors) + ", Pass " +
                                 std::to_string(written / kSectors + 1) + "\r\n";
    EXPECT_EQ(log.substr(log.size() - expected.size()), expected);
    EXPECT_EQ(Said().size(), 1u);  // no completion message to a window that is gone
    // The job and its Drive were left alive for the worker (and go with the process); the
    // Drive still works.
    EXPECT_EQ(job->stop.load(), 1);
    std::vector<unsigned char> sector(512);
    EXPECT_EQ(drive->ReadSector(0, sector.data()), 1);
    EXPECT_EQ(disk.WriteCount(), written);
}

}  // namespace

namespace {

// "Verify after erasing": the read-back of the chosen passes, its own status line, and the
// final message of a disk that does not keep what it is given.
TEST_F(MainFlowRun, VerifyAfterErasingReadsBackAndSaysWhenItFailed) {
    machine.AddDisk(u"/dev/simsdb").Sectors(300).CorruptRead(5).CorruptRead(250);
    Choose(QStringLiteral("/dev/simsdb"));
    SetMethod(kDod);
    CMainDlg& w = Window();
    ASSERT_EQ(w.m_cmbVerify->count(), 3);
    EXPECT_EQ(w.m_cmbVerify->currentIndex(), 0);  // none, unless chosen
    w.m_cmbVerify->setCurrentIndex(2);            // all passes
    RunToEnd();
    EXPECT_EQ(w.m_pJob->verify, VerifyMode::all);
    EXPECT_EQ(w.m_pJob->verification.sectorsChecked, 900u);
    EXPECT_EQ(w.m_pJob->verification.mismatches, 6u);
    const std::string log = Log();
    EXPECT_NE(log.find("Verification error\tSector 5\tPass 1\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Verification error\tSector 250\tPass 3\r\n"), std::string::npos) << log;
    EXPECT_EQ(Said(), std::vector<std::u16string>{
                          u"Drive erasure done, but verification failed: 6 sectors did not read "
                          u"back as written.\nSee D:\\ZelWipe.txt for details"});
    EXPECT_TRUE(w.m_cmbVerify->isEnabled());  // idle again
}

TEST_F(MainFlowRun, ACleanVerifiedRunIsDoneAndTheStatusSaysVerifiedDuringTheReadBack) {
    machine.AddDisk(u"/dev/simsdb").Sectors(2048);
    Choose(QStringLiteral("/dev/simsdb"));
    SetMethod(kVsitr);
    CMainDlg& w = Window();
    w.m_cmbVerify->setCurrentIndex(1);  // last pass
    RunToEnd();
    EXPECT_EQ(w.m_pJob->verification.sectorsChecked, 2048u);
    EXPECT_EQ(Said(), std::vector<std::u16string>{kDoneCompleted});
    EXPECT_EQ(Log(), PlainLog("/dev/simsdb", 7));

    // A report while the last pass is read back, as the worker sends it.
    w.m_pJob->pass = 6;
    w.m_pJob->sector = 2048;
    w.m_pJob->verifyingPass.store(6);
    w.m_pJob->verifySector.store(1024);
    w.OnEraseProgress(0, reinterpret_cast<sys::LPARAM>(w.m_pJob));
    EXPECT_EQ(w.m_stcStatus->text(),
              QStringLiteral("Pass 7 verified: 1,024 of 2,048 sectors read back"));
    w.m_pJob->verifyingPass.store(-1);
}

// With a report folder (the program's own is /var/log/zel-quillane) every run leaves a report
// and a certificate, and the final message names them.
TEST_F(MainFlowRun, EveryRunLeavesAReportThatTheMessageNames) {
    machine.AddDisk(u"/dev/simsdb").Sectors(128);
    Choose(QStringLiteral("/dev/simsdb"));
    SetMethod(kSchneier);
    CMainDlg& w = Window();
    zeltest::TempDir reports;
    w.m_strReportDirectory = (reports.Path() / "zel").string();
    RunToEnd();
    ASSERT_FALSE(w.m_strLastReport.empty());
    EXPECT_TRUE(std::filesystem::exists(w.m_strLastReport));
    EXPECT_TRUE(std::filesystem::exists(w.m_strLastCertificate));
    const std::string json = ReadAll(w.m_strLastReport);
    EXPECT_NE(json.find("\"name\": \"ZEL_Quillane\""), std::string::npos);
    EXPECT_NE(json.find("\"device\": \"/dev/simsdb\""), std::string::npos);
    EXPECT_NE(json.find("\"outcome\": \"completed\""), std::string::npos);
    // The fingerprint is of the log the run wrote, where the machine keeps it.
    EXPECT_NE(json.find("\"sha256\": \"" + report::Sha256Hex(Log()) + "\""), std::string::npos)
        << json;
    ASSERT_EQ(Said().size(), 1u);
    const std::u16string said = Said()[0];
    EXPECT_EQ(said.rfind(kDoneCompleted, 0), 0u);
    EXPECT_NE(said.find(u"\n\nReport: " + sys::Utf16FromUtf8(w.m_strLastReport)),
              std::u16string::npos);
    EXPECT_NE(said.find(u"\nCertificate: "), std::u16string::npos);
}

// What an overwrite cannot reach: a solid-state disk is warned of in the question.
TEST_F(MainFlow, TheQuestionWarnsOfASolidStateDisk) {
    machine.AddDisk(u"/dev/simsda")
        .Sectors(300)
        .Identify(sim::IdentifyData().Model("ZEL SIM SSD").Lba48Sectors(300).Word(217, 0x0001));
    Choose(QStringLiteral("/dev/simsda"));
    SetMethod(kVsitr);
    responder->Answer(sys::IDNO);
    Window().m_btnStart->click();
    const std::vector<std::u16string> asked = Questions();
    ASSERT_EQ(asked.size(), 1u);
    const std::u16string warning =
        u"\n\nWarning: an overwrite is Clear only; use sanitize for Purge.";
    ASSERT_GE(asked[0].size(), warning.size());
    EXPECT_EQ(asked[0].substr(asked[0].size() - warning.size()), warning);
    EXPECT_TRUE(Idle());
}

// A disk whose Host Protected Area hides sectors: the question says how many and that they are
// made addressable for this run; a yes opens the area with a volatile SET MAX ADDRESS and
// erases every native sector, a no sends nothing that changes the disk.
class HiddenArea : public MainFlow {
  protected:
    sim::SimDisk AddDisk() {
        sim::SimDisk disk = machine.AddDisk(u"/dev/simsda")
                                .Sectors(2048)
                                .Identify(sim::IdentifyData()
                                              .Model("ZEL SIM HDD")
                                              .Serial("HPA1")
                                              .Lba48Sectors(2048)
                                              .Word(217, 7200));  // rotating
        disk.HostProtectedArea(1000);
        return disk;
    }
    // The commands that change a max address: SET MAX ADDRESS (EXT), ACCESSIBLE MAX ADDRESS
    // CONFIGURATION, DEVICE CONFIGURATION SET/RESTORE/FREEZE.
    static std::vector<sim::AtaPassThroughRecord> Changes(const sim::SimDisk& disk) {
        std::vector<sim::AtaPassThroughRecord> changes;
        for (const sim::AtaPassThroughRecord& r : disk.AtaPassThroughs()) {
            const sys::BYTE command = r.current[6];
            if (command == 0x37 || command == 0xF9 || command == 0x78 ||
                (command == 0xB1 && r.current[0] != 0xC2))
                changes.push_back(r);
        }
        return changes;
    }
    static constexpr char16_t kWarning[] =
        u"\n\nWarning: 1048 sectors are hidden by a Host Protected Area; they are made "
        u"addressable for this run and erased too.";
};

TEST_F(HiddenArea, AYesOpensTheAreaForTheRunAndErasesEveryNativeSector) {
    sim::SimDisk disk = AddDisk();
    for (std::uint64_t s : {0u, 999u, 1000u, 2047u})
        disk.Fill(s, std::vector<sys::BYTE>(512, 0x11));
    Choose(QStringLiteral("/dev/simsda"));
    SetMethod(kVsitr);
    CMainDlg& w = Window();
    zeltest::TempDir reports;
    w.m_strReportDirectory = reports.Path().string();
    std::size_t changesAtQuestion = 99;
    responder->OnBox([&](const sys::qt::ScriptedResponder::Box& box) {
        if ((box.type & 0x0F) == sys::MB_YESNO)
            changesAtQuestion = Changes(disk).size();
    });
    RunToEnd();

    const std::vector<std::u16string> asked = Questions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].substr(asked[0].size() - std::size(kWarning) + 1), kWarning);
    EXPECT_EQ(changesAtQuestion, 0u);  // nothing changed while it asked

    // Exactly one change: SET MAX ADDRESS EXT to the native max LBA 2047, volatile, right
    // after READ NATIVE MAX ADDRESS EXT.
    const std::vector<sim::AtaPassThroughRecord> changes = Changes(disk);
    ASSERT_EQ(changes.size(), 1u);
    const sim::AtaPassThroughRecord& set = changes[0];
    EXPECT_EQ(set.current[6], 0x37);
    EXPECT_EQ(set.current[1], 0x00);  // count bit 0 clear: volatile
    EXPECT_EQ(set.current[2], 0xFF);  // LBA 2047 = 0x0007FF
    EXPECT_EQ(set.current[3], 0x07);
    EXPECT_EQ(set.current[4], 0x00);
    for (unsigned i : {2u, 3u, 4u})
        EXPECT_EQ(set.previous[i], 0x00) << i;
    const auto all = disk.AtaPassThroughs();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].current[6] == 0x37) {
            ASSERT_GT(i, 0u);
            EXPECT_EQ(all[i - 1].current[6], 0x27);
        }

    // Every native sector, seven times, the last pass 0xAA.
    EXPECT_EQ(disk.WriteCount(), 7u * 2048);
    for (std::uint64_t s : {0u, 999u, 1000u, 2047u})
        EXPECT_EQ(disk.SectorBytes(s), std::vector<sys::BYTE>(512, 0xAA)) << s;
    EXPECT_EQ(w.m_nSectorCount, 2048);
    EXPECT_TRUE(w.m_stcDriveInfo->text().contains(QStringLiteral("1 MB")));
    EXPECT_TRUE(Idle());
    EXPECT_EQ(disk.ExclusiveHandles(), 0);

    // The report keeps what was done.
    const std::string json = ReadAll(w.m_strLastReport);
    EXPECT_NE(json.find("\"sectors\": 2048"), std::string::npos) << json;
    EXPECT_NE(json.find("1048 sectors are hidden by a Host Protected Area; they are made "
                        "addressable for this run and erased too"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("the Host Protected Area was opened for this run with a volatile SET MAX "
                        "ADDRESS; all 2048 native sectors were erased"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"media\": \"rotational\""), std::string::npos) << json;

    // Volatile: the next power cycle brings the area back.
    EXPECT_EQ(disk.AccessibleSectors(), 2048u);
    disk.PowerCycle();
    EXPECT_EQ(disk.AccessibleSectors(), 1000u);
}

TEST_F(HiddenArea, ANoSendsNothingThatChangesTheDiskAndWritesNothing) {
    sim::SimDisk disk = AddDisk();
    Choose(QStringLiteral("/dev/simsda"));
    SetMethod(kDod);
    responder->Answer(sys::IDNO);
    Window().m_btnStart->click();
    ASSERT_EQ(Questions().size(), 1u);
    EXPECT_EQ(Said(), std::vector<std::u16string>{});
    EXPECT_TRUE(Changes(disk).empty());
    EXPECT_EQ(disk.WriteCount(), 0u);
    EXPECT_EQ(disk.ExclusiveHandles(), 0);
    EXPECT_FALSE(LogExists());
    EXPECT_EQ(disk.AccessibleSectors(), 1000u);
    EXPECT_TRUE(Idle());
}

struct HiddenAreaRefusal {
    const char* name;
    std::function<void(sim::SimDisk&)> build;
    bool asked;               // the question came up (the refusal follows the yes)
    bool setMaxSent;          // SET MAX ADDRESS reached the disk
    const char16_t* said;     // the start of what the window said
    std::int64_t shownAfter;  // the sectors the window shows afterwards
};

const HiddenAreaRefusal kHiddenAreaRefusals[] = {
    {.name = "AccessibleMaxAddressWouldMakeItLast",
     .build = [](sim::SimDisk& d) { d.AccessibleMaxAddress(); },
     .asked = false,
     .setMaxSent = false,
     .said = u"1048 sectors are hidden by a Host Protected Area, which an overwrite cannot "
             u"reach, and the area cannot be opened for this run: the drive changes its max "
             u"address only permanently (Accessible Max Address feature); the program does not "
             u"change it. Nothing was written.",
     .shownAfter = 1000},
    {.name = "TheSystemKeepsTheOldSize",
     .build = [](sim::SimDisk& d) { d.HostKeepsSize(); },
     .asked = true,
     .setMaxSent = true,
     .said = u"The drive now reports 2048 sectors, but the system still reaches fewer, so the "
             u"hidden sectors cannot be erased; nothing was written (a power cycle closes the "
             u"area again).",
     .shownAfter = 2048},
    {.name = "TheDriveRefusesSetMax",
     .build = [](sim::SimDisk& d) { d.AtaCommandFails(0x37); },
     .asked = true,
     .setMaxSent = true,
     .said = u"The Host Protected Area cannot be opened: the drive refused to restore its native "
             u"max address (it may be locked by a SET MAX password or frozen); nothing was "
             u"written.",
     .shownAfter = 1000},
};

class HiddenAreaRefused : public HiddenArea,
                          public ::testing::WithParamInterface<HiddenAreaRefusal> {};

TEST_P(HiddenAreaRefused, WritesNothingAndSaysWhy) {
    const HiddenAreaRefusal& c = GetParam();
    sim::SimDisk disk = AddDisk();
    c.build(disk);
    Choose(QStringLiteral("/dev/simsda"));
    SetMethod(kVsitr);
    responder->Answer(sys::IDYES);
    Window().m_btnStart->click();
    EXPECT_EQ(Questions().size(), c.asked ? 1u : 0u);
    EXPECT_EQ(Said(), std::vector<std::u16string>{c.said});
    bool setMax = false;
    for (const sim::AtaPassThroughRecord& r : disk.AtaPassThroughs())
        setMax |= r.current[6] == 0x37;
    EXPECT_EQ(setMax, c.setMaxSent);
    EXPECT_EQ(disk.WriteCount(), 0u);
    EXPECT_EQ(disk.ExclusiveHandles(), 0);
    EXPECT_FALSE(LogExists());
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Window().m_nSectorCount, c.shownAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, HiddenAreaRefused, ::testing::ValuesIn(kHiddenAreaRefusals),
                         zeltest::CaseName());

// An overlay is only reported: the question warns of it, and the erasure leaves it as it is.
TEST_F(HiddenArea, AConfigurationOverlayIsWarnedOfAndLeftAlone) {
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsda")
                            .Sectors(2048)
                            .Identify(sim::IdentifyData().Model("ZEL SIM HDD").Lba48Sectors(2048));
    disk.DeviceConfigurationOverlay(1500).HostProtectedArea(1500);  // the feature, no area
    Choose(QStringLiteral("/dev/simsda"));
    SetMethod(kDod);
    RunToEnd();
    const std::vector<std::u16string> asked = Questions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find(u"\n\nWarning: 548 sectors are hidden by a Device Configuration "
                            u"Overlay, which the program does not change."),
              std::u16string::npos)
        << QString::fromStdU16String(asked[0]).toStdString();
    EXPECT_TRUE(Changes(disk).empty());
    EXPECT_EQ(disk.WriteCount(), 3u * 1500);
    EXPECT_EQ(disk.AccessibleSectors(), 1500u);
}

// The operator's field of the question: its name goes into the report (JSON and PDF), is
// offered again at the next question, and a name given at a "no" leaves nothing behind.
TEST_F(MainFlow, TheOperatorsNameGoesIntoTheReportAndIsOfferedAgain) {
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsdb").Sectors(128);
    Choose(QStringLiteral("/dev/simsdb"));
    SetMethod(kDod);
    CMainDlg& w = Window();
    zeltest::TempDir reports;
    w.m_strReportDirectory = reports.Path().string();

    script.typeOperator = QStringLiteral("  Ada\tLovelace\u0007 \u202E");
    responder->Answer(sys::IDNO);
    w.m_btnStart->click();
    EXPECT_EQ(disk.WriteCount(), 0u);
    EXPECT_FALSE(LogExists());
    EXPECT_TRUE(std::filesystem::is_empty(reports.Path()));

    script.typeOperator = QString();  // left as offered
    RunToEnd();
    ASSERT_EQ(script.operatorShown.size(), 2u);
    EXPECT_EQ(script.operatorShown[0], QString());
    EXPECT_EQ(script.operatorShown[1], QStringLiteral("Ada Lovelace"));
    const std::string json = ReadAll(w.m_strLastReport);
    EXPECT_NE(json.find("\"operator\": \"Ada Lovelace\""), std::string::npos) << json;
    std::string text;
    const int code =
        zeltest::RunProgram({"pdftotext", "-layout", w.m_strLastCertificate, "-"}, {}, &text);
    if (code == -1 || code == 127)
        GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
    EXPECT_NE(text.find("Ada Lovelace"), std::string::npos) << text;

    // An emptied field: no operator.
    script.typeOperator = QStringLiteral("   ");
    RunToEnd();
    EXPECT_NE(ReadAll(w.m_strLastReport).find("\"operator\": null"), std::string::npos);
}

// A solid-state disk whose firmware can erase all of it: the question offers "Sanitize
// instead", which runs the drive's sanitize with the window's progress bar.
class SanitizeInstead : public MainFlow {
  protected:
    sim::SimDisk AddSsd() {
        sim::SimDisk disk = machine.AddDisk(u"/dev/simnvme0n1").Sectors(512);
        disk.Nvme({.sanitizeSeconds = 100});
        for (std::uint64_t s = 0; s < 512; ++s)
            disk.Fill(s, std::vector<sys::BYTE>(512, static_cast<sys::BYTE>(s + 1)));
        return disk;
    }
    // The boxes with three buttons: the question that offers the sanitize.
    std::vector<std::u16string> Offers() {
        std::vector<std::u16string> offers;
        for (const auto& box : responder->Boxes())
            if ((box.type & 0x0F) == sys::MB_YESNOCANCEL)
                offers.push_back(box.text);
        return offers;
    }
    // The plain messages (no question): what the window told.
    std::vector<std::u16string> Told() {
        std::vector<std::u16string> told;
        for (const auto& box : responder->Boxes())
            if ((box.type & 0x0F) == sys::MB_OK)
                told.push_back(box.text);
        return told;
    }
    zeltest::SimSanitizeClock clock{machine};
};

TEST_F(SanitizeInstead, RunsTheDrivesSanitizeWithTheProgressBar) {
    sim::SimDisk disk = AddSsd();
    Choose(QStringLiteral("/dev/simnvme0n1"));
    SetMethod(kVsitr);
    Window().m_pSanitizeClock = &clock;
    int highest = 0;
    clock.beforeWait = [&](int) {
        highest = std::max(highest, Window().m_progress->value());
        return true;
    };
    responder->Answer(sys::IDNO);  // the second button: "Sanitize instead"
    Window().m_btnStart->click();
    ASSERT_TRUE(mainflow::PumpUntil([&] { return !Told().empty(); })) << "the sanitize did not end";
    EXPECT_TRUE(Idle());

    const std::vector<std::u16string> offers = Offers();
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_NE(offers[0].find(u"Warning: an overwrite is Clear only; use sanitize for Purge."),
              std::u16string::npos);
    EXPECT_NE(offers[0].find(u"with NVMe Sanitize (block erase) (Purge)"), std::u16string::npos);
    EXPECT_EQ(Told(), std::vector<std::u16string>{
                          u"Drive sanitized with NVMe Sanitize (block erase) (Purge). 512 sampled "
                          u"sectors were read back: none holds its old content."});
    EXPECT_GT(highest, 4000);  // the bar moved during the run
    EXPECT_EQ(Window().m_progress->value(), 10000);
    EXPECT_NE(disk.SectorBytes(100), std::vector<sys::BYTE>(512, 101));
    EXPECT_EQ(disk.WriteCount(), 0u);  // the firmware erased it; nothing was overwritten
    EXPECT_EQ(disk.ExclusiveHandles(), 0);
    EXPECT_FALSE(LogExists());
}

TEST_F(SanitizeInstead, CancelDoesNothingAndOverwriteErasesAsChosen) {
    sim::SimDisk disk = AddSsd();
    Choose(QStringLiteral("/dev/simnvme0n1"));
    SetMethod(kVsitr);
    Window().m_pSanitizeClock = &clock;
    responder->Answer(sys::IDCANCEL);
    Window().m_btnStart->click();
    EXPECT_TRUE(Idle());
    EXPECT_EQ(disk.WriteCount(), 0u);
    EXPECT_FALSE(disk.SanitizeRunning());
    EXPECT_TRUE(disk.NvmeCommands().size() > 0);  // only asked, see below
    for (const sim::NvmeCommandRecord& c : disk.NvmeCommands())
        EXPECT_TRUE((c.command.CDW0 & 0xFF) == 0x06 || (c.command.CDW0 & 0xFF) == 0x02);

    responder->Answer(sys::IDYES);  // "Overwrite"
    Window().m_btnStart->click();
    ASSERT_TRUE(WaitForEnd(Window()));
    EXPECT_EQ(disk.WriteCount(), 7u * 512);  // seven VSITR passes
    EXPECT_FALSE(disk.SanitizeRunning());
}

TEST_F(SanitizeInstead, ItsReportNamesTheOperator) {
    AddSsd();
    Choose(QStringLiteral("/dev/simnvme0n1"));
    SetMethod(kVsitr);
    CMainDlg& w = Window();
    w.m_pSanitizeClock = &clock;
    zeltest::TempDir reports;
    w.m_strReportDirectory = reports.Path().string();
    script.typeOperator = QStringLiteral("Grace Hopper");
    responder->Answer(sys::IDNO);  // "Sanitize instead"
    w.m_btnStart->click();
    ASSERT_TRUE(mainflow::PumpUntil([&] { return !Told().empty(); })) << "the sanitize did not end";
    ASSERT_FALSE(w.m_strLastReport.empty());
    const std::string json = ReadAll(w.m_strLastReport);
    EXPECT_NE(json.find("\"operator\": \"Grace Hopper\""), std::string::npos) << json;
}

TEST_F(SanitizeInstead, TheWatchingCanBeStoppedAndTheDriveCarriesOn) {
    sim::SimDisk disk = AddSsd();
    Choose(QStringLiteral("/dev/simnvme0n1"));
    SetMethod(kVsitr);
    Window().m_pSanitizeClock = &clock;
    std::atomic<bool> stopAsked{false};
    clock.beforeWait = [&](int waits) {
        if (waits == 20)
            stopAsked = true;
        return true;
    };
    responder->Answer(sys::IDNO);
    Window().m_btnStart->click();
    ASSERT_TRUE(mainflow::PumpUntil([&] { return stopAsked.load(); }));
    responder->Answer(sys::IDOK);  // stop watching
    Window().m_btnStart->click();
    ASSERT_TRUE(mainflow::PumpUntil([&] { return !Told().empty() && Idle(); }));
    const std::vector<std::u16string> said = Said();  // the stop question and the end
    ASSERT_GE(said.size(), 2u);
    EXPECT_NE(said[said.size() - 2].find(u"Stop watching the sanitize?"), std::u16string::npos);
    EXPECT_NE(said.back().find(u"Stopped watching the sanitize."), std::u16string::npos);
    EXPECT_TRUE(disk.SanitizeRunning());
    EXPECT_EQ(disk.ExclusiveHandles(), 0);
}

}  // namespace
