// The template dialog: commands and keys, value exchange and validation, the modal run and
// its test hook, and the window handle that other threads send messages to.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "sys/error.h"
#include "sys/qt/data_exchange.h"
#include "sys/qt/qt_window_target.h"
#include "sys/qt/scripted_responder.h"
#include "sys/qt/template_dialog.h"
#include "sys/qt/up_down_spin_box.h"

namespace {

using namespace sys::qt;

// Builds dialogs from constant item tables, drives them with clicks, key presses and window
// messages, and checks how they end and what they leave in their members. Create copies the
// members into the controls through DoDataExchange; OK runs the same function the other way and
// ends the dialog only if validation passes. Most tests show the dialog without a modal loop, so a
// click has taken full effect when it returns. The tests that send from a worker thread must keep
// handling events on the GUI thread, or the sender would wait for ever.
constexpr int kValueEdit = 1000;
constexpr int kTextEdit = 1001;
constexpr int kSpinEdit = 1002;
constexpr int kSpin = 1003;
constexpr int kOther = 1004;
constexpr int kRadioA = 1010;
constexpr int kRadioB = 1011;
constexpr int kCheck = 1020;

// The order of the rows matters. WS_GROUP on A opens the radio group that B continues, and
// UDS_AUTOBUDDY ties the up-down control to the item before it, so kSpin has to stay directly
// after kSpinEdit.
constexpr DialogItem kItems[] = {
    {.id = kRadioA,
     .kind = ControlKind::RadioButton,
     .text = "A",
     .x = 7,
     .y = 7,
     .cx = 40,
     .cy = 10,
     .style = WS_GROUP},
    {.id = kRadioB,
     .kind = ControlKind::RadioButton,
     .text = "B",
     .x = 7,
     .y = 17,
     .cx = 40,
     .cy = 10},
    {.id = kValueEdit, .kind = ControlKind::Edit, .x = 7, .y = 30, .cx = 60, .cy = 14},
    {.id = kTextEdit, .kind = ControlKind::Edit, .x = 7, .y = 46, .cx = 60, .cy = 14},
    {.id = kSpinEdit,
     .kind = ControlKind::Edit,
     .x = 7,
     .y = 62,
     .cx = 40,
     .cy = 14,
     .style = ES_READONLY | ES_NUMBER},
    {.id = kSpin,
     .kind = ControlKind::UpDown,
     .x = 36,
     .y = 62,
     .cx = 11,
     .cy = 14,
     .style = UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_ARROWKEYS},
    {.id = kCheck, .kind = ControlKind::CheckBox, .text = "C", .x = 7, .y = 80, .cx = 40, .cy = 10},
    {.id = sys::IDOK,
     .kind = ControlKind::DefPushButton,
     .text = "OK",
     .x = 100,
     .y = 7,
     .cx = 50,
     .cy = 14},
    {.id = sys::IDCANCEL,
     .kind = ControlKind::PushButton,
     .text = "Cancel",
     .x = 100,
     .y = 24,
     .cx = 50,
     .cy = 14},
    {.id = kOther,
     .kind = ControlKind::PushButton,
     .text = "Other",
     .x = 100,
     .y = 41,
     .cx = 50,
     .cy = 14},
};
// TestDlg::DoDataExchange recognises this template by its address, so a copy with the same
// contents would get no value exchange.
constexpr DialogTemplate kTemplate{
    .id = 950, .header = {.caption = "Exchange", .width = 160, .height = 100}, .items = kItems};

// Without a default push button, Enter is the dialog's OK command.
constexpr DialogItem kPlainItems[] = {
    {.id = kOther,
     .kind = ControlKind::PushButton,
     .text = "Other",
     .x = 7,
     .y = 7,
     .cx = 50,
     .cy = 14},
    {.id = kTextEdit, .kind = ControlKind::Edit, .x = 7, .y = 30, .cx = 60, .cy = 14},
};
constexpr DialogTemplate kPlain{
    .id = 951, .header = {.width = 100, .height = 60}, .items = kPlainItems};

constexpr DialogItem kDisabledDefaultItems[] = {
    {.id = kTextEdit, .kind = ControlKind::Edit, .x = 7, .y = 7, .cx = 60, .cy = 14},
    {.id = sys::IDOK,
     .kind = ControlKind::DefPushButton,
     .text = "Select",
     .x = 7,
     .y = 30,
     .cx = 50,
     .cy = 14,
     .style = WS_DISABLED},
};
constexpr DialogTemplate kDisabledDefault{
    .id = 952, .header = {.width = 100, .height = 60}, .items = kDisabledDefaultItems};

// A dialog that records what reaches it. Its starting values are the ones the exchange tests
// expect to find in the controls after Create, and m_nValue lies inside the validated range, so OK
// succeeds unless a test changes the edit.
class TestDlg : public TemplateDialog {
  public:
    explicit TestDlg(const DialogTemplate& tmpl = kTemplate) : TemplateDialog(tmpl) {}

