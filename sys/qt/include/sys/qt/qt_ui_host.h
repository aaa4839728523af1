// The Qt side of sys::MessageBoxW: modal QMessageBox boxes on the GUI thread.
//
// A box asked for on the GUI thread is shown at once; a call from another thread is
// carried to the GUI thread (Qt::BlockingQueuedConnection) and waits for the answer, so a
// worker can ask the operator and go on when the box is dismissed.
//
// The caption is the one given, or the program's display name when it is empty. The
// icon follows the MB_ICON* bits (exclamation: warning icon); MB_OKCANCEL gives OK and
// Cancel, everything else an OK button. The answer is IDOK or IDCANCEL (Esc in an OK/Cancel
// box is Cancel, in an OK box OK). The owner handle, when it names a registered dialog,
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

  private:
    int ShowHere(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type);
};

}  // namespace sys::qt
