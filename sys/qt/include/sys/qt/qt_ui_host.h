// The Qt side of sys::MessageBoxW: modal QMessageBox boxes on the GUI thread.
//
// A box asked for on the GUI thread is shown at once; a call from another thread is
// carried to the GUI thread (Qt::BlockingQueuedConnection) and waits for the answer, so a
// worker can ask the operator and go on when the box is dismissed.
//
// The caption is the one given, or the program's display name when it is empty. The
// icon follows the MB_ICON* bits (exclamation: warning icon); MB_OKCANCEL gives OK and
// Cancel, MB_YESNO Yes and No, MB_YESNOCANCEL Yes, No and Cancel (Esc: Cancel), everything
// else an OK button. The answer is IDOK or IDCANCEL
// (Esc in an OK/Cancel box is Cancel, in an OK box OK), or IDYES or IDNO (Esc and the close
// box are No). MB_DEFBUTTON2 makes the second button the default, so Enter does not answer
// a dangerous question with yes. The owner handle, when it names a registered dialog,
// becomes the box's parent.
#pragma once

#include <functional>
#include <string>

#include "sys/types.h"
#include "sys/ui.h"

class QMessageBox;

namespace sys::qt {

class QtUiHost : public UiHost {
  public:
    QtUiHost() = default;
    int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                   UINT type) override;
    /// Three buttons with the given labels; Enter, Esc and the close box answer the third.
    int AskThree(HWND owner, const std::u16string& text, const std::u16string& caption,
                 const std::u16string (&labels)[3]) override;

    /// Gives `box` the caption, text, icon and buttons of a box of `type`, as MessageBox shows
    /// it (tools render boxes through this to picture them).
    static void Prepare(QMessageBox& box, const std::u16string& text, const std::u16string& caption,
                        UINT type);
    /// The answer of a prepared box after it was closed.
    static int AnswerOf(const QMessageBox& box, UINT type);

  private:
    int ShowHere(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type);
};

}  // namespace sys::qt
