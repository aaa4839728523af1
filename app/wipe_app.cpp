#include "app/wipe_app.h"

#include "app/app_resources.h"
#include "app/help_dlg.h"
#include "app/main_dlg.h"
#include "app/resource.h"
#include "app/version_info.h"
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

    CMainDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return sys::FALSE;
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
