// The main window: its first state, the erase-method list and "Settings...", closing with
// and without a run, Exit and Enter, the About command range and the window menu, Help,
// the window handle, and the program's start-up.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QtTest/QTest>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/about_dlg.h"
#include "app/help_dlg.h"
#include "app/main_dlg.h"
#include "app/resource.h"
#include "app/wipe_app.h"
#include "case_name.h"
#include "engine/erase_job.h"
#include "sys/qt/scripted_responder.h"

namespace {

using sys::qt::ScopedResponder;
using sys::qt::TemplateDialog;

constexpr char16_t kAbortQuestion[] = u"Bitte OK klicken um Löschvorgang zu unterbrechen";

// Records every dialog that a modal run would show and closes it at once.
class ModalRecorder {
  public:
    explicit ModalRecorder(std::function<void(TemplateDialog&)> drive = nullptr) {
        TemplateDialog::SetModalHook([this, drive](TemplateDialog& dlg) {
            shown.push_back(dlg.objectName().toStdString());
            templates.push_back(dlg.Template().id);
            if (drive)
                drive(dlg);
        });
    }
    ~ModalRecorder() { TemplateDialog::SetModalHook(nullptr); }
    std::vector<std::string> shown;
    std::vector<int> templates;
};

class MainDlg : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dlg.Create());
        dlg.show();
    }
    // A job as the disk choice leaves it (stop set) or as a run has it (stop clear).
    EraseJob* MakeJob(int stop) {
        auto* job = new EraseJob;
        job->stop = stop;
        job->running = stop == 0;
        job->window = dlg.GetSafeHwnd();
        dlg.m_pJob = job;
        return job;
    }
    ScopedResponder responder;
    CMainDlg dlg;
};

TEST_F(MainDlg, OpensWithTheSixMethodsTheFirstSelectedAndAnIdleWindow) {
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ZEL Quillane"));
    ASSERT_EQ(dlg.m_cmbEraseMethod->count(), 6);
    const char16_t* const expected[] = {
        u"Custom settings",
        u"US DoD Standard 5220.22-M (3 Passes)",
        u"German VSITR Standard (7 Passes)",
        u"Bruce Schneier's Algorithm (7 Passes)",
        u"Peter Gutmann's Algorithm (35 Passes)",
        u"RMCP DSX Methode (3 Passes + 3 Verification Passes)",
    };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(dlg.m_cmbEraseMethod->itemText(i), QString::fromUtf16(expected[i])) << i;
    EXPECT_EQ(dlg.m_cmbEraseMethod->currentIndex(), 0);
    EXPECT_TRUE(dlg.m_btnSettings->isEnabled());
    EXPECT_EQ(dlg.m_progress->minimum(), 0);
    EXPECT_EQ(dlg.m_progress->maximum(), 10000);
    EXPECT_EQ(dlg.m_progress->value(), 0);
    EXPECT_FALSE(dlg.m_progress->isTextVisible());
    EXPECT_EQ(dlg.m_pJob, nullptr);
    EXPECT_EQ(dlg.m_pCustomScheme, nullptr);
    EXPECT_EQ(dlg.m_bCustomPending, sys::TRUE);
    EXPECT_FALSE(dlg.windowIcon().isNull());
    EXPECT_TRUE(sys::IsWindow(dlg.GetSafeHwnd()));
}

TEST_F(MainDlg, BindsEveryControlToItsMember) {
    EXPECT_EQ(dlg.m_btnSelectDisk, dlg.GetDlgItem(IDC_SELECT_DISK));
    EXPECT_EQ(dlg.m_stcDriveInfo, dlg.GetDlgItem(IDC_DRIVE_INFO));
    EXPECT_EQ(dlg.m_progress, dlg.GetDlgItem(IDC_PROGRESS));
    EXPECT_EQ(dlg.m_btnStart, dlg.GetDlgItem(IDC_START));
    EXPECT_EQ(dlg.m_btnExit, dlg.GetDlgItem(IDC_EXIT));
    EXPECT_EQ(dlg.m_cmbEraseMethod, dlg.GetDlgItem(IDC_ERASE_METHOD));
    EXPECT_EQ(dlg.m_stcStatus, dlg.GetDlgItem(IDC_STATUS));
    EXPECT_EQ(dlg.m_btnSettings, dlg.GetDlgItem(IDC_SETTINGS));
    EXPECT_EQ(dlg.m_btnStart->text(), QStringLiteral("Start"));
    EXPECT_EQ(dlg.m_btnSelectDisk->text(), QStringLiteral("Select Disk..."));
    EXPECT_TRUE(dlg.m_stcDriveInfo->wordWrap());
    // No push button of the window is the default one.
    for (QPushButton* button : dlg.findChildren<QPushButton*>())
        EXPECT_FALSE(button->isDefault()) << button->text().toStdString();
}