    struct Message {
        sys::UINT message;
        sys::WPARAM wParam;
        sys::LPARAM lParam;
        bool onGuiThread;
    };

    int m_nRadio = 1;
    int m_nValue = 5;
    int m_nSpin = 3;
    QString m_strText = QStringLiteral("hello");
    sys::BOOL m_bCheck = sys::TRUE;
    UpDownSpinBox* m_spin = nullptr;
    // When set, OnCancel counts the call but does not pass it to the base class, so the dialog
    // stays open.
    bool vetoCancel = false;
    int cancelCalls = 0;
    std::vector<Message> messages;

  protected:
    // Runs in both directions, to the controls and back, as dx directs. The range check follows
    // the transfer of its own value, because a failure puts the focus on that edit. A failure also
    // stops the exchange there, so the members listed after it keep their old values. The other
    // templates lack these controls and return at once.
    void DoDataExchange(DataExchange& dx) override {
        if (&Template() != &kTemplate)
            return;
        DDX_Control(dx, kSpin, m_spin);
        // The index counts from kRadioA within the group: 0 is A, 1 is B and -1 means that none is
        // checked.
        DDX_Radio(dx, kRadioA, m_nRadio);
        DDX_Text(dx, kValueEdit, m_nValue);
        DDV_MinMaxInt(dx, m_nValue, 1, 35);
        DDX_Text(dx, kSpinEdit, m_nSpin);
        DDX_Text(dx, kTextEdit, m_strText);
        DDX_Check(dx, kCheck, m_bCheck);
    }
    void OnCancel() override {
        ++cancelCalls;
        if (!vetoCancel)
            TemplateDialog::OnCancel();
    }
    // Returns the sum of both parameters instead of calling the base class, so a sender can tell
    // that its own values arrived: 2 and 40 give 42. The thread is noted at the time of the call,
    // since it cannot be found out afterwards.
    sys::LRESULT WindowProc(sys::UINT message, sys::WPARAM wParam, sys::LPARAM lParam) override {
        messages.push_back({message, wParam, lParam, QThread::currentThread() == qApp->thread()});
        return static_cast<sys::LRESULT>(wParam) + lParam;
    }
};

// --- commands and keys -----------------------------------------------------------------

struct EndCase {
    const char* name;
    std::function<void(TestDlg&)> act;
    bool vetoCancel;
    // False means that the dialog must still be visible and its end code still 0.
    bool ended;
    int endCode;
    // Counts calls of OnCancel, including those that it refuses.
    int cancelCalls;
};

using zeltest::PrintTo;  // table rows print as their names

// The Cancel button, Esc and the close box all go through OnCancel exactly once, which is why a
// veto can hold the dialog open. OK does not pass through it, whether clicked or reached with
// Enter.
const EndCase kEndCases[] = {
    {.name = "OkButton",
     .act = [](TestDlg& d) { d.Item<QPushButton>(sys::IDOK)->click(); },
     .vetoCancel = false,
     .ended = true,
     .endCode = sys::IDOK,
     .cancelCalls = 0},
    {.name = "CancelButton",
     .act = [](TestDlg& d) { d.Item<QPushButton>(sys::IDCANCEL)->click(); },
     .vetoCancel = false,
     .ended = true,
     .endCode = sys::IDCANCEL,
     .cancelCalls = 1},
    {.name = "EscapeKey",
     .act = [](TestDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); },
     .vetoCancel = false,
     .ended = true,
     .endCode = sys::IDCANCEL,
     .cancelCalls = 1},
    {.name = "CloseBox",
     .act = [](TestDlg& d) { d.close(); },
     .vetoCancel = false,
     .ended = true,
     .endCode = sys::IDCANCEL,
     .cancelCalls = 1},
    {.name = "EnterPressesTheDefaultButton",
     .act = [](TestDlg& d) { QTest::keyClick(d.Item<QLineEdit>(kTextEdit), Qt::Key_Return); },
     .vetoCancel = false,
     .ended = true,
     .endCode = sys::IDOK,
     .cancelCalls = 0},
    {.name = "OtherCommandEndsNothing",
     .act = [](TestDlg& d) { d.Item<QPushButton>(kOther)->click(); },
     .vetoCancel = false,
     .ended = false,
     .endCode = 0,
     .cancelCalls = 0},
    {.name = "EscapeRefusedByOnCancel",
     .act = [](TestDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); },
     .vetoCancel = true,
     .ended = false,
     .endCode = 0,
     .cancelCalls = 1},
    {.name = "CloseBoxRefusedByOnCancel",
     .act = [](TestDlg& d) { d.close(); },
     .vetoCancel = true,
     .ended = false,
     .endCode = 0,
     .cancelCalls = 1},
};

class DialogEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(DialogEnds, ByCommandKeyOrCloseBox) {
    const EndCase& c = GetParam();
    ScopedResponder responder;
    TestDlg dlg;
    dlg.vetoCancel = c.vetoCancel;
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    c.act(dlg);
    EXPECT_EQ(dlg.IsEnded(), c.ended);
    EXPECT_EQ(dlg.EndCode(), c.endCode);
    // Ending a dialog also hides it, and a refused close must leave it on screen.
    EXPECT_EQ(dlg.isVisible(), !c.ended);
    EXPECT_EQ(dlg.cancelCalls, c.cancelCalls);
    // The starting value 5 passes the 1 to 35 check, so not even the OK rows may raise a message
    // box.
    EXPECT_EQ(responder->Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, DialogEnds, ::testing::ValuesIn(kEndCases), zeltest::CaseName());

TEST(DialogEnter, WithoutDefaultButtonIsTheOkCommand) {
    // No item in this template has the id IDOK, so the end code can only come from the command
    // that Enter sends, not from a button click.
    TestDlg dlg(kPlain);
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    // The focused push button would take Enter; in the edit, Enter is the dialog's.
    dlg.Item<QLineEdit>(kTextEdit)->setFocus();
    QTest::keyClick(dlg.Item<QLineEdit>(kTextEdit), Qt::Key_Return);
    EXPECT_TRUE(dlg.IsEnded());
    EXPECT_EQ(dlg.EndCode(), sys::IDOK);
}

TEST(DialogEnter, OnAFocusedButtonPressesThatButton) {
    TestDlg dlg(kPlain);
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    int clicks = 0;
    QObject::connect(dlg.Item<QPushButton>(kOther), &QPushButton::clicked, [&] { ++clicks; });
    dlg.GetDlgItem(kOther)->setFocus();
    QTest::keyClick(dlg.GetDlgItem(kOther), Qt::Key_Return);
    // One click and a dialog that is still open show together that Enter went to the button alone
    // and was not also taken as the OK command.
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(dlg.IsEnded());
}

TEST(DialogEnter, WithADisabledDefaultButtonDoesNothing) {
    TestDlg dlg(kDisabledDefault);
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    QTest::keyClick(dlg.Item<QLineEdit>(kTextEdit), Qt::Key_Return);
    // The fallback to the OK command applies only where there is no default button. A disabled one
    // still counts as present, so Enter neither presses it nor gets round it.
    EXPECT_FALSE(dlg.IsEnded());
}

TEST(DialogCommands, UnknownCommandsGoToTheApplicationWhenItTakesThem) {
    TestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    // The test program's application object is a plain QApplication: nobody takes it.
    EXPECT_FALSE(dlg.SendCommand(57670));
    EXPECT_FALSE(dlg.IsEnded());
}

// --- value exchange ----------------------------------------------------------------------

TEST(DataExchange, ShowsTheMembersAndTakesThemBack) {
    TestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    // Create has already filled the controls. The member value 1 checks the second button of the
    // group, which is B.
    EXPECT_TRUE(dlg.Item<QRadioButton>(kRadioB)->isChecked());
    EXPECT_EQ(dlg.Item<QLineEdit>(kValueEdit)->text(), QStringLiteral("5"));
    EXPECT_EQ(dlg.Item<QLineEdit>(kSpinEdit)->text(), QStringLiteral("3"));
    EXPECT_EQ(dlg.Item<QLineEdit>(kTextEdit)->text(), QStringLiteral("hello"));
    EXPECT_TRUE(dlg.Item<QCheckBox>(kCheck)->isChecked());
    EXPECT_EQ(dlg.m_spin, dlg.Item<UpDownSpinBox>(kSpin));

    dlg.Item<QRadioButton>(kRadioA)->click();
    // The blanks around the number are accepted, and 35 is the upper limit of the range check,
    // which is included.
    dlg.Item<QLineEdit>(kValueEdit)->setText(QStringLiteral(" 35 "));
    dlg.m_spin->SetUpDownRange(1, 9);
    // From 3, a step of 100 stops at the upper end of the range set above, 9. The buddy edit
    // follows, and m_nSpin is read from that edit.
    dlg.m_spin->stepBy(100);
    dlg.Item<QLineEdit>(kTextEdit)->setText(QStringLiteral("\u00e4 text"));
    dlg.Item<QCheckBox>(kCheck)->click();
    // TRUE reads the controls into the members, the reverse of what Create did. The result is
    // false when validation refuses a value.
    ASSERT_TRUE(dlg.UpdateData(sys::TRUE));
    EXPECT_EQ(dlg.m_nRadio, 0);
    EXPECT_EQ(dlg.m_nValue, 35);
    EXPECT_EQ(dlg.m_nSpin, 9);
    EXPECT_EQ(dlg.m_strText, QStringLiteral("\u00e4 text"));
    EXPECT_EQ(dlg.m_bCheck, sys::FALSE);
}

TEST(DataExchange, RadioIndexOutsideTheGroupShowsNoneAndNoneReadsMinusOne) {
    TestDlg dlg;
    dlg.m_nRadio = -1;
    ASSERT_TRUE(dlg.Create());
    EXPECT_FALSE(dlg.Item<QRadioButton>(kRadioA)->isChecked());
    EXPECT_FALSE(dlg.Item<QRadioButton>(kRadioB)->isChecked());
    // No button is checked at this point. The 7 is put in so that the read has to replace it with
    // -1, which a read that left the member alone would not do.
    dlg.m_nRadio = 7;
    ASSERT_TRUE(dlg.UpdateData(sys::TRUE));
    EXPECT_EQ(dlg.m_nRadio, -1);
}

struct ValidationCase {
    const char* name;
    const char* text;
    // The exact text expected in the box. It also tells a failed conversion from a number outside
    // the range.
    const char16_t* message;
};

// The first two rows lie one step outside the range of 1 to 35. "12a" must not be read as 12, nor
// an empty edit as 0.
const ValidationCase kValidationCases[] = {
    {.name = "BelowRange", .text = "0", .message = u"Please enter an integer between 1 and 35."},
    {.name = "AboveRange", .text = "36", .message = u"Please enter an integer between 1 and 35."},
    {.name = "NotANumber", .text = "12a", .message = u"Please enter an integer."},
    {.name = "Empty", .text = "", .message = u"Please enter an integer."},
};

class Validation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(Validation, RefusesOkShowsTheMessageAndFocusesTheEdit) {
    const ValidationCase& c = GetParam();
    // Records the message box and lets the click on OK return, so the test can go on without
    // anyone pressing a button.
    ScopedResponder responder;
    TestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    dlg.Item<QLineEdit>(kValueEdit)->setText(QString::fromUtf8(c.text));
    dlg.Item<QLineEdit>(kTextEdit)->setText(QStringLiteral("changed"));
    dlg.Item<QPushButton>(sys::IDOK)->click();

