#include "app/main_dlg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include <cstring>
#include <string>

#include "app/about_dlg.h"
#include "app/app_resources.h"
#include "app/custom_erase_dlg.h"
#include "app/dialog_templates.h"
#include "app/resource.h"
#include "diskdlg/czeldiskdlg.h"
#include "disklib/drive.h"
#include "engine/custom_scheme.h"
#include "engine/erase_job.h"
#include "engine/erase_log.h"
#include "engine/erase_worker.h"
#include "engine/scheme_catalogue.h"
#include "engine/start_refusals.h"
#include "sys/error.h"
#include "sys/fileapi.h"
#include "sys/qt/ansi_code_page.h"
#include "sys/qt/data_exchange.h"
#include "sys/qt/icon_resources.h"

namespace {

constexpr char16_t kAbortQuestion[] = u"Bitte OK klicken um Löschvorgang zu unterbrechen";

int Tell(sys::HWND owner, const QString& text, sys::UINT buttons = sys::MB_OK) {
    return sys::MessageBoxW(owner, reinterpret_cast<const sys::WCHAR*>(text.utf16()), kProgramName,
                            buttons | sys::MB_ICONEXCLAMATION);
}

int Tell(sys::HWND owner, const char16_t* text, sys::UINT buttons = sys::MB_OK) {
    return sys::MessageBoxW(owner, text, kProgramName, buttons | sys::MB_ICONEXCLAMATION);
}

}  // namespace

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
        delete m_pJob->drive;  // the caller of the selection dialog owns the chosen one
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
    // The catalogue is in list order, so a position is a SchemeKind.
    for (const SchemeEntry& scheme : kSchemes)
        m_cmbEraseMethod->insertItem(static_cast<int>(scheme.kind),
                                     QString::fromUtf16(scheme.title));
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
    bool abort = false;
    if (m_pJob && m_pJob->stop.load() == 0) {
        if (sys::MessageBoxW(GetSafeHwnd(), kAbortQuestion, kProgramName,
                             sys::MB_OKCANCEL | sys::MB_ICONEXCLAMATION) != sys::IDOK)
            return;
        abort = true;
    }
    // The handle goes first: a worker that sees the stop flag must find the window gone, and
    // then closes the log itself, instead of sending its end to a window that will never
    // handle it.
    TemplateDialog::OnCancel();
    if (abort)
        m_pJob->stop.store(1);
}

void CMainDlg::OnBnClickedExit() {
    EndDialog(sys::IDOK);
}

void CMainDlg::OnCbnSelchangeEraseMethod() {
    m_btnSettings->setEnabled(m_cmbEraseMethod->currentIndex() == 0);
}

void CMainDlg::OnBnClickedSettings() {
    if (!m_pCustomScheme)
        m_pCustomScheme = NewCustomScheme().release();
    CZelCustomEraseDlg dlg;
    dlg.SetScheme(m_pCustomScheme);
    dlg.DoModal();
    dlg.StoreSettings(m_pCustomScheme);
    m_bCustomPending = sys::FALSE;
}

// --- disk choice -----------------------------------------------------------------------------

namespace {

// Each identity getter gets this buffer size, so a text holds at most 40 characters.
constexpr sys::DWORD kIdentityCapacity = 41;

using IdentityGetter = int (Drive::*)(unsigned char*, sys::DWORD, unsigned long*) const;

// The getter's text widened with the program's 8-bit code page. The buffer starts empty, so a
// getter that writes nothing gives an empty text rather than an earlier one.
QString IdentityText(const Drive& drive, IdentityGetter getter) {
    unsigned char buffer[kIdentityCapacity] = {};
    unsigned long length = 0;
    (drive.*getter)(buffer, kIdentityCapacity, &length);
    return sys::qt::AnsiCodePage::Current().TerminatedToWide(reinterpret_cast<const char*>(buffer),
                                                             kIdentityCapacity);
}

QString Decimal(std::int64_t value) {
    return QString::number(static_cast<qlonglong>(value));
}

}  // namespace

