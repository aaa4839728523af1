#include "app/wipe_app.h"

#include <QProcess>
#include <QStandardPaths>
#include <optional>

#include "app/app_resources.h"
#include "app/elevation.h"
#include "app/help_dlg.h"
#include "app/main_dlg.h"
#include "app/resource.h"
#include "app/version_info.h"
#include "report/report_files.h"
#include "sys/process.h"
#include "sys/qt/qt_ui_host.h"
#include "sys/ui.h"

namespace {
// Never destroyed: a worker that outlives the window may still ask for a box while the
// process ends; the host then finds no application and answers at once.
sys::qt::QtUiHost& ProgramUiHost() {
    static auto* host = new sys::qt::QtUiHost;
    return *host;
}
}  // namespace

CWipeApp::CWipeApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("ZEL_Quillane"));
    setApplicationDisplayName(QString::fromUtf16(kProgramName));
    setApplicationVersion(QString::fromLatin1(version_info::kFileVersion));
    // The windows are dialogs: closing the last one must not end a nested modal run early.
    setQuitOnLastWindowClosed(false);
    m_previousHost = sys::InstallUiHost(&ProgramUiHost());
    RegisterAppIcons();
    m_isAdmin = [] { return sys::IsUserAnAdmin() != 0; };
    m_startDetached = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    m_findPkexec = [] { return QStandardPaths::findExecutable(QStringLiteral("pkexec")); };
}

CWipeApp::~CWipeApp() {
    sys::InstallUiHost(m_previousHost);
}

void CWipeApp::SetRegistryKey(const char16_t* key) {
    setOrganizationName(QString::fromUtf16(key));
}

sys::BOOL CWipeApp::InitInstance() {
    // Common controls and the framework's own start need nothing under Qt.
    SetRegistryKey(u"Local AppWizard-Generated Applications");

    if (!CheckRights())
        return sys::FALSE;  // the restart takes over

    CMainDlg dlg;
    dlg.m_strInitialDisk = m_strInitialDisk;
    dlg.m_strReportDirectory = report::kDefaultReportDirectory;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return sys::FALSE;
}

bool CWipeApp::CheckRights() {
    // pkexec tells the program it started which user asked for it.
    const bool restarted = qEnvironmentVariableIsSet("PKEXEC_UID");
    const elevation::Facts facts = elevation::Gather(m_isAdmin && m_isAdmin(), restarted,
                                                     m_findPkexec ? m_findPkexec() : QString());
    const elevation::Offer offer = elevation::Decide(facts);
    if (offer == elevation::Offer::None)
        return true;
    const QString text = elevation::Message(offer);
    const auto* wide = reinterpret_cast<const sys::WCHAR*>(text.utf16());
    if (offer == elevation::Offer::Tell) {
        sys::MessageBoxW(nullptr, wide, kProgramName, sys::MB_OK | sys::MB_ICONEXCLAMATION);
        return true;
    }
    if (sys::MessageBoxW(nullptr, wide, kProgramName, sys::MB_YESNO | sys::MB_ICONQUESTION) !=
        sys::IDYES)
        return true;  // on without rights: the disks say "no access"
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    const QStringList command =
        elevation::RestartCommand(facts.pkexec, QCoreApplication::applicationFilePath(), arguments,
                                  [](const char* name) -> std::optional<QString> {
                                      if (!qEnvironmentVariableIsSet(name))
                                          return std::nullopt;
                                      return qEnvironmentVariable(name);
                                  });
    if (m_startDetached && m_startDetached(command.first(), command.mid(1)))
        return false;
    sys::MessageBoxW(nullptr, u"pkexec could not be started.", kProgramName,
                     sys::MB_OK | sys::MB_ICONEXCLAMATION);
    return true;
}

sys::BOOL CWipeApp::OnCmdMsg(sys::UINT id) {
    if (id == static_cast<sys::UINT>(ID_HELP)) {
        OnHelp();
        return sys::TRUE;
    }
    return sys::FALSE;
}

void CWipeApp::OnHelp() {
    CHelpDlg help;
    help.DoModal();
}