    EXPECT_FALSE(dlg.IsEnded());
    ASSERT_EQ(responder->Count(), 1u);
    const ScriptedResponder::Box box = responder->Boxes()[0];
    EXPECT_EQ(box.text, c.message);
    EXPECT_EQ(box.type, sys::MB_OK | sys::MB_ICONEXCLAMATION);
    // The box belongs to the dialog that refused the value, not to some other window or to none.
    EXPECT_EQ(box.owner, dlg.GetSafeHwnd());
    EXPECT_EQ(QString::fromStdU16String(box.caption), QApplication::applicationDisplayName());
    EXPECT_EQ(dlg.focusWidget(), dlg.GetDlgItem(kValueEdit));
    EXPECT_EQ(dlg.m_strText, QStringLiteral("hello"));  // nothing after the edit was taken

    // Corrected, OK goes through.
    dlg.Item<QLineEdit>(kValueEdit)->setText(QStringLiteral("12"));
    dlg.Item<QPushButton>(sys::IDOK)->click();
    EXPECT_TRUE(dlg.IsEnded());
    EXPECT_EQ(dlg.EndCode(), sys::IDOK);
    EXPECT_EQ(dlg.m_nValue, 12);
    // The refusal left the typed text in its control, so the second OK takes it along with the
    // corrected number.
    EXPECT_EQ(dlg.m_strText, QStringLiteral("changed"));
}

INSTANTIATE_TEST_SUITE_P(Table, Validation, ::testing::ValuesIn(kValidationCases),
                         zeltest::CaseName());

// --- the modal run ---------------------------------------------------------------------

class ModalHook : public ::testing::Test {
  protected:
    // The hook is shared by all template dialogs. One left behind would refer to locals of a
    // finished test and would also drive the dialog in ModalLoop, which needs the real event loop.
    void TearDown() override { TemplateDialog::SetModalHook(nullptr); }
};

TEST_F(ModalHook, DrivesTheDialogAndDoModalReturnsItsEndCode) {
    int runs = 0;
    // The hook runs inside DoModal once the dialog is created and visible, so it can use the
    // controls directly. It ends the dialog by clicking OK, which also takes the 9 into m_nValue.
    TemplateDialog::SetModalHook([&](TemplateDialog& dlg) {
        ++runs;
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(sys::IsWindow(dlg.GetSafeHwnd()));
        dlg.Item<QLineEdit>(kValueEdit)->setText(QStringLiteral("9"));
        dlg.Item<QPushButton>(sys::IDOK)->click();
    });
    TestDlg dlg;
    EXPECT_EQ(dlg.DoModal(), sys::IDOK);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(dlg.m_nValue, 9);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(ModalHook, ADialogLeftOpenIsCancelledWithoutItsOnCancel) {
    // An empty hook leaves the dialog open. DoModal then ends it with IDCANCEL itself and does not
    // ask OnCancel, so the veto set below has no effect and the call still returns.
    TemplateDialog::SetModalHook([](TemplateDialog&) {});
    TestDlg dlg;
    dlg.vetoCancel = true;
    EXPECT_EQ(dlg.DoModal(), sys::IDCANCEL);
    EXPECT_EQ(dlg.cancelCalls, 0);
}

TEST(ModalLoop, RunsUntilTheDialogEnds) {
    TestDlg dlg;
    // Set up before DoModal because that call blocks. A zero timer fires only when events are
    // handled, which is inside the modal loop, after the controls have been created. With dlg as
    // context, the timer is dropped together with the dialog.
    QTimer::singleShot(0, &dlg, [&] { dlg.Item<QPushButton>(sys::IDCANCEL)->click(); });
    // The code -99 matches no expected answer, so running into this limit shows up as a failed
    // comparison.
    QTimer::singleShot(10000, &dlg, [&] { dlg.EndDialog(-99); });  // never hang the suite
    EXPECT_EQ(dlg.DoModal(), sys::IDCANCEL);
}

// --- the window handle -------------------------------------------------------------------

// Runs fn on a new thread while this (GUI) thread handles events, so calls carried to the
// GUI thread can run; returns when the thread has finished.
void RunOnWorker(const std::function<void()>& fn) {
    // Atomic because the worker sets it while the GUI thread polls it.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        fn();
        done = true;
    });
    QEventLoop loop;
    QTimer poll;
    // The loop is ended by polling on its own thread. A quit sent by a worker that finished before
    // exec had started would be lost, whereas the next tick after that still sees done.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    // After the join, the plain variables that fn wrote can be read here without further locking.
    worker.join();
}

