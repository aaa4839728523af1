/*
 * Carries a window message to the thread of a Qt object and brings the handler's result back.
 * Calls are addressed to a private context object on that thread, not to the receiver, so posting
 * one needs no look at a receiver that may be going away. Whether the window still exists is
 * decided in DeliverHere, on the receiver's thread, where Detach runs too; that is why neither
 * takes a lock. The handle-to-widget map at the end is separate and belongs to the GUI thread.
 */
#include "sys/qt/qt_window_target.h"

#include <QMetaObject>
#include <QThread>
#include <QWidget>
#include <map>

#include "sys/error.h"

namespace sys::qt {

std::shared_ptr<QtWindowTarget> QtWindowTarget::Create(QObject* receiver, Handler handler) {
    return std::shared_ptr<QtWindowTarget>(new QtWindowTarget(receiver, std::move(handler)));
}

QtWindowTarget::QtWindowTarget(QObject* receiver, Handler handler)
    : m_context(new QObject), m_receiver(receiver), m_handler(std::move(handler)) {
    // Must happen here, on the creating thread, as Qt lets an object be pushed only from the
    // thread it lives on.
    if (receiver)
        m_context->moveToThread(receiver->thread());
}

QtWindowTarget::~QtWindowTarget() {
    // The last owner may be a worker that has just delivered; the context belongs to the
    // receiver's thread and is deleted there.
    if (m_context->thread() == QThread::currentThread())
        delete m_context;
    else
        m_context->deleteLater();
}

void QtWindowTarget::Detach() {
    m_receiver = nullptr;
    m_handler = nullptr;
}

QObject* QtWindowTarget::Receiver() const {
    return m_receiver.data();
}

LRESULT QtWindowTarget::DeliverHere(UINT message, WPARAM wParam, LPARAM lParam, bool* delivered) {
    *delivered = false;
    // The QPointer turns null by itself when the receiver is destroyed, so this also covers a
    // receiver that went without Detach.
    if (!m_receiver || !m_handler)
        return 0;
    *delivered = true;
    return m_handler(message, wParam, lParam);
}

LRESULT QtWindowTarget::Deliver(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    TryDeliver(message, wParam, lParam, &result);
    return result;
}

bool QtWindowTarget::TryDeliver(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    bool delivered = false;
    LRESULT answer = 0;
    // A blocking queued call to the current thread would deadlock, so this case calls the handler
    // directly.
    if (m_context->thread() == QThread::currentThread()) {
        answer = DeliverHere(message, wParam, lParam, &delivered);
    } else {
        // If the receiver's thread drops the call (its event loop is gone), Qt releases the
        // waiting sender and `delivered` stays false.
        QMetaObject::invokeMethod(
            m_context,
            [this, message, wParam, lParam, &delivered, &answer] {
                answer = DeliverHere(message, wParam, lParam, &delivered);
            },
            Qt::BlockingQueuedConnection);
    }
    *result = delivered ? answer : 0;
    if (!delivered)
        sys::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return delivered;
}

namespace {
// QPointer values make a widget that was destroyed but not forgotten read as null.
std::map<HWND, QPointer<QWidget>>& HandleWidgets() {
    static std::map<HWND, QPointer<QWidget>> widgets;
    return widgets;
}
}  // namespace

QWidget* WidgetFromHandle(HWND window) {
    if (!window)
        return nullptr;
    const auto it = HandleWidgets().find(window);
    return it == HandleWidgets().end() ? nullptr : it->second.data();
}

void SetHandleWidget(HWND window, QWidget* widget) {
    if (!window)
        return;
    if (widget)
        HandleWidgets()[window] = widget;
    else
        HandleWidgets().erase(window);
}

}  // namespace sys::qt