TEST_F(MainDlg, SettingsIsEnabledOnlyWhileCustomSettingsIsChosen) {
    // The operator's choices, in the order a person might make them.
    for (int position : {3, 0, 1, 2, 4, 5, 0, 5}) {
        dlg.m_cmbEraseMethod->setCurrentIndex(position);
        emit dlg.m_cmbEraseMethod->activated(position);
        EXPECT_EQ(dlg.m_btnSettings->isEnabled(), position == 0) << position;
    }
    // By the keyboard as well.
    dlg.m_cmbEraseMethod->setFocus();
    dlg.m_cmbEraseMethod->setCurrentIndex(0);
    emit dlg.m_cmbEraseMethod->activated(0);
    QTest::keyClick(dlg.m_cmbEraseMethod, Qt::Key_Down);
    EXPECT_EQ(dlg.m_cmbEraseMethod->currentIndex(), 1);
    EXPECT_FALSE(dlg.m_btnSettings->isEnabled());
    QTest::keyClick(dlg.m_cmbEraseMethod, Qt::Key_Up);
    EXPECT_TRUE(dlg.m_btnSettings->isEnabled());
}

// --- closing ---------------------------------------------------------------------------------

struct CloseCase {
    const char* name;
    int job;     // -1: no job; else the job's stop flag
    int answer;  // the answer to the abort question, if asked
    bool asked;
    bool closes;
    int stopAfter;
};

using zeltest::PrintTo;  // table rows print as their names

const CloseCase kCloseCases[] = {
    {.name = "NoDiskChosen",
     .job = -1,
     .answer = sys::IDOK,
     .asked = false,
     .closes = true,
     .stopAfter = -1},
    {.name = "JobStoppedOrBeforeFirstStart",
     .job = 1,
     .answer = sys::IDOK,
     .asked = false,
     .closes = true,
     .stopAfter = 1},
    {.name = "RunningAnsweredCancel",
     .job = 0,
     .answer = sys::IDCANCEL,
     .asked = true,
     .closes = false,
     .stopAfter = 0},
    {.name = "RunningAnsweredOk",
     .job = 0,
     .answer = sys::IDOK,
     .asked = true,
     .closes = true,
     .stopAfter = 1},
};

struct CloseTrigger {
    const char* name;
    std::function<void(CMainDlg&)> act;
};

