/*
 * Takes a template dialog from building its controls to its end code. Create does the set-up and
 * DoModal adds the modal loop or the hook. Button clicks, Enter, accept and reject all meet in
 * OnCommand, which chooses OnOK, OnCancel or the application object. EndDialog marks the dialog
 * ended, stores the code and drops the handle before the window closes; after that the same object
 * can be created again with the controls it already has.
 */
#include "sys/qt/template_dialog.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

#include "sys/qt/data_exchange.h"
#include "sys/qt/qt_window_target.h"

namespace sys::qt {

namespace {
// GUI thread only, like every dialog.
TemplateDialog::ModalHook& Hook() {
    static TemplateDialog::ModalHook hook;
    return hook;
}
}  // namespace

TemplateDialog::TemplateDialog(const DialogTemplate& tmpl, QWidget* parent)
    : QDialog(parent), m_template(tmpl) {}

TemplateDialog::~TemplateDialog() {
    UnregisterHandle();
}

TemplateDialog::ModalHook TemplateDialog::SetModalHook(ModalHook hook) {
    ModalHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

bool TemplateDialog::BuildOnce() {
    // Building again would connect each button a second time and run its command twice per click.
    // After a failed build the flag stays false, so the next Create tries again.
    if (m_built)
        return true;
    m_built = m_controls.Build(*this, m_template);
    if (!m_built)
        return false;
    for (int id : m_controls.ItemIds()) {
        auto* button = m_controls.Item<QPushButton>(id);
        // Connects a button only under its own control id, so that a click does not send another
        // one.
        if (!button || m_controls.GetDlgCtrlID(button) != id)
            continue;
        connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    }
    return true;
}

void TemplateDialog::RegisterHandle() {
    if (m_hWnd)
        return;
    // The handler holds a plain pointer to the dialog, so the target must be detached before the
    // dialog goes; the destructor sees to that when EndDialog was not called.
    m_target = QtWindowTarget::Create(this, [this](UINT message, WPARAM wParam, LPARAM lParam) {
        return WindowProc(message, wParam, lParam);
    });
    m_hWnd = sys::RegisterWindow(m_target);
    SetHandleWidget(m_hWnd, this);
}

void TemplateDialog::UnregisterHandle() {
    if (!m_hWnd)
        return;
    // Detach first: a message already on its way from a worker then finds the window gone.
    m_target->Detach();
    SetHandleWidget(m_hWnd, nullptr);
    sys::UnregisterWindow(m_hWnd);
    m_hWnd = nullptr;
    m_target.reset();
}

BOOL TemplateDialog::Create() {
    // Refuses only while the dialog is open: before the first Create m_created is false, and after
    // EndDialog m_ended is true.
    if (m_created && !m_ended)
        return FALSE;
    if (!BuildOnce())
        return FALSE;
    m_created = true;
    m_ended = false;
    m_endCode = 0;
    setResult(0);
    // Registered before OnInitDialog, so overrides can already use GetSafeHwnd or hand the handle
    // to a worker.
    RegisterHandle();
    // A FALSE return leaves the focus where OnInitDialog put it.
    if (OnInitDialog()) {
        // The first control of the tab order that takes the focus gets it.
        for (int id : m_controls.ItemIds()) {
            QWidget* widget = m_controls.GetDlgItem(id);
            if (widget && widget->isEnabled() && widget->focusPolicy() & Qt::TabFocus) {
                widget->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    return TRUE;
}

int TemplateDialog::DoModal() {
    // Here -1 means that no dialog ran: it was already open or its controls could not be built.
    if (!Create())
        return -1;
    if (m_ended)
        return m_endCode;  // OnInitDialog ended the dialog already
    if (!parentWidget()) {
        // Like an owned dialog: keep it above the window that was active when it opened.
        if (QWidget* owner = QApplication::activeWindow(); owner && owner != this) {
            // Called for its side effect: it creates the native window, without which
            // windowHandle() would still be null before the first show.
            winId();
            if (windowHandle() && owner->windowHandle())
                windowHandle()->setTransientParent(owner->windowHandle());
        }
    }
    if (Hook()) {
        ModalHook hook = Hook();  // the hook may open nested dialogs that use it too
        show();
        hook(*this);
        if (!m_ended)
            EndDialog(IDCANCEL);
        return m_endCode;
    }
    exec();
    // Reached when the loop ended without EndDialog, for instance through a direct done(7), which
    // then gives 7; a result of 0 becomes IDCANCEL.
    if (!m_ended)
        EndDialog(result() ? result() : IDCANCEL);
    return m_endCode;
}

void TemplateDialog::EndDialog(int result) {
    if (m_ended)
        return;
    // Set before anything else, so a slot that calls EndDialog again while the window closes
    // changes nothing and the first code stays.
    m_ended = true;
    m_endCode = result;
    UnregisterHandle();
    // Calls done directly, since accept and reject are overridden to run commands and would lead
    // back here.
    QDialog::done(result);
}

BOOL TemplateDialog::UpdateData(BOOL saveAndValidate) {
    DataExchange dx(*this, saveAndValidate);
    // A failed validation arrives as an exception, which skips the rest of DoDataExchange.
    try {
        DoDataExchange(dx);
    } catch (const DataExchange::Failure&) {
        return FALSE;
    }
    return TRUE;
}

void TemplateDialog::GotoDlgCtrl(QWidget* control) {
    if (!control)
        return;
    control->setFocus(Qt::OtherFocusReason);
    if (auto* edit = dynamic_cast<QLineEdit*>(control))
        edit->selectAll();
    // A spin box is not a QLineEdit, so the cast above misses it and it needs its own selection.
    if (auto* spin = dynamic_cast<QAbstractSpinBox*>(control))
        spin->selectAll();
}

BOOL TemplateDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void TemplateDialog::DoDataExchange(DataExchange&) {}

void TemplateDialog::OnOK() {
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void TemplateDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL TemplateDialog::OnCommand(int id) {
    if (id == IDOK) {
        OnOK();
        return TRUE;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    // The cast gives null both without an application object and when that object takes no
    // commands.
    if (auto* app = dynamic_cast<CommandTarget*>(QCoreApplication::instance()))
        return app->OnCmdMsg(static_cast<UINT>(id));
    return FALSE;
}

LRESULT TemplateDialog::WindowProc(UINT, WPARAM, LPARAM) {
    return 0;
}

// Does not go on to QDialog::accept, which would close the window even when OnOK had refused the
// data.
void TemplateDialog::accept() {
    OnCommand(IDOK);
}

void TemplateDialog::reject() {
    OnCommand(IDCANCEL);
}

void TemplateDialog::keyPressEvent(QKeyEvent* event) {
    // Enter on the numeric keypad carries KeypadModifier; with Shift or Ctrl held, the key goes to
    // QDialog instead.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // The focused push button takes Enter, else the default one (a disabled default
            // button makes Enter do nothing); a dialog without one gets IDOK.
            if (auto* focused = dynamic_cast<QPushButton*>(focusWidget())) {
                if (focused->isEnabled())
                    focused->click();
                return;
            }
            for (QPushButton* button : findChildren<QPushButton*>()) {
                // isVisible() is also false while the dialog itself is not shown, so after a bare
                // Create, with no push button focused, Enter falls through to IDOK.
                if (button->isDefault() && button->isVisible()) {
                    if (button->isEnabled())
                        button->click();
                    return;
                }
            }
            // Goes through OnCommand, not straight to OnOK, so an override of OnCommand sees Enter
            // as well.
            OnCommand(IDOK);
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

}  // namespace sys::qt