TEST(WindowHandle, MessagesRunOnTheGuiThreadAndReturnTheHandlersResult) {
    TestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    const sys::HWND hwnd = dlg.GetSafeHwnd();
    ASSERT_TRUE(hwnd);
    EXPECT_TRUE(sys::IsWindow(hwnd));

    // The sender is already on the window's thread, so no events need handling: 2 + 40 comes back
    // as 42.
    EXPECT_EQ(sys::SendMessageW(hwnd, 0x0500, 2, 40), 42);  // on the GUI thread: directly

    sys::LRESULT fromWorker = 0;
    bool workerOnGui = true;
    RunOnWorker([&] {
        fromWorker = sys::SendMessageW(hwnd, 0x0501, 1, 100);
        workerOnGui = QThread::currentThread() == qApp->thread();
    });
    // Confirms that the second message really came from another thread. Without this, the
    // onGuiThread checks below would prove nothing about the change of thread.
    EXPECT_FALSE(workerOnGui);
    EXPECT_EQ(fromWorker, 101);
    // Stops the test here if a message is missing, before the vector is indexed.
    ASSERT_EQ(dlg.messages.size(), 2u);
    EXPECT_EQ(dlg.messages[1].message, 0x0501u);
    EXPECT_TRUE(dlg.messages[0].onGuiThread);
    EXPECT_TRUE(dlg.messages[1].onGuiThread);
}

