// A modal dialog built from a template, with the life cycle of a classic dialog class:
// DoModal -> controls built -> OnInitDialog -> modal loop -> EndDialog.
//
// Derive from it, pass the template to the constructor and override what the dialog
// needs. How commands and keys arrive:
//
// - A push button click sends its id to OnCommand. The default OnCommand runs OnOK for
//   IDOK (1) and OnCancel for IDCANCEL (2) and passes every other id to the application
//   object when it is a CommandTarget (otherwise the command is ignored). Connect other
//   buttons to their handlers in the derived class (QPushButton::clicked).
// - Esc, the close box and QDialog::reject() run OnCancel; QDialog::accept() runs OnOK.
//   The default OnCancel ends the dialog with IDCANCEL; an override that returns without
//   calling EndDialog keeps the window open.
// - Enter presses the focused push button, else the default push button (a disabled
//   default button makes Enter do nothing). Without either, Enter sends IDOK (OnOK), like a
//   dialog box whose default id is IDOK. Qt's auto-default buttons are switched off, so a
//   dialog has no default button unless its template says so.
// - The default OnOK runs UpdateData(TRUE) and ends the dialog with IDOK only when the
//   data exchange succeeds.
//
// Every created dialog has a window handle (GetSafeHwnd) in the platform layer's window
// registry, so other threads can reach it through sys::SendMessageW: a message sent on the
// dialog's own thread runs WindowProc at once, one from another thread runs WindowProc on
// the dialog's thread while the sender waits. The handle is unregistered when the dialog
// ends or is destroyed; later messages to it fail with ERROR_INVALID_WINDOW_HANDLE.
//
// Tests: SetModalHook replaces the modal loop of every DoModal with a function that drives
// the dialog (presses buttons by id, reads texts) and returns; a dialog that the hook leaves
// open is ended with IDCANCEL, so no test blocks in a modal loop.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "sys/qt/dialog_controls.h"
#include "sys/qt/dialog_template.h"
#include "sys/types.h"
#include "sys/ui.h"

namespace sys::qt {

class DataExchange;
class QtWindowTarget;

/// Implemented by the application object (the QApplication subclass) to receive the
/// commands that no dialog handles, such as the Help button's command.
class CommandTarget {
  public:
    virtual ~CommandTarget() = default;
    /// TRUE when the command was handled.
    virtual BOOL OnCmdMsg(UINT id) = 0;
};

class TemplateDialog : public QDialog {
  public:
    /// Keeps a reference to the template (templates are constants with static lifetime).
    explicit TemplateDialog(const DialogTemplate& tmpl, QWidget* parent = nullptr);
    ~TemplateDialog() override;

    /// Creates the controls (first call only), registers the window handle, runs
    /// OnInitDialog and the modal loop (or the modal hook). Returns the code given to
    /// EndDialog: IDOK, IDCANCEL or any other code.
    int DoModal();
    /// Creates the controls, registers the handle and runs OnInitDialog, without a modal loop
    /// and without showing the window (modeless use, screenshots, tests). FALSE when the
    /// dialog was already created and has not ended.
    BOOL Create();
    /// Ends the dialog with the code: unregisters the handle, hides the window and leaves the
    /// modal loop. Does nothing when the dialog has already ended.
    void EndDialog(int result);
    /// true after EndDialog and before the next Create/DoModal.
    bool IsEnded() const { return m_ended; }
    /// The code given to the last EndDialog (0 before any).
    int EndCode() const { return m_endCode; }

    /// The control of an id, or null.
    QWidget* GetDlgItem(int id) const { return m_controls.GetDlgItem(id); }
    /// The control of an id as T, or null (see DialogControls::Item).
    template <class T>
    T* Item(int id) const {
        return m_controls.Item<T>(id);
    }
    DialogControls& Controls() { return m_controls; }
    const DialogControls& Controls() const { return m_controls; }
    const DialogTemplate& Template() const { return m_template; }

    /// The registered window handle; null before Create and after the dialog has ended.
    HWND GetSafeHwnd() const { return m_hWnd; }

    /// Exchanges values between the members and the controls through DoDataExchange:
    /// TRUE takes them from the controls (with validation), FALSE shows them. FALSE when a
    /// validation failed (its message was shown and the focus is on the control).
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    /// Puts the focus on a control of the dialog; a line edit gets its text selected.
    void GotoDlgCtrl(QWidget* control);

    /// Runs the command of a control id as a click would (OnCommand). TRUE when handled.
    BOOL SendCommand(int id) { return OnCommand(id); }
    /// Calls WindowProc directly; on the dialog's own thread only.
    LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
        return WindowProc(message, wParam, lParam);
    }

    using ModalHook = std::function<void(TemplateDialog&)>;
    /// Installs a hook that replaces the modal loop of every DoModal (null: none). The
    /// dialog is shown and initialised when the hook runs. Returns the previous hook.
    static ModalHook SetModalHook(ModalHook hook);

  protected:
    /// Called once the controls exist: the default shows the members (UpdateData(FALSE))
    /// and returns TRUE.
    virtual BOOL OnInitDialog();
    /// Binds controls and exchanges values; the default does nothing.
    virtual void DoDataExchange(DataExchange& dx);
    /// IDOK: takes the values (UpdateData(TRUE)) and ends with IDOK when that succeeds.
    virtual void OnOK();
    /// IDCANCEL, Esc, close box: ends with IDCANCEL.
    virtual void OnCancel();
    /// A control's command (push button clicks); see the file comment. TRUE when handled.
    virtual BOOL OnCommand(int id);
    /// A message sent to the window handle; the default returns 0.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    void accept() override;
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool BuildOnce();
    void RegisterHandle();
    void UnregisterHandle();

    const DialogTemplate& m_template;
    DialogControls m_controls;
    bool m_built = false;
    bool m_created = false;
    bool m_ended = false;
    int m_endCode = 0;
    HWND m_hWnd = nullptr;
    std::shared_ptr<QtWindowTarget> m_target;
};

}  // namespace sys::qt
