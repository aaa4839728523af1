#include "main_dlg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include "about_dlg.h"
#include "app_resources.h"
#include "custom_erase_dlg.h"
#include "custom_scheme.h"
#include "dialog_templates.h"
#include "erase_job.h"
#include "resource.h"
#include "sys/qt/data_exchange.h"
#include "sys/qt/icon_resources.h"

const char16_t* const CMainDlg::kEraseMethods[kEraseMethodCount] = {
    u"Custom settings",
    u"US DoD Standard 5220.22-M (3 Passes)",
    u"German VSITR Standard (7 Passes)",
    u"Bruce Schneier's Algorithm (7 Passes)",
    u"Peter Gutmann's Algorithm (35 Passes)",
    u"RMCP DSX Methode (3 Passes + 3 Verification Passes)",
};

CMainDlg::CMainDlg(QWidget* parent) : TemplateDialog(app_templates::kMainDlg, parent) {
    setObjectName(QStringLiteral("CMainDlg"));
    RegisterAppIcons();
    m_hIcon = sys::qt::LoadIconResource(IDR_MAINFRAME);
}

CMainDlg::~CMainDlg() {
    if (m_pJob && m_pJob->running) {
        // A worker may still be on its way through the job: the process ends without waiting
        // for it, so the job and its schemes stay until then.
        return;
    }
    if (m_pJob) {
        if (m_pJob->scheme && m_pJob->scheme->IsDisposable())
            delete m_pJob->scheme;
        delete m_pJob;
    }
    delete m_pCustomScheme;
}

void CMainDlg::DoDataExchange(sys::qt::DataExchange& dx) {
    TemplateDialog::DoDataExchange(dx);
    sys::qt::DDX_Control(dx, IDC_SELECT_DISK, m_btnSelectDisk);
    sys::qt::DDX_Control(dx, IDC_DRIVE_INFO, m_stcDriveInfo);
    sys::qt::DDX_Control(dx, IDC_PROGRESS, m_progress);
    sys::qt::DDX_Control(dx, IDC_START, m_btnStart);
    sys::qt::DDX_Control(dx, IDC_EXIT, m_btnExit);
    sys::qt::DDX_Control(dx, IDC_ERASE_METHOD, m_cmbEraseMethod);
    sys::qt::DDX_Control(dx, IDC_STATUS, m_stcStatus);
    sys::qt::DDX_Control(dx, IDC_SETTINGS, m_btnSettings);
}

sys::BOOL CMainDlg::OnInitDialog() {
    TemplateDialog::OnInitDialog();

    // The desktop owns the window menu; the About item goes into the menu the dialog offers
    // on its background instead.
    m_strAboutMenu.clear();
    if (Template().header.style & sys::qt::WS_SYSMENU) {
        const QString about = LoadStringResource(IDS_ABOUTBOX);
        if (!about.isEmpty())
            m_strAboutMenu = about;
    }

    setWindowIcon(m_hIcon);
    m_pJob = nullptr;

    // Progress in hundredths of a percent; the bar has no step of its own to set.
    m_progress->setRange(0, 10000);
    m_progress->setValue(0);

    m_cmbEraseMethod->clear();
    for (int i = 0; i < kEraseMethodCount; ++i)
        m_cmbEraseMethod->insertItem(i, QString::fromUtf16(kEraseMethods[i]));
    m_cmbEraseMethod->setCurrentIndex(0);

    m_pCustomScheme = nullptr;
    m_bCustomPending = sys::TRUE;

    // Handlers, once (OnInitDialog runs once per window).
    connect(m_btnSelectDisk, &QPushButton::clicked, this, &CMainDlg::OnBnClickedSelectDisk,
            Qt::UniqueConnection);
    connect(m_btnStart, &QPushButton::clicked, this, &CMainDlg::OnBnClickedStart,
            Qt::UniqueConnection);
    connect(m_btnExit, &QPushButton::clicked, this, &CMainDlg::OnBnClickedExit,
            Qt::UniqueConnection);
    connect(m_btnSettings, &QPushButton::clicked, this, &CMainDlg::OnBnClickedSettings,
            Qt::UniqueConnection);
    // activated: the operator's choice only, not a change made by code.
    connect(m_cmbEraseMethod, &QComboBox::activated, this, &CMainDlg::OnCbnSelchangeEraseMethod,
            Qt::UniqueConnection);
    return sys::TRUE;
}

sys::LRESULT CMainDlg::WindowProc(sys::UINT message, sys::WPARAM wParam, sys::LPARAM lParam) {
    switch (message) {
        case WM_SYSCOMMAND:
            OnSysCommand(static_cast<sys::UINT>(wParam), lParam);
            return 0;
        case WM_ERASE_PROGRESS:
            return OnEraseProgress(wParam, lParam);
        case WM_ERASE_DONE:
            return OnEraseDone(wParam, lParam);
        default:
            return TemplateDialog::WindowProc(message, wParam, lParam);
    }
}

void CMainDlg::OnSysCommand(sys::UINT nID, sys::LPARAM) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
        return;
    }
    switch (nID & 0xFFF0) {
        case SC_CLOSE:
            close();  // through OnCancel, like the close box
            break;
        case SC_MINIMIZE:
            showMinimized();
            break;
        default:
            break;  // move, size and the rest are the desktop's
    }
}

std::unique_ptr<QMenu> CMainDlg::CreateWindowMenu() {
    if (m_strAboutMenu.isEmpty())
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    QAction* about = menu->addAction(m_strAboutMenu);
    connect(about, &QAction::triggered, this, [this] { OnSysCommand(IDM_ABOUTBOX, 0); });
    return menu;
}

void CMainDlg::contextMenuEvent(QContextMenuEvent* event) {
    // Only the dialog's background (and the labels, which pass the event on) offer the menu.
    std::unique_ptr<QMenu> menu = CreateWindowMenu();
    if (!menu) {
        event->ignore();
        return;
    }
    menu->exec(event->globalPos());
}

void CMainDlg::OnCancel() {
    if (m_pJob && m_pJob->stop.load() == 0) {
        if (sys::MessageBoxW(GetSafeHwnd(), u"Bitte OK klicken um Löschvorgang zu unterbrechen",
                             kProgramName, sys::MB_OKCANCEL | sys::MB_ICONEXCLAMATION) != sys::IDOK)
            return;
        m_pJob->stop.store(1);
    }
    TemplateDialog::OnCancel();
}

void CMainDlg::OnBnClickedExit() {
    EndDialog(sys::IDOK);
}

void CMainDlg::OnCbnSelchangeEraseMethod() {
    m_btnSettings->setEnabled(m_cmbEraseMethod->currentIndex() == 0);
}

void CMainDlg::OnBnClickedSettings() {
    if (!m_pCustomScheme)
        m_pCustomScheme = new CustomScheme();
    CZelCustomEraseDlg dlg;
    dlg.SetScheme(m_pCustomScheme);
    dlg.DoModal();
    dlg.StoreSettings(m_pCustomScheme);
    m_bCustomPending = sys::FALSE;
}

// The disk choice, Start, progress and completion come with the disk selection dialog and
// the erase run; until then the buttons are wired and do nothing.
void CMainDlg::OnBnClickedSelectDisk() {}

void CMainDlg::OnBnClickedStart() {}

sys::LRESULT CMainDlg::OnEraseProgress(sys::WPARAM, sys::LPARAM) {
    return 0;
}

sys::LRESULT CMainDlg::OnEraseDone(sys::WPARAM, sys::LPARAM) {
    return 0;
}
