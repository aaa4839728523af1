// The user-interface services the engine needs: modal message boxes, window
// messages sent synchronously between threads, and a detached thread start.
//
// The GUI installs a UiHost (Qt message boxes) and registers its main window
// as a WindowTarget; tests install doubles that record what was shown and sent.
#pragma once

#include <memory>
#include <string>

#include "sys/sys_export.h"
#include "sys/types.h"

namespace sys {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr UINT WM_USER = 0x0400;

/// The header every control notification starts with: the sending control's window, its id
/// and the notification code.
struct NMHDR {
    HWND hwndFrom;
    ULONG_PTR idFrom;
    UINT code;
};

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_DEFBUTTON2 = 0x0100;  // the second button (No, Cancel) is the default
constexpr UINT MB_DEFBUTTON3 = 0x0200;  // the third button (Cancel) is the default
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

/// Where message boxes are shown. Called on whichever thread asked; an implementation
/// that must show boxes on one thread carries the call there and waits for the answer.
class ZELSYS_API UiHost {
  public:
    virtual ~UiHost() = default;
    /// Shows a modal box and returns IDOK or IDCANCEL (MB_YESNO: IDYES or IDNO;
    /// MB_YESNOCANCEL: IDYES, IDNO or IDCANCEL).
    virtual int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                           UINT type) = 0;
    /// A question with three buttons of the given labels, the third the default and the one
    /// Esc and the close box answer: IDYES for the first, IDNO for the second, IDCANCEL for
    /// the third. A host without labelled buttons shows an MB_YESNOCANCEL box.
    virtual int AskThree(HWND owner, const std::u16string& text, const std::u16string& caption,
                         const std::u16string (&labels)[3]) {
        (void)labels;
        return MessageBox(owner, text, caption, MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_ICONQUESTION);
    }
};

/// Installs the message-box host (not owned; null: none). Returns the previous one.
ZELSYS_API UiHost* InstallUiHost(UiHost* host);

/// Shows a modal message box through the installed host; IDOK or IDCANCEL (MB_YESNO: IDYES or
/// IDNO). Without a host the text goes to standard error and the answer is IDOK (IDNO for a
/// yes/no question: nobody said yes).
ZELSYS_API int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

/// UiHost::AskThree through the installed host; without a host IDCANCEL (nobody chose).
ZELSYS_API int AskThreeW(HWND owner, LPCWSTR text, LPCWSTR caption,
                         const std::u16string (&labels)[3]);

/// A window that can receive messages. Deliver runs the window's handler; when it is called
/// from another thread than the window's own, it carries the call to that thread and waits.
class ZELSYS_API WindowTarget {
  public:
    virtual ~WindowTarget() = default;
    virtual LRESULT Deliver(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    /// Deliver that says whether the handler ran: false when the window went away after it
    /// was looked up (its dialog closed while the message was on its way). The handler's
    /// result goes to *result. Targets that can lose a message on its way override it.
    virtual bool TryDeliver(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
        *result = Deliver(message, wParam, lParam);
        return true;
    }
};

/// Registers a window and returns its handle (never null).
ZELSYS_API HWND RegisterWindow(std::shared_ptr<WindowTarget> target);
/// Unregisters a window; later messages to its handle fail.
ZELSYS_API void UnregisterWindow(HWND window);
/// TRUE while the handle names a registered window.
ZELSYS_API BOOL IsWindow(HWND window);

/// Sends a message to a registered window and waits until it has been handled; the handler's
/// result. 0 with ERROR_INVALID_WINDOW_HANDLE when the window is not (or no longer) registered.
ZELSYS_API LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/// SendMessageW that tells a handled message from an unknown window: TRUE and the handler's
/// result in *result (when given); FALSE with ERROR_INVALID_WINDOW_HANDLE (and *result 0) when
/// the window is not (or no longer) registered, or went away before its handler ran.
ZELSYS_API BOOL DeliverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                               LRESULT* result);

/// Starts a detached thread running proc(arg) at normal priority; FALSE when it cannot start.
ZELSYS_API BOOL StartThread(unsigned (*proc)(void*), void* arg);

}  // namespace sys
