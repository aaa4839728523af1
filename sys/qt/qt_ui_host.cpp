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
constexpr UINT kIconMask = 0x00F0;
constexpr UINT kIconHand = 0x0010;      // MB_ICONHAND / MB_ICONERROR
constexpr UINT kIconQuestion = 0x0020;  // MB_ICONQUESTION
constexpr UINT kIconAsterisk = 0x0040;  // MB_ICONASTERISK / MB_ICONINFORMATION
constexpr UINT kTypeMask = 0x000F;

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

int QtUiHost::ShowHere(HWND owner, const std::u16string& text, const std::u16string& caption,
                       UINT type) {
    QString title = QString::fromStdU16String(caption);
    if (title.isEmpty())
        title = QGuiApplication::applicationDisplayName();
    QMessageBox box(IconOf(type), title, QString::fromStdU16String(text), QMessageBox::NoButton,
                    WidgetFromHandle(owner));
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    QPushButton* cancel = nullptr;
    if ((type & kTypeMask) == MB_OKCANCEL)
        cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel ? cancel : ok);
    box.exec();
    // An OK/Cancel box closed any other way than by OK (Esc, the close box) is cancelled.
    if (cancel)
        return box.clickedButton() == ok ? IDOK : IDCANCEL;
    return IDOK;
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
