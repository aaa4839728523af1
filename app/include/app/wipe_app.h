// The application object: sets up the program's identity and message boxes, runs the main
// window modally and ends the program when it closes.
#pragma once

#include <QApplication>

#include "sys/qt/template_dialog.h"
#include "sys/types.h"

class CWipeApp : public QApplication, public sys::qt::CommandTarget {
  public:
    CWipeApp(int& argc, char** argv);
    /// Takes the program's message-box host out again.
    ~CWipeApp() override;

    /// Runs the main window modally; returns FALSE, so no message loop of its own follows.
    sys::BOOL InitInstance();

    /// The organisation name stands for the framework's registry key; nothing is stored.
    void SetRegistryKey(const char16_t* key);

    /// Commands that no window handled: the Help button's ID_HELP goes to OnHelp.
    sys::BOOL OnCmdMsg(sys::UINT id) override;
    /// Opens the program's own help, from which the About box is reachable too.
    void OnHelp();

    QWidget* m_pMainWnd = nullptr;

  private:
    sys::UiHost* m_previousHost = nullptr;
};