struct GoneCase {
    const char* name;
    bool destroy;  // delete the dialog instead of ending it
};

const GoneCase kGoneCases[] = {{.name = "Ended", .destroy = false},
                               {.name = "Destroyed", .destroy = true}};

class WindowGone : public ::testing::TestWithParam<GoneCase> {};

TEST_P(WindowGone, LaterMessagesFailCleanly) {
    // Created on the heap so that one row can delete it in mid-test while the other keeps the
    // object and only ends the dialog.
    auto* dlg = new TestDlg;
    ASSERT_TRUE(dlg->Create());
    const sys::HWND hwnd = dlg->GetSafeHwnd();
    if (GetParam().destroy) {
        delete dlg;
        // Null marks the deleted case: the check of the messages is skipped, and the final delete
        // does nothing.
        dlg = nullptr;
    } else {
        dlg->EndDialog(sys::IDOK);
        // An ended dialog gives out no handle although the object still exists. The copy taken
        // earlier is what the test goes on to use.
        EXPECT_EQ(dlg->GetSafeHwnd(), nullptr);
    }
    EXPECT_FALSE(sys::IsWindow(hwnd));
    // Starts at -1 so that the expected 0 must have been written by the call.
    sys::LRESULT result = -1;
    sys::DWORD error = 0;
    RunOnWorker([&] {
        result = sys::SendMessageW(hwnd, 0x0500, 1, 1);
        // Read on the worker, the thread that made the failing call.
        error = sys::GetLastError();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(error, sys::ERROR_INVALID_WINDOW_HANDLE);
    if (dlg) {
        EXPECT_TRUE(dlg->messages.empty());
    }
    delete dlg;
}

INSTANTIATE_TEST_SUITE_P(Table, WindowGone, ::testing::ValuesIn(kGoneCases), zeltest::CaseName());

TEST(WindowTarget, AMessageOnItsWayWhenTheWindowGoesIsDropped) {
    // The worker posts its call and waits; the window goes before the GUI thread gets to it.
    for (bool deleteReceiver : {false, true}) {
        auto* receiver = new QObject;
        int handled = 0;
        auto target = QtWindowTarget::Create(receiver, [&](sys::UINT, sys::WPARAM, sys::LPARAM) {
            ++handled;
            return sys::LRESULT{7};
        });
        sys::LRESULT result = -1;
        sys::DWORD error = 0;
        std::atomic<bool> done{false};
        // No events are handled between this start and the removal below, so a call the worker has
        // posted cannot run before the window is gone. If the worker starts late, it finds the
        // target already gone, and the expected results are the same.
        std::thread worker([&] {
            result = target->Deliver(0x0500, 0, 0);
            error = sys::GetLastError();
            done = true;
        });
        // The window can go in two ways: the receiver is destroyed, or the target is detached
        // while the receiver lives on.
        if (deleteReceiver)
            delete receiver;
        else
            target->Detach();
        // The worker may still be waiting for its posted call, so events are handled until that
        // call has been dropped and Deliver returns.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        worker.join();
        EXPECT_EQ(handled, 0) << deleteReceiver;
        // The handler would have returned 7 and the variable began at -1, so 0 can only be the
        // answer for a dropped message.
        EXPECT_EQ(result, 0) << deleteReceiver;
        EXPECT_EQ(error, sys::ERROR_INVALID_WINDOW_HANDLE) << deleteReceiver;
        if (!deleteReceiver)
            delete receiver;
    }
}

TEST(WindowTarget, ASenderLearnsThatItsMessageWasDropped) {
    // The worker must know when its end message never reached the window, so that it can
    // close the erase log itself.
    auto* receiver = new QObject;
    auto target = QtWindowTarget::Create(
        receiver, [](sys::UINT, sys::WPARAM, sys::LPARAM) { return sys::LRESULT{7}; });
    // The handle stays registered while the target is detached, so the failure below comes from
    // the target and not from an unknown handle.
    const sys::HWND handle = sys::RegisterWindow(target);
    sys::BOOL delivered = sys::TRUE;
    sys::LRESULT result = -1;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // The return value says whether the message was handled. The result alone could not, since
        // 0 is also a possible answer of a handler.
        delivered = sys::DeliverMessage(handle, 0x0501, 1, 0, &result);
        done = true;
    });
    target->Detach();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    EXPECT_FALSE(delivered);
    EXPECT_EQ(result, 0);
    sys::UnregisterWindow(handle);
    delete receiver;

    // While attached, the same call reports a handled message.
    auto* live = new QObject;
    auto liveTarget = QtWindowTarget::Create(
        live, [](sys::UINT, sys::WPARAM, sys::LPARAM) { return sys::LRESULT{7}; });
    const sys::HWND liveHandle = sys::RegisterWindow(liveTarget);
    // Sent from the GUI thread itself, so the handler runs at once and no events need handling.
    // Its 7 replaces the 0 left by the dropped message.
    EXPECT_TRUE(sys::DeliverMessage(liveHandle, 0x0501, 1, 0, &result));
    EXPECT_EQ(result, 7);
    // The handle is withdrawn before the receiver is deleted, so at no time does it lead to a
    // destroyed object.
    sys::UnregisterWindow(liveHandle);
    delete live;
}

}  // namespace