void CMainDlg::OnBnClickedSelectDisk() {
    CZelDiskDlg dlg;
    if (dlg.DoModal() != sys::IDOK)
        return;
    Drive* drive = dlg.m_pSelectedDrive;
    if (!drive)
        return;  // an OK without a disk: nothing to take

    QString summary;
    if (drive->IsAta()) {
        summary += IdentityText(*drive, &Drive::GetIdeDriveModelNo);
        summary +=
            QStringLiteral("\t(Serial: %1)").arg(IdentityText(*drive, &Drive::GetIdeDriveSerialNo));
    } else {
        summary += IdentityText(*drive, &Drive::GetScsiVendorId);
        summary += QLatin1Char(' ') + IdentityText(*drive, &Drive::GetScsiProductId);
        const QString serial = IdentityText(*drive, &Drive::GetSerialNumber);
        if (!serial.isEmpty())
            summary += QStringLiteral("\t(Serial: %1)").arg(serial);
    }
    QString capacity = Decimal(drive->GetCapacity().QuadPart >> 20);
    dlg.CommaIzeAndSuffix(&capacity, u" MB");
    summary += QLatin1Char('\t') + capacity;
    if (drive->ContainsWindowsBootPartition()) {
        sys::WCHAR directory[sys::MAX_PATH] = {};
        const sys::UINT length = sys::GetWindowsDirectoryW(directory, sys::MAX_PATH);
        const QString windows =
            length > 0 && length < sys::MAX_PATH ? QString::fromUtf16(directory) : QString();
        summary +=
            QStringLiteral("\n\n\nDrive contains the Windows boot partition - Windows is %1.")
                .arg(windows);
    }
    m_stcDriveInfo->setText(summary);

    QString sectors = Decimal(drive->GetSectors().QuadPart);
    dlg.CommaIzeAndSuffix(&sectors, u"");
    m_stcStatus->setText(sectors + QStringLiteral(" Sectors"));

    if (!m_pJob)
        m_pJob = new EraseJob;
    // The disk chosen before is of no use any more; it is never the one of a running erasure,
    // since the button is disabled then.
    if (m_pJob->drive && m_pJob->drive != drive && !m_pJob->running)
        delete m_pJob->drive;
    m_pJob->drive = drive;
    m_pJob->window = GetSafeHwnd();
    m_pJob->running = 0;
    m_bCustomPending = sys::TRUE;
    m_progress->setValue(0);
}

// --- Start and abort -------------------------------------------------------------------------

WipeScheme* CMainDlg::NewScheme(int position) {
    // Position 0 is the kept custom scheme, never a new one.
    if (position <= 0 || position >= static_cast<int>(kSchemeCount))
        return nullptr;
    return ::NewScheme(static_cast<SchemeKind>(position)).release();
}

void CMainDlg::EnableIdleControls(bool idle) {
    m_btnSelectDisk->setEnabled(idle);
    m_btnExit->setEnabled(idle);
    m_cmbEraseMethod->setEnabled(idle);
    m_btnSettings->setEnabled(idle && m_cmbEraseMethod->currentIndex() == 0);
}

