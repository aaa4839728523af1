// The Qt side of sys::SendMessageW: a registered window whose messages run on the thread
// of a Qt object (the GUI thread).
//
// A message sent on that thread runs the handler at once; one sent from another thread is
// carried to it (Qt::BlockingQueuedConnection) and the sender waits for the result. Once
// the window is detached (its dialog ended or was destroyed) or the receiving object is
// gone, Deliver returns 0 with ERROR_INVALID_WINDOW_HANDLE and touches nothing of the
// window, also for a message that was already on its way.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "sys/types.h"
#include "sys/ui.h"

namespace sys::qt {

class QtWindowTarget : public WindowTarget {
  public:
    using Handler = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;

    /// A target for a receiver object; the handler runs on the receiver's thread, only while
    /// the receiver exists and the target is attached. Create it on the receiver's thread.
    static std::shared_ptr<QtWindowTarget> Create(QObject* receiver, Handler handler);
    ~QtWindowTarget() override;

    /// Runs the handler on the receiver's thread and returns its result (see above).
    LRESULT Deliver(UINT message, WPARAM wParam, LPARAM lParam) override;
    /// As Deliver, and false when the handler did not run (the window had gone).
    bool TryDeliver(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    /// Stops delivery for good; call on the receiver's thread before the receiver goes.
    void Detach();
    /// The receiver while attached, else null (receiver's thread only).
    QObject* Receiver() const;

  private:
    QtWindowTarget(QObject* receiver, Handler handler);
    LRESULT DeliverHere(UINT message, WPARAM wParam, LPARAM lParam, bool* delivered);

    QObject* m_context;  // lives on the receiver's thread for as long as this target
    QPointer<QObject> m_receiver;
    Handler m_handler;
};

/// The widget registered under a window handle by a TemplateDialog, or null (GUI thread).
QWidget* WidgetFromHandle(HWND window);
/// Records (widget non-null) or forgets (null) the widget of a handle (GUI thread).
void SetHandleWidget(HWND window, QWidget* widget);

}  // namespace sys::qt
