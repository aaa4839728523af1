// The application object: sets up the program's identity and message boxes, runs the main
// window modally and ends the program when it closes.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <functional>

#include "sys/qt/template_dialog.h"
#include "sys/types.h"

class CWipeApp : public QApplication, public sys::qt::CommandTarget {
  public:
    CWipeApp(int& argc, char** argv);
    /// Takes the program's message-box host out again.
    ~CWipeApp() override;

    /// Says at once when disks cannot be opened for want of administrator rights (and offers
    /// the restart through pkexec), then runs the main window modally, with m_strInitialDisk
    /// chosen when one was given; returns FALSE, so no message loop of its own follows.
    sys::BOOL InitInstance();

    /// The start-up's word on rights (elevation.h). False when the program restarts itself
    /// through pkexec and this process should end; true to go on.
    bool CheckRights();

    /// The organisation name stands for the framework's registry key; nothing is stored.
    void SetRegistryKey(const char16_t* key);

    /// Commands that no window handled: the Help button's ID_HELP goes to OnHelp.
    sys::BOOL OnCmdMsg(sys::UINT id) override;
    /// Opens the program's own help, from which the About box is reachable too.
    void OnHelp();

    QWidget* m_pMainWnd = nullptr;
    /// The disk of the command line, chosen when the main window opens; empty: none.
    QString m_strInitialDisk;
    /// Whether the process runs as administrator (sys::IsUserAnAdmin; tests give their own).
    std::function<bool()> m_isAdmin;
    /// Starts a program detached; true when it started (QProcess::startDetached; tests never
    /// let pkexec run).
    std::function<bool(const QString& program, const QStringList& arguments)> m_startDetached;
    /// Where pkexec is; empty when it is not installed (tests give their own).
    std::function<QString()> m_findPkexec;

  private:
    sys::UiHost* m_previousHost = nullptr;
};
