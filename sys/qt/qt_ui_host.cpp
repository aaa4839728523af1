/*
 * Maps the bits of a Win32 message-box type to a QMessageBox and maps the button that closed it
 * back to an ID code. MessageBox and AskThree first compare the calling thread with the
 * application object's thread: on that thread they run the box directly, otherwise they post the
 * same work there and block until it has written the answer. Prepare and AnswerOf form a pair that
 * must be given the same type, because the second looks up the standard buttons that the first
 * added. Without an application object no box appears and a fixed answer comes back.
 */
#include "sys/qt/qt_ui_host.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>

#include "sys/qt/qt_window_target.h"

namespace sys::qt {

namespace {
// The type packs three choices into separate hex digits. For example 0x0124 splits into 0x0004
// (Yes and No), 0x0020 (question icon) and 0x0100 (second button is the default).
constexpr UINT kIconMask = 0x00F0;
constexpr UINT kIconHand = 0x0010;      // MB_ICONHAND / MB_ICONERROR
constexpr UINT kIconQuestion = 0x0020;  // MB_ICONQUESTION
constexpr UINT kIconAsterisk = 0x0040;  // MB_ICONASTERISK / MB_ICONINFORMATION
constexpr UINT kTypeMask = 0x000F;
constexpr UINT kDefaultMask = 0x0F00;

// Compares the whole icon digit instead of testing single bits: the exclamation value 0x0030
// contains the bits of both 0x0010 and 0x0020 and would otherwise pass for one of those.
QMessageBox::Icon IconOf(UINT type) {
    switch (type & kIconMask) {
        case MB_ICONEXCLAMATION:
            return QMessageBox::Warning;
        case kIconHand:
            return QMessageBox::Critical;
        case kIconQuestion:
            return QMessageBox::Question;
        case kIconAsterisk:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}
}  // namespace

// Only adds buttons and removes none, so the box should come in without any.
void QtUiHost::Prepare(QMessageBox& box, const std::u16string& text, const std::u16string& caption,
                       UINT type) {
    QString title = QString::fromStdU16String(caption);
    if (title.isEmpty())
        title = QGuiApplication::applicationDisplayName();
    box.setWindowTitle(title);
    box.setIcon(IconOf(type));
    box.setText(QString::fromStdU16String(text));
    // With Qt's automatic format, text that looks like HTML would be rendered as markup; plain
    // text shows characters such as < as they are.
    box.setTextFormat(Qt::PlainText);
    QPushButton* first = nullptr;
    QPushButton* second = nullptr;
    switch (type & kTypeMask) {
        case MB_OKCANCEL:
            first = box.addButton(QMessageBox::Ok);
            second = box.addButton(QMessageBox::Cancel);
            break;
        case MB_YESNO:
            first = box.addButton(QMessageBox::Yes);
            second = box.addButton(QMessageBox::No);
            break;
        case MB_YESNOCANCEL: {
            first = box.addButton(QMessageBox::Yes);
            second = box.addButton(QMessageBox::No);
            QPushButton* third = box.addButton(QMessageBox::Cancel);
            box.setDefaultButton((type & kDefaultMask) == MB_DEFBUTTON3   ? third
                                 : (type & kDefaultMask) == MB_DEFBUTTON2 ? second
                                                                          : first);
            // Returns here because the shared lines below know two buttons only and would make No
            // the Esc answer instead of Cancel.
            box.setEscapeButton(third);
            return;
        }
        default:
            first = box.addButton(QMessageBox::Ok);
            break;
    }
    // A lone OK button leaves second null, so MB_DEFBUTTON2 has no effect there and OK is both
    // default and Esc button.
    box.setDefaultButton(second && (type & kDefaultMask) == MB_DEFBUTTON2 ? second : first);
    box.setEscapeButton(second ? second : first);
}

// Compares button pointers. With a type other than the prepared one, button() can return null,
// which would equal the null clickedButton() of a box that nobody clicked and count as a yes.
int QtUiHost::AnswerOf(const QMessageBox& box, UINT type) {
    const auto* clicked = box.clickedButton();
    // A box closed any other way than by its first button (Esc, the close box) says no.
    switch (type & kTypeMask) {
        case MB_OKCANCEL:
            return clicked == box.button(QMessageBox::Ok) ? IDOK : IDCANCEL;
        case MB_YESNO:
            return clicked == box.button(QMessageBox::Yes) ? IDYES : IDNO;
        case MB_YESNOCANCEL:
            return clicked == box.button(QMessageBox::Yes)  ? IDYES
                   : clicked == box.button(QMessageBox::No) ? IDNO
                                                            : IDCANCEL;
        default:
            return IDOK;
    }
}

// The labels answer IDYES, IDNO and IDCANCEL in that order.
int QtUiHost::AskThree(HWND owner, const std::u16string& text, const std::u16string& caption,
                       const std::u16string (&labels)[3]) {
    const auto show = [&] {
        QMessageBox box(WidgetFromHandle(owner));
        Prepare(box, text, caption, MB_OK | MB_ICONQUESTION);
        // Prepare is used for its caption, icon and text; the single OK button it added has to go
        // before the three labelled ones come in.
        box.removeButton(box.buttons().front());
        QPushButton* buttons[3];
        for (int i = 0; i < 3; ++i)
            buttons[i] = box.addButton(QString::fromStdU16String(labels[i]),
                                       i == 2 ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        box.setDefaultButton(buttons[2]);
        box.setEscapeButton(buttons[2]);
        box.exec();
        const auto* clicked = box.clickedButton();
        // Decided by pointer, not by role, since the first two buttons share AcceptRole.
        return clicked == buttons[0] ? IDYES : clicked == buttons[1] ? IDNO : IDCANCEL;
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return IDCANCEL;
    if (QThread::currentThread() == app->thread())
        return show();
    // This value stands if the posted call never runs.
    int answer = IDCANCEL;
    // Capturing locals by reference works because the sender blocks until the lambda is done. A
    // blocking call to one's own thread would deadlock, hence the thread test above.
    QMetaObject::invokeMethod(
        app, [&] { answer = show(); }, Qt::BlockingQueuedConnection);
    return answer;
}

// Runs on the GUI thread only: besides the widgets, the handle lookup reads a map that has no
// lock.
int QtUiHost::ShowHere(HWND owner, const std::u16string& text, const std::u16string& caption,
                       UINT type) {
    QMessageBox box(WidgetFromHandle(owner));
    Prepare(box, text, caption, type);
    box.exec();
    return AnswerOf(box, type);
}

int QtUiHost::MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                         UINT type) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return IDOK;
    if (QThread::currentThread() == app->thread())
        return ShowHere(owner, text, caption, type);
    int answer = IDOK;
    QMetaObject::invokeMethod(
        app, [&] { answer = ShowHere(owner, text, caption, type); }, Qt::BlockingQueuedConnection);
    return answer;
}

}  // namespace sys::qt