const CloseTrigger kCloseTriggers[] = {
    {.name = "Escape", .act = [](CMainDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
    {.name = "CloseBox", .act = [](CMainDlg& d) { d.close(); }},
    {.name = "WindowMenuClose", .act = [](CMainDlg& d) { d.OnSysCommand(SC_CLOSE, 0); }},
};

class MainDlgClose : public ::testing::TestWithParam<std::tuple<CloseCase, CloseTrigger>> {};

TEST_P(MainDlgClose, AsksOnlyDuringARun) {
    const auto& [c, trigger] = GetParam();
    ScopedResponder responder;
    responder->Answer(c.answer);
    CMainDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    EraseJob* job = nullptr;
    if (c.job >= 0) {
        job = new EraseJob;
        job->stop = c.job;
        dlg.m_pJob = job;
    }
    // While the question is up the window is still open.
    bool openDuringQuestion = false;
    responder->OnBox([&](const auto&) { openDuringQuestion = !dlg.IsEnded(); });

    trigger.act(dlg);

    ASSERT_EQ(responder->Count(), c.asked ? 1u : 0u);
    if (c.asked) {
        const auto box = responder->Boxes()[0];
        EXPECT_EQ(box.text, kAbortQuestion);
        EXPECT_EQ(box.caption, u"ZEL Quillane");
        EXPECT_EQ(box.type, sys::MB_OKCANCEL | sys::MB_ICONEXCLAMATION);
        EXPECT_TRUE(openDuringQuestion);
    }
    EXPECT_EQ(dlg.IsEnded(), c.closes);
    EXPECT_EQ(dlg.isVisible(), !c.closes);
    if (c.closes) {
        EXPECT_EQ(dlg.EndCode(), sys::IDCANCEL);
    }
    if (job) {
        EXPECT_EQ(job->stop.load(), c.stopAfter);
    }
    if (job)
        job->running = 0;  // let the window free it
}

INSTANTIATE_TEST_SUITE_P(Table, MainDlgClose,
                         ::testing::Combine(::testing::ValuesIn(kCloseCases),
                                            ::testing::ValuesIn(kCloseTriggers)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

TEST_F(MainDlg, AfterAConfirmedAbortClosingAsksNoMore) {
    EraseJob* job = MakeJob(0);
    responder->Answer(sys::IDCANCEL);
    dlg.close();    // asked, cancelled
    job->stop = 1;  // the abort confirmed elsewhere (Abbruch), the worker not yet done
    dlg.close();
    EXPECT_EQ(responder->Count(), 1u);
    EXPECT_TRUE(dlg.IsEnded());
    job->running = 0;
}

TEST_F(MainDlg, ExitEndsWithOkAndAsksNothing) {
    EraseJob* job = MakeJob(0);
    dlg.m_btnExit->click();
    EXPECT_TRUE(dlg.IsEnded());
    EXPECT_EQ(dlg.EndCode(), sys::IDOK);
    EXPECT_EQ(responder->Count(), 0u);
    EXPECT_EQ(job->stop.load(), 0);
    job->running = 0;
}

TEST_F(MainDlg, EnterWithoutAFocusedButtonEndsLikeExit) {
    dlg.m_cmbEraseMethod->setFocus();
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_TRUE(dlg.IsEnded());
    EXPECT_EQ(dlg.EndCode(), sys::IDOK);
}

TEST_F(MainDlg, TheWindowHandleGoesAwayWithTheWindow) {
    const sys::HWND hwnd = dlg.GetSafeHwnd();
    EXPECT_TRUE(sys::IsWindow(hwnd));
    EXPECT_EQ(sys::SendMessageW(hwnd, WM_ERASE_PROGRESS, 0, 0), 0);
    dlg.m_btnExit->click();
    EXPECT_FALSE(sys::IsWindow(hwnd));
}

// --- About, window menu, Help --------------------------------------------------------------

TEST_F(MainDlg, AboutCommandsOpenTheAboutBoxAndOthersDoNot) {
    ModalRecorder recorder;
    for (sys::UINT id = 0x0000; id <= 0x002F; ++id) {
        recorder.shown.clear();
        dlg.OnSysCommand(id, 0);
        const bool about = id >= 0x0010 && id <= 0x001F;
        EXPECT_EQ(recorder.shown.size(), about ? 1u : 0u) << id;
        if (about) {
            EXPECT_EQ(recorder.shown[0], "CAboutDlg") << id;
        }
    }
    // Through the window handle, as the desktop would send it.
    recorder.shown.clear();
    sys::SendMessageW(dlg.GetSafeHwnd(), WM_SYSCOMMAND, IDM_ABOUTBOX | 0x0007, 0);
    EXPECT_EQ(recorder.shown.size(), 1u);
    EXPECT_FALSE(dlg.IsEnded());
}

TEST_F(MainDlg, TheWindowMenuOffersAboutUnderString101) {
    ModalRecorder recorder;
    std::unique_ptr<QMenu> menu = dlg.CreateWindowMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("&About ZEL Quillane..."));
    menu->actions()[0]->trigger();
    ASSERT_EQ(recorder.templates.size(), 1u);
    EXPECT_EQ(recorder.templates[0], IDD_ABOUTBOX);
}

TEST_F(MainDlg, HelpOpensTheProgramsHelpWithTheWayToTheAboutBox) {
    QString text;
    ModalRecorder recorder([&](TemplateDialog& shown) {
        auto* help = dynamic_cast<CHelpDlg*>(&shown);
        if (!help)
            return;  // the About box, opened from the help
        ASSERT_TRUE(help->m_txtHelp);
        EXPECT_TRUE(help->m_txtHelp->isVisible());
        text = help->m_txtHelp->toPlainText();
        help->Item<QPushButton>(IDC_HELP_ABOUT)->click();
    });
    static_cast<QPushButton*>(dlg.GetDlgItem(ID_HELP))->click();
    EXPECT_EQ(recorder.shown, (std::vector<std::string>{"CHelpDlg", "CAboutDlg"}));
    EXPECT_EQ(recorder.templates, (std::vector<int>{IDD_HELP, IDD_ABOUTBOX}));
    EXPECT_FALSE(dlg.IsEnded());
    EXPECT_EQ(responder->Count(), 0u);
    // What each method does, how to choose the disk safely and where the log is.
    for (const char* part :
         {"US DoD Standard 5220.22-M", "German VSITR Standard", "Bruce Schneier's Algorithm",
          "Peter Gutmann's Algorithm", "RMCP DSX Methode", "Custom settings",
          "Choosing the disk safely", "serial number", "ZelWipe.txt"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
    }
    // Through the command path too: the application object takes it.
    recorder.shown.clear();
    EXPECT_TRUE(dlg.SendCommand(ID_HELP));
    EXPECT_EQ(recorder.shown.size(), 2u);
}

TEST(AboutDlg, ShowsVersionCopyrightAndIconAndOkCloses) {
    CAboutDlg about;
    ASSERT_TRUE(about.Create());
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About ZEL Quillane"));
    QStringList texts;
    bool icon = false;
    for (QLabel* label : about.findChildren<QLabel*>()) {
        texts << label->text();
        icon |= !label->pixmap().isNull();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("ZEL Quillane Version 1.0e\nBuild 105")));
    EXPECT_TRUE(icon);
    auto* ok = about.Item<QPushButton>(sys::IDOK);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->isDefault());
    ok->click();
    EXPECT_TRUE(about.IsEnded());
    EXPECT_EQ(about.EndCode(), sys::IDOK);
}

// --- start-up ------------------------------------------------------------------------------

TEST(WipeApp, RunsTheMainWindowOnceAndStoresNothing) {
    ModalRecorder recorder([](TemplateDialog& dlg) {
        auto* main = dynamic_cast<CMainDlg*>(&dlg);
        ASSERT_TRUE(main);
        EXPECT_EQ(main->m_cmbEraseMethod->count(), 6);
        main->m_btnExit->click();
    });
    auto* app = dynamic_cast<CWipeApp*>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    EXPECT_EQ(app->InitInstance(), sys::FALSE);
    EXPECT_EQ(recorder.shown, std::vector<std::string>{"CMainDlg"});
    EXPECT_EQ(QCoreApplication::organizationName(),
              QStringLiteral("Local AppWizard-Generated Applications"));
    EXPECT_EQ(app->m_pMainWnd, nullptr);
}

}  // namespace

namespace {

// The final message of a run whose read-back failed says why: the sectors that did not read
// back, and why the read-back stopped or could not be done; never "0 sectors".
struct VerifyFailureCase {
    const char* name;
    std::uint64_t mismatches;
    std::uint64_t readErrors;
    bool stopped;
    const char* failure;
    const char* text;
};

const VerifyFailureCase kVerifyFailures[] = {
    {"Mismatches", 5, 1, false, "", "6 sectors did not read back as written"},
    {"OneSector", 0, 1, false, "", "1 sector did not read back as written"},
    {"StoppedAfterTooManyInARow", 4096, 0, true, "",
     "4,096 sectors did not read back as written, and the read-back stopped early after too "
     "many of them in a row"},
    {"NotReplayable", 0, 0, false, "the scheme cannot be replayed to verify pass 2",
     "the scheme cannot be replayed to verify pass 2"},
    {"NoMemory", 0, 0, false, "no memory for the read-back", "no memory for the read-back"},
    {"MismatchesAndAFailure", 3, 0, false, "the scheme cannot be replayed to verify pass 1",
     "3 sectors did not read back as written; the scheme cannot be replayed to verify pass 1"},
    {"StoppedWithoutACount", 0, 0, true, "", "the read-back stopped before the end"},
};

class VerificationFailure : public ::testing::TestWithParam<VerifyFailureCase> {};

TEST_P(VerificationFailure, SaysWhy) {
    const VerifyFailureCase& c = GetParam();
    EraseJob job;
    job.verify = VerifyMode::last;
    job.verification.mismatches = c.mismatches;
    job.verification.readErrors = c.readErrors;
    job.verification.stopped = c.stopped;
    job.verifyFailure = c.failure;
    EXPECT_EQ(CMainDlg::VerificationFailureText(job), QString::fromUtf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(Table, VerificationFailure, ::testing::ValuesIn(kVerifyFailures),
                         zeltest::CaseName());

}  // namespace