void CMainDlg::OnBnClickedStart() {
    const sys::HWND hwnd = GetSafeHwnd();
    if (!m_pJob || !m_pJob->drive) {
        Tell(hwnd, kRefusalNoDrive);
        return;
    }
    if (m_pJob->drive->ContainsWindowsBootPartition()) {
        Tell(hwnd, kRefusalWindowsDrive);
        return;
    }
    const int position = m_cmbEraseMethod->currentIndex();
    if (position < 0) {
        Tell(hwnd, kRefusalNoMethod);
        return;
    }
    if (position >= static_cast<int>(kSchemeCount)) {
        Tell(hwnd, kRefusalUnimplementedMethod);
        return;
    }
    if (m_pJob->running) {
        if (Tell(hwnd, kAbortQuestion, sys::MB_OKCANCEL) == sys::IDOK)
            m_pJob->stop.store(1);
        return;
    }
    // Linux lets raw writes go to a disk whose file systems are mounted and corrupts them, so
    // the disk is taken for exclusive use for the whole run, or not erased at all.
    Drive* drive = m_pJob->drive;
    if (!drive->AcquireExclusive()) {
        Tell(hwnd, ExclusiveUseRefusal(sys::GetLastError()).c_str());
        return;
    }

    EnableIdleControls(false);
    m_btnStart->setText(QStringLiteral("Abbruch"));

    m_pJob->pass = 0;
    m_pJob->sector = 0;
    m_pJob->stop.store(0);
    m_pJob->running = 1;

    if (m_pJob->scheme && m_pJob->scheme->IsDisposable())
        delete m_pJob->scheme;
    m_pJob->scheme = nullptr;
    if (position == 0) {
        if (m_bCustomPending)
            OnBnClickedSettings();  // OK or Cancel, the erasure starts with what it shows
        if (!m_pCustomScheme)
            m_pCustomScheme = NewCustomScheme().release();
        m_pJob->scheme = m_pCustomScheme;
    } else {
        m_pJob->scheme = NewScheme(position);
    }
    m_pJob->passCount = m_pJob->scheme->GetPassCount();
    m_progress->setValue(0);

    if (!sys::StartThread(EraseWorker, m_pJob)) {
        // No worker will ever report: undo the running state here.
        m_pJob->stop.store(1);
        m_pJob->running = 0;
        drive->ReleaseExclusive();
        EnableIdleControls(true);
        m_btnStart->setText(QStringLiteral("Start"));
        Tell(hwnd, kRefusalNotStarted);
    }
}

// --- progress and completion -----------------------------------------------------------------

int CMainDlg::ProgressPosition(std::uint64_t sector, std::uint32_t pass, std::uint32_t passCount,
                               std::int64_t sectors) {
    if (sectors <= 0 || passCount == 0)
        return 0;
    const std::uint32_t step = 10000u / passCount;
    const double position =
        (static_cast<double>(sector) / static_cast<double>(sectors) + pass) * step;
    // A disk that shrank under the run must not push the bar out of its range.
    if (position >= 10000.0)
        return 10000;
    return position > 0 ? static_cast<int>(position) : 0;
}

sys::LRESULT CMainDlg::OnEraseProgress(sys::WPARAM, sys::LPARAM lParam) {
    auto* job = reinterpret_cast<EraseJob*>(lParam);
    if (!job || !job->drive)
        return 0;
    const std::int64_t sectors = job->drive->GetSectors().QuadPart;
    m_progress->setValue(ProgressPosition(job->sector, job->pass, job->passCount, sectors));
    QString status;
    if (job->pass == job->passCount)
        status = QStringLiteral("%1 Sectors delected, %2 Passes").arg(sectors).arg(job->pass);
    else
        status = QStringLiteral("%1 von %2 Sectors deleted. Pass %3 von %4")
                     .arg(static_cast<qulonglong>(job->sector))
                     .arg(sectors)
                     .arg(job->pass + 1)
                     .arg(job->passCount);
    m_stcStatus->setText(status);
    return 0;
}

sys::LRESULT CMainDlg::OnEraseDone(sys::WPARAM wParam, sys::LPARAM lParam) {
    auto* job = reinterpret_cast<EraseJob*>(lParam);
    if (!job)
        return 0;
    sys::SendMessageW(job->window, WM_ERASE_PROGRESS, 0, lParam);

    const bool completed = wParam != 0;
    // The log's own name, wherever the worker created it.
    const std::u16string logPath =
        job->logFile.IsOpen() ? job->logFile.GetFilePath() : GetLogPath();
    FinishLog(job, completed);
    // Only now that the log is closed may others use the disk again.
    if (job->drive)
        job->drive->ReleaseExclusive();

    const QString where = QString::fromStdU16String(logPath);
    Tell(GetSafeHwnd(),
         completed ? QStringLiteral("Drive erasure done.\nSee %1 for details").arg(where)
                   : QStringLiteral("Drive erasure done.\nSee %1 for information ").arg(where));

    EnableIdleControls(true);
    job->running = 0;
    m_bCustomPending = sys::TRUE;
    m_btnStart->setText(QStringLiteral("Start"));
    return 0;
}
