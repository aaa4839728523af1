// The Qt message-box host: the box it shows, its answers, and a call from another thread
// carried to the GUI thread.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>
#include <ostream>
#include <string>
#include <thread>

#include "case_name.h"
#include "sys/qt/qt_ui_host.h"
#include "sys/ui.h"

namespace {

using sys::qt::QtUiHost;

// Puts up real message boxes through sys::MessageBoxW and sys::AskThreeW with a QtUiHost
// installed, and answers them from timers. The call returns only once the box is answered, so the
// timer that presses the button has to be running before the call is made. In the parameterised
// test the timer copies what the box shows into a Seen record, and the expectations read it after
// the call has returned. Both tests keep the host that was installed before and put it back,
// because their own host is a local object.
struct Seen {
    bool found = false;
    bool onGuiThread = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
};

// Watches for the host's box on the GUI thread, records it and presses a button.
class BoxDriver {
  public:
    // The lambda holds references to seen and to this driver, so seen must outlive the driver. The
    // test declares Seen first, which makes it the last of the two to be destroyed.
    BoxDriver(QMessageBox::StandardButton press, Seen& seen) {
        QObject::connect(&m_timer, &QTimer::timeout, [press, &seen, this] {
            // The result is null until a modal box is up, and the cast also gives null for another
            // kind of modal widget. Such a tick does nothing and the next one, 5 ms later, looks
            // again.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || seen.found)
                return;
            // All properties are copied before the press, since the press closes the box and lets
            // the host's call return.
            seen.found = true;
            seen.onGuiThread = QThread::currentThread() == qApp->thread();
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            seen.buttons = static_cast<int>(box->buttons().size());
            // Escape stands for a key press here, not for a button of the box. If a requested
            // button is absent, nothing is pressed and the box stays up until the test's
            // ten-second timer closes it.
            if (press == QMessageBox::Escape)
                QTest::keyClick(box, Qt::Key_Escape);
            else if (QAbstractButton* b = box->button(press))
                b->click();
            m_timer.stop();
        });
        m_timer.start(5);
    }

  private:
    QTimer m_timer;
};

struct Case {
    const char* name;
    sys::UINT type;
    QMessageBox::StandardButton press;  // Escape: the Esc key's rejection
    int answer;
    int buttons;
    QMessageBox::Icon icon;
    bool fromWorker;
};

using zeltest::PrintTo;  // table rows print as their names

// Esc answers IDCANCEL where a Cancel button exists, but IDOK in a box whose only button is OK.
// The worker rows repeat two answers with the call made off the GUI thread.
const Case kCases[] = {
    {.name = "OkBox",
     .type = sys::MB_OK | sys::MB_ICONEXCLAMATION,
     .press = QMessageBox::Ok,
     .answer = sys::IDOK,
     .buttons = 1,
     .icon = QMessageBox::Warning,
     .fromWorker = false},
    {.name = "OkCancelAnsweredCancel",
     .type = sys::MB_OKCANCEL | sys::MB_ICONEXCLAMATION,
     .press = QMessageBox::Cancel,
     .answer = sys::IDCANCEL,
     .buttons = 2,
     .icon = QMessageBox::Warning,
     .fromWorker = false},
    {.name = "OkCancelEscapeIsCancel",
     .type = sys::MB_OKCANCEL,
     .press = QMessageBox::Escape,
     .answer = sys::IDCANCEL,
     .buttons = 2,
     .icon = QMessageBox::NoIcon,
     .fromWorker = false},
    {.name = "OkBoxEscapeIsOk",
     .type = sys::MB_OK,
     .press = QMessageBox::Escape,
     .answer = sys::IDOK,
     .buttons = 1,
     .icon = QMessageBox::NoIcon,
     .fromWorker = false},
    {.name = "FromWorkerOk",
     .type = sys::MB_OKCANCEL | sys::MB_ICONEXCLAMATION,
     .press = QMessageBox::Ok,
     .answer = sys::IDOK,
     .buttons = 2,
     .icon = QMessageBox::Warning,
     .fromWorker = true},
    {.name = "FromWorkerCancel",
     .type = sys::MB_OKCANCEL | sys::MB_ICONEXCLAMATION,
     .press = QMessageBox::Cancel,
     .answer = sys::IDCANCEL,
     .buttons = 2,
     .icon = QMessageBox::Warning,
     .fromWorker = true},
};

class QtUiHostBox : public ::testing::TestWithParam<Case> {};

TEST_P(QtUiHostBox, ShowsTheBoxAndReturnsTheAnswer) {
    const Case& c = GetParam();
    QtUiHost host;
    sys::UiHost* previous = sys::InstallUiHost(&host);
    Seen seen;
    BoxDriver driver(c.press, seen);
    QTimer::singleShot(10000, [] {  // never hang the suite
        if (auto* box = QApplication::activeModalWidget())
            box->close();
    });
    int answer = 0;
    if (c.fromWorker) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            answer = sys::MessageBoxW(nullptr, u"Worker asks", u"ZEL Quillane", c.type);
            done = true;
        });
        // The worker waits in MessageBoxW for a box that runs on this thread, so events must be
        // handled here until it is done. Joining straight away would leave both threads waiting
        // for each other.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        worker.join();
    } else {
        answer = sys::MessageBoxW(nullptr, u"L\u00f6schvorgang?", u"", c.type);
    }
    // This comes before the ASSERT below, which leaves the test on failure and would otherwise
    // leave a pointer to the destroyed host installed.
    sys::InstallUiHost(previous);

    ASSERT_TRUE(seen.found);
    EXPECT_TRUE(seen.onGuiThread);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(seen.buttons, c.buttons);
    EXPECT_EQ(seen.icon, c.icon);
    if (c.fromWorker) {
        EXPECT_EQ(seen.text, QStringLiteral("Worker asks"));
        EXPECT_EQ(seen.title, QStringLiteral("ZEL Quillane"));
    } else {
        EXPECT_EQ(seen.text, QStringLiteral("L\u00f6schvorgang?"));
        // An empty caption becomes the program's name.
        EXPECT_EQ(seen.title, QApplication::applicationDisplayName());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, QtUiHostBox, ::testing::ValuesIn(kCases), zeltest::CaseName());

// Three labelled buttons: each answers its own code, and Esc the last one.
TEST(QtUiHostAskThree, LabelledButtonsAndEscapeIsTheLast) {
    QtUiHost host;
    sys::UiHost* previous = sys::InstallUiHost(&host);
    const std::u16string labels[3] = {u"Overwrite", u"Sanitize instead", u"Cancel"};
    // Presses 0, 1 and 2 index labels and expect IDYES, IDNO and IDCANCEL. The value -1 sends Esc
    // and expects IDCANCEL too.
    for (int press : {0, 1, 2, -1}) {
        QStringList texts;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Stopped before the press, so that no later tick answers the same box twice.
            timer.stop();
            for (QAbstractButton* b : box->buttons())
                texts << b->text();
            if (press < 0)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == QString::fromStdU16String(labels[press]))
                        b->click();
        });
        timer.start(5);
        const int answer = sys::AskThreeW(nullptr, u"Which?", u"ZEL Quillane", labels);
        EXPECT_EQ(answer, press == 0   ? sys::IDYES
                          : press == 1 ? sys::IDNO
                                       : sys::IDCANCEL)
            << press;
        // Sorting makes the comparison independent of the order in which the box lists its
        // buttons.
        texts.sort();
        EXPECT_EQ(texts, (QStringList{"Cancel", "Overwrite", "Sanitize instead"})) << press;
    }
    sys::InstallUiHost(previous);
}

}  // namespace
