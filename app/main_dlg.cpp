#include "app/main_dlg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/about_dlg.h"
#include "app/app_resources.h"
#include "app/custom_erase_dlg.h"
#include "app/dialog_templates.h"
#include "app/erase_question_dlg.h"
#include "app/resource.h"
#include "diskdlg/czeldiskdlg.h"
#include "disklib/digit_grouping.h"
#include "disklib/disk_columns.h"
#include "disklib/drive.h"
#include "disklib/drive_capabilities.h"
#include "disklib/drive_text.h"
#include "disklib/hidden_area.h"
#include "disklib/overwrite_plan.h"
#include "engine/custom_scheme.h"
#include "engine/erase_job.h"
#include "engine/erase_log.h"
#include "engine/erase_worker.h"
#include "engine/run_report_builder.h"
#include "engine/sanitize_report.h"
#include "engine/sanitize_sample.h"
#include "engine/scheme_catalogue.h"
#include "engine/start_refusals.h"
#include "engine/transfer_settings.h"
#include "report/report_files.h"
#include "report/report_signing.h"
#include "sys/error.h"
#include "sys/fileapi.h"
#include "sys/qt/ansi_code_page.h"
#include "sys/qt/data_exchange.h"
#include "sys/qt/icon_resources.h"
#include "sys/setupapi.h"
#include "sys/utf.h"
#include "zel/version.h"

namespace {

constexpr char16_t kAbortQuestion[] = u"Bitte OK klicken um Löschvorgang zu unterbrechen";

// Whether the system directory lies on a drive letter, as on Windows; elsewhere the disks'
// notes speak of the running system.
bool SystemHasDriveLetters() {
    sys::WCHAR directory[sys::MAX_PATH] = {};
    const sys::UINT length = sys::GetWindowsDirectoryW(directory, sys::MAX_PATH);
    return length >= 2 && length < sys::MAX_PATH && directory[1] == u':';
}

QString SystemDirectory() {
    sys::WCHAR directory[sys::MAX_PATH] = {};
    const sys::UINT length = sys::GetWindowsDirectoryW(directory, sys::MAX_PATH);
    return length > 0 && length < sys::MAX_PATH ? QString::fromUtf16(directory) : QString();
}

// Digits grouped by thousands, as the disk list and the summary show numbers.
QString Grouped(std::int64_t value) {
    return QString::fromStdU16String(GroupedDecimal(value));
}

int Tell(sys::HWND owner, const QString& text, sys::UINT buttons = sys::MB_OK) {
    return sys::MessageBoxW(owner, reinterpret_cast<const sys::WCHAR*>(text.utf16()), kProgramName,
                            buttons | sys::MB_ICONEXCLAMATION);
}

int Tell(sys::HWND owner, const char16_t* text, sys::UINT buttons = sys::MB_OK) {
    return sys::MessageBoxW(owner, text, kProgramName, buttons | sys::MB_ICONEXCLAMATION);
}

constexpr sys::UINT WM_SANITIZE_PROGRESS = 0x0502;
constexpr sys::UINT WM_SANITIZE_DONE = 0x0503;

// A sanitize's clock that the window's stop ends: the waiting is cut into tenths of a second,
// so a stop is seen at once, whatever clock runs beneath.
class StoppableClock final : public zel_disklib::SanitizeClock {
  public:
    StoppableClock(zel_disklib::SanitizeClock& inner, const std::atomic<int>& stop)
        : m_inner(inner), m_stop(stop) {}
    double Now() override { return m_inner.Now(); }
    bool Wait(double seconds) override {
        for (double left = seconds; left > 0; left -= 0.1) {
            if (m_stop.load())
                return false;
            if (!m_inner.Wait(left < 0.1 ? left : 0.1))
                return false;
        }
        return !m_stop.load();
    }

  private:
    zel_disklib::SanitizeClock& m_inner;
    const std::atomic<int>& m_stop;
};

// The firmware erase a solid-state disk is offered instead of an overwrite: block erase, else
// crypto erase, else an NVMe format; never an overwrite (it wears the flash) nor the security
// erase (it needs a password on the drive).
std::optional<zel_disklib::SanitizeAction> SanitizeOffer(const zel_disklib::DriveCapabilities& c) {
    if (c.medium != zel_disklib::Medium::SolidState)
        return std::nullopt;
    for (zel_disklib::SanitizeAction a :
         {zel_disklib::SanitizeAction::Block, zel_disklib::SanitizeAction::Crypto,
          zel_disklib::SanitizeAction::FormatUserData, zel_disklib::SanitizeAction::FormatCrypto}) {
        const auto supported = zel_disklib::SupportedSanitizeActions(c);
        if (std::find(supported.begin(), supported.end(), a) != supported.end() &&
            zel_disklib::SanitizeRefusal(c, a).empty())
            return a;
    }
    return std::nullopt;
}

QString Duration(double seconds) {
    const auto s = static_cast<long long>(seconds < 0 ? 0 : seconds + 0.5);
    return s >= 3600 ? QStringLiteral("%1:%2:%3")
                           .arg(s / 3600)
                           .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(s % 60, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

// A sanitize on its thread: what it works with, and what it found, handed over through the
// two synchronous messages.
struct CMainDlg::SanitizeRun {
    Drive* drive = nullptr;
    zel_disklib::DriveCapabilities caps;
    zel_disklib::SanitizeAction action = zel_disklib::SanitizeAction::Block;
    std::vector<zel_disklib::SectorSample> samples;
    zel_disklib::SampleCheck check;
    zel_disklib::SanitizeReport report;
    std::atomic<int> stop{0};
    std::atomic<bool> running{false};
    sys::HWND window = nullptr;
    std::unique_ptr<zel_disklib::SanitizeClock> systemClock;
    std::unique_ptr<StoppableClock> clock;
    report::TimePoint started{};
    double fraction = -1;
    std::optional<double> secondsLeft;
    std::string operatorName;  // as the question named it
};

CMainDlg::CMainDlg(QWidget* parent) : TemplateDialog(app_templates::kMainDlg, parent) {
    setObjectName(QStringLiteral("CMainDlg"));
    RegisterAppIcons();
    m_hIcon = sys::qt::LoadIconResource(IDR_MAINFRAME);
}

CMainDlg::~CMainDlg() {
    if (m_pSanitize && m_pSanitize->running) {
        // The sanitize thread still asks the disk: it and the disk stay to the process's end.
        return;
    }
    delete m_pSanitize;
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
    sys::qt::DDX_Control(dx, IDC_RUN_FIGURES, m_stcRunFigures);
    sys::qt::DDX_Control(dx, IDC_VERIFY, m_cmbVerify);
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

    // The positions are the read-backs of VerifyOfPosition.
    m_cmbVerify->clear();
    m_cmbVerify->addItems(
        {QStringLiteral("none"), QStringLiteral("last pass"), QStringLiteral("all passes")});
    m_cmbVerify->setCurrentIndex(0);

    m_pCustomScheme = nullptr;
    m_bCustomPending = sys::TRUE;

    // Between two reports of a slow disk the elapsed time and the time left still move.
    if (!m_figuresTimer) {
        m_figuresTimer = new QTimer(this);
        m_figuresTimer->setInterval(500);
        connect(m_figuresTimer, &QTimer::timeout, this, &CMainDlg::ShowRunFigures);
    }

    // The command line's disk, with the checks of the selection dialog.
    if (!m_strInitialDisk.isEmpty())
        PreselectDisk(m_strInitialDisk);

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
        case WM_SANITIZE_PROGRESS:
            return OnSanitizeProgress(wParam, lParam);
        case WM_SANITIZE_DONE:
            return OnSanitizeDone(wParam, lParam);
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
    if (m_pSanitize && m_pSanitize->running) {
        if (!AskStopSanitize())
            return;
        TemplateDialog::OnCancel();
        m_pSanitize->stop.store(1);
        return;
    }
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
    RunCustomOptions(true);
}

bool CMainDlg::RunCustomOptions(bool storeOnCancel) {
    if (!m_pCustomScheme)
        m_pCustomScheme = NewCustomScheme().release();
    CZelCustomEraseDlg dlg;
    dlg.SetScheme(m_pCustomScheme);
    const bool ok = dlg.DoModal() == sys::IDOK;
    if (!ok && !storeOnCancel)
        return false;  // nothing confirmed: the settings and the pending flag stay
    dlg.StoreSettings(m_pCustomScheme);
    m_bCustomPending = sys::FALSE;
    return ok;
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

// The disk's model and serial as the summary and the confirmation name them.
struct IdentityTexts {
    QString model;
    QString serial;
};

IdentityTexts IdentityOf(Drive& drive) {
    IdentityTexts id;
    if (drive.IsAta()) {
        id.model = IdentityText(drive, &Drive::GetIdeDriveModelNo);
        id.serial = IdentityText(drive, &Drive::GetIdeDriveSerialNo);
    } else {
        id.model = (IdentityText(drive, &Drive::GetScsiVendorId) + QLatin1Char(' ') +
                    IdentityText(drive, &Drive::GetScsiProductId))
                       .trimmed();
        id.serial = IdentityText(drive, &Drive::GetSerialNumber);
    }
    return id;
}

QString DevicePathOf(Drive& drive) {
    unsigned long length = 0;
    drive.GetDevicePath(nullptr, 0, &length);
    std::vector<sys::WCHAR> buffer(length > 0 ? length : 1, 0);
    if (!drive.GetDevicePath(buffer.data(), static_cast<sys::DWORD>(buffer.size()), &length))
        return {};
    return QString::fromUtf16(buffer.data());
}

}  // namespace

QString CMainDlg::DriveSummary(Drive& drive) {
    QString summary;
    // The node first: it is what the operator must check before Start.
    const QString node = QString::fromStdU16String(DeviceNodeTextOf(drive));
    if (!node.isEmpty())
        summary += node + QLatin1Char('\n');
    const QString access = QString::fromStdU16String(OpenFailureTextOf(drive));
    if (!access.isEmpty()) {
        // Nothing of it could be read: no model, no size, rather than an empty disk.
        return summary + QStringLiteral("Drive cannot be opened (%1).").arg(access);
    }
    if (drive.IsAta()) {
        summary += IdentityText(drive, &Drive::GetIdeDriveModelNo);
        summary +=
            QStringLiteral("\t(Serial: %1)").arg(IdentityText(drive, &Drive::GetIdeDriveSerialNo));
    } else {
        summary += IdentityText(drive, &Drive::GetScsiVendorId);
        summary += QLatin1Char(' ') + IdentityText(drive, &Drive::GetScsiProductId);
        const QString serial = IdentityText(drive, &Drive::GetSerialNumber);
        if (!serial.isEmpty())
            summary += QStringLiteral("\t(Serial: %1)").arg(serial);
    }
    summary += QLatin1Char('\t') + Grouped(CapacityMbOf(drive)) + QStringLiteral(" MB");
    if (drive.ContainsWindowsBootPartition()) {
        const QString directory = SystemDirectory();
        if (SystemHasDriveLetters())
            summary +=
                QStringLiteral("\n\n\nDrive contains the Windows boot partition - Windows is %1.")
                    .arg(directory);
        else
            summary += QStringLiteral("\n\n\nDrive holds the running system (mounted at %1).")
                           .arg(directory.isEmpty() ? QStringLiteral("/") : directory);
    }
    return summary;
}

QString CMainDlg::ConfirmationText(Drive& drive, const QString& method, std::uint32_t passes) {
    QString node = QString::fromStdU16String(DeviceNodeTextOf(drive));
    if (node.isEmpty())
        node = DevicePathOf(drive);
    const IdentityTexts id = IdentityOf(drive);
    return QStringLiteral(
               "Erase every sector of %1?\n\n"
               "Model: %2\n"
               "Serial: %3\n"
               "Capacity: %4\n"
               "Erase method: %5\n"
               "Passes: %6\n\n"
               "All data on this drive will be lost. This cannot be undone.")
        .arg(node, id.model.isEmpty() ? QStringLiteral("(none)") : id.model,
             id.serial.isEmpty() ? QStringLiteral("(none)") : id.serial,
             QString::fromStdU16String(CapacityTextOf(drive)), method, Grouped(passes));
}

void CMainDlg::OnBnClickedSelectDisk() {
    CZelDiskDlg dlg;
    if (dlg.DoModal() != sys::IDOK)
        return;
    Drive* drive = dlg.m_pSelectedDrive;
    if (!drive)
        return;  // an OK without a disk: nothing to take
    TakeDrive(drive);
}

bool CMainDlg::PreselectDisk(const QString& path) {
    // Only the asked-for disk is opened: the paths of the set's members are read from their
    // interface details, as the selection dialog's drives would be, without opening any.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    void* set = Drive::GetDeviceInfoSet();
    Drive* chosen = nullptr;
    if (set != sys::INVALID_HANDLE_VALUE) {
        for (sys::DWORD i = 0;; ++i) {
            const std::optional<std::u16string> path16 = Drive::GetInterfacePath(set, i);
            if (!path16)
                break;
            const QString member = QString::fromStdU16String(*path16);
            if (member == path || (!canonical.isEmpty() && member == canonical)) {
                chosen = Drive::GetDrive(set, i);
                break;
            }
        }
    }
    if (!chosen) {
        if (set != sys::INVALID_HANDLE_VALUE)
            sys::SetupDiDestroyDeviceInfoList(set);
        Tell(GetSafeHwnd(),
             QStringLiteral("%1 is not a disk of this machine. Choose the disk with \"Select "
                            "Disk...\".")
                 .arg(path));
        return false;
    }
    // The set stays with the chosen drive for the rest of the program, as the selection
    // dialog leaves it.
    TakeDrive(chosen);
    return true;
}

void CMainDlg::TakeDrive(Drive* drive) {
    m_stcDriveInfo->setText(DriveSummary(*drive));
    m_nSectorCount = drive->GetSectors().QuadPart;
    m_stcStatus->setText(Grouped(m_nSectorCount) + QStringLiteral(" Sectors"));
    m_stcRunFigures->setText(QStringLiteral(" "));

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
    m_cmbVerify->setEnabled(idle);
    m_btnSettings->setEnabled(idle && m_cmbEraseMethod->currentIndex() == 0);
}

void CMainDlg::OnBnClickedStart() {
    const sys::HWND hwnd = GetSafeHwnd();
    if (m_pSanitize && m_pSanitize->running) {
        if (AskStopSanitize())
            m_pSanitize->stop.store(1);
        return;
    }
    if (!m_pJob || !m_pJob->drive) {
        Tell(hwnd, kRefusalNoDrive);
        return;
    }
    if (m_pJob->drive->ContainsWindowsBootPartition()) {
        Tell(hwnd, SystemDriveRefusal(SystemDirectory().toStdU16String()).c_str());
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
    Drive* drive = m_pJob->drive;

    // The scheme first: the question names its passes. Cancel in the custom options ends the
    // Start with the settings as they were.
    WipeScheme* scheme = nullptr;
    if (position == 0) {
        if (m_bCustomPending && !RunCustomOptions(false))
            return;
        if (!m_pCustomScheme)
            m_pCustomScheme = NewCustomScheme().release();
        scheme = m_pCustomScheme;
    } else {
        scheme = NewScheme(position);
        if (!scheme) {
            Tell(hwnd, kRefusalUnimplementedMethod);
            return;
        }
    }
    const auto dropScheme = [&] {
        if (scheme != m_pCustomScheme)
            delete scheme;
    };

    // Erasing cannot be undone: ask once, naming the disk. No is the default, and Esc or the
    // close box answer no, so neither a stray Enter nor a closed question erases anything.
    QString question = ConfirmationText(
        *drive, QString::fromUtf16(kSchemes[static_cast<std::size_t>(position)].title),
        scheme->GetPassCount());
    // What the overwrite cannot reach. Sectors a Host Protected Area hides would stay as they
    // are while the run says it erased the disk: they are made addressable for this run (a
    // volatile SET MAX ADDRESS) and erased too, or the disk is not erased here.
    const zel_disklib::DriveCapabilities caps = zel_disklib::ProbeCapabilities(*drive);
    const std::uint64_t hidden = caps.hidden.HpaSectors();
    if (hidden) {
        if (const std::string refusal = zel_disklib::HiddenAreaRestoreRefusal(caps);
            !refusal.empty()) {
            dropScheme();
            Tell(hwnd, QStringLiteral("%1 sectors are hidden by a Host Protected Area, which an "
                                      "overwrite cannot reach, and the area cannot be opened "
                                      "for this run: %2. Nothing was written.")
                           .arg(hidden)
                           .arg(QString::fromStdString(refusal)));
            return;
        }
    }
    // Here the question itself offers to open the area: a yes allows it.
    const zel_disklib::OverwritePlan plan = zel_disklib::PlanOverwrite(caps, true);
    for (const std::string& warning : plan.warnings)
        question += QStringLiteral("\n\nWarning: %1.").arg(QString::fromStdString(warning));
    const auto offer = SanitizeOffer(caps);
    if (offer)
        // A solid-state disk whose firmware can erase all of it: that is offered instead.
        question += QStringLiteral(
                        "\n\nThe drive's own firmware can erase all of it instead, the spare "
                        "blocks too, with %1 (Purge). Once started, that cannot be stopped.")
                        .arg(QString::fromStdString(
                            zel_disklib::SanitizeCommandText(*offer, caps.commandSet)));
    CEraseQuestionDlg ask(question, offer.has_value());
    ask.m_strOperator = m_strOperator;
    const int answer = ask.DoModal();
    m_strOperator = ask.m_strOperator;  // remembered for the next question
    if (answer != sys::IDYES) {
        dropScheme();
        if (offer && answer == sys::IDNO)
            StartSanitize(*drive, caps, *offer);
        return;
    }

    // Linux lets raw writes go to a disk whose file systems are mounted and corrupts them, so
    // the disk is taken for exclusive use for the whole run, or not erased at all.
    if (!drive->AcquireExclusive()) {
        const sys::DWORD error = sys::GetLastError();
        dropScheme();
        Tell(hwnd, ExclusiveUseRefusal(error).c_str());
        return;
    }
    if (const std::u16string refusal = HeldDriveRefusal(*drive); !refusal.empty()) {
        drive->ReleaseExclusive();
        dropScheme();
        Tell(hwnd, refusal.c_str());
        return;
    }
    m_runWarnings = plan.warnings;
    if (plan.restoreHpa) {
        Drive* opened = OpenHiddenArea(*drive, caps);
        if (!opened) {
            dropScheme();
            return;
        }
        TakeDrive(opened);  // the disk as it is now, with every native sector
        drive = opened;
        m_runWarnings.push_back(zel_disklib::HpaRestoredRecord(
            static_cast<std::uint64_t>(std::max<std::int64_t>(drive->GetSectors().QuadPart, 0))));
    }
    m_runOperator = m_strOperator;
    m_runMedia = zel_disklib::ReportMedium(caps);

    EnableIdleControls(false);
    m_btnStart->setText(QStringLiteral("Abbruch"));

    m_pJob->pass = 0;
    m_pJob->sector = 0;
    m_pJob->stop.store(0);
    m_pJob->running = 1;
    m_pJob->sectorErrors.store(0);
    m_pJob->verify = m_cmbVerify->currentIndex() == 2   ? VerifyMode::all
                     : m_cmbVerify->currentIndex() == 1 ? VerifyMode::last
                                                        : VerifyMode::none;
    m_runStarted = report::Clock::now();
    m_runScheme = static_cast<SchemeKind>(position);

    if (m_pJob->scheme && m_pJob->scheme->IsDisposable() && m_pJob->scheme != scheme)
        delete m_pJob->scheme;
    m_pJob->scheme = scheme;
    m_pJob->passCount = m_pJob->scheme->GetPassCount();
    // Multi-sector transfers, several under way, progress points and reports by the clock
    // chosen for the disk, as zelwipe chooses them: the same erasure at the disk's speed.
    m_nSectorCount = drive->GetSectors().QuadPart;
    ApplyTransferSettings(
        ChooseTransferSettings(m_nSectorCount, drive->GetBytesPerSector(), kWindowTransferBytes),
        *m_pJob);
    m_progress->setValue(0);
    m_meter.Start(Now(), static_cast<std::uint64_t>(std::max<std::int64_t>(m_nSectorCount, 0)),
                  m_pJob->passCount, drive->GetBytesPerSector());
    ShowRunFigures();
    m_figuresTimer->start();

    if (!sys::StartThread(EraseWorker, m_pJob)) {
        // No worker will ever report: undo the running state here.
        m_pJob->stop.store(1);
        m_pJob->running = 0;
        drive->ReleaseExclusive();
        m_figuresTimer->stop();
        m_meter.Finish(Now(), false);
        EnableIdleControls(true);
        m_btnStart->setText(QStringLiteral("Start"));
        Tell(hwnd, kRefusalNotStarted);
    }
}

Drive* CMainDlg::OpenHiddenArea(Drive& drive, const zel_disklib::DriveCapabilities& caps) {
    const sys::HWND hwnd = GetSafeHwnd();
    // The shared texts are clauses; the window says them as sentences.
    const auto say = [hwnd](const std::string& clause) {
        QString text = QString::fromStdString(clause);
        if (!text.isEmpty())
            text[0] = text[0].toUpper();
        Tell(hwnd, text + QLatin1Char('.'));
    };
    const zel_disklib::HpaRestoreResult r = zel_disklib::RestoreNativeMaxAddress(drive, caps);
    drive.ReleaseExclusive();
    if (!r.ok) {
        say(zel_disklib::HiddenAreaOpenFailure(r));
        return nullptr;
    }
    // The disk is asked again, as a new Drive: this one keeps the size it found first.
    std::unique_ptr<Drive> fresh(drive.OpenAgain());
    if (!fresh) {
        say("the drive cannot be found again after its Host Protected Area was opened; nothing "
            "was written (a power cycle closes the area again)");
        return nullptr;
    }
    if (!fresh->AcquireExclusive()) {
        Tell(hwnd, ExclusiveUseRefusal(sys::GetLastError()).c_str());
        return nullptr;
    }
    if (const std::u16string refusal = HeldDriveRefusal(*fresh); !refusal.empty()) {
        Tell(hwnd, refusal.c_str());
        return nullptr;
    }
    if (const std::string refusal = zel_disklib::RestoredReachRefusal(*fresh, r.nativeSectors);
        !refusal.empty()) {
        // The window shows the disk as it now reports itself, so that a later Start does not
        // erase the smaller size found before and call the disk erased.
        fresh->ReleaseExclusive();
        TakeDrive(fresh.release());
        say(refusal);
        return nullptr;
    }
    return fresh.release();
}

RunMeter::Clock::time_point CMainDlg::Now() const {
    return RunMeter::Clock::now();
}

void CMainDlg::ShowRunFigures() {
    if (m_stcRunFigures)
        m_stcRunFigures->setText(QString::fromStdU16String(RunMeter::Text(m_meter.At(Now()))));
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
    const std::int64_t sectors = m_nSectorCount;
    m_progress->setValue(ProgressPosition(job->sector, job->pass, job->passCount, sectors));
    QString status;
    const int verifying = job->verifyingPass.load();
    if (verifying >= 0)
        // The read-back after a pass, in words of our own: the pass's texts stay as they are.
        status = QStringLiteral("Pass %1 verified: %2 of %3 sectors read back")
                     .arg(Grouped(verifying + 1),
                          Grouped(static_cast<std::int64_t>(job->verifySector.load())),
                          Grouped(sectors));
    else if (job->pass == job->passCount)
        status = QStringLiteral("%1 Sectors delected, %2 Passes")
                     .arg(Grouped(sectors), Grouped(job->pass));
    else
        status = QStringLiteral("%1 von %2 Sectors deleted. Pass %3 von %4")
                     .arg(Grouped(static_cast<std::int64_t>(job->sector)), Grouped(sectors),
                          Grouped(job->pass + 1), Grouped(job->passCount));
    m_stcStatus->setText(status);
    if (m_meter.Running()) {
        m_meter.Report(Now(), job->pass, job->sector,
                       sectors > 0 ? static_cast<std::uint64_t>(sectors) : 0);
        ShowRunFigures();
    }
    return 0;
}

QString CMainDlg::WriteRunReport(const EraseJob& job, bool completed,
                                 const std::u16string& logPath) {
    m_strLastReport.clear();
    m_strLastCertificate.clear();
    if (m_strReportDirectory.empty() || !job.drive)
        return {};
    report::RunFacts facts;
    facts.toolName = "ZEL_Quillane";
    facts.toolVersion = zel::kVersion;
    facts.drive = job.drive;
    facts.device = sys::Utf8FromUtf16(ReadDriveText(*job.drive, &Drive::GetDevicePath));
    facts.scheme = m_runScheme;
    facts.job = &job;
    facts.completed = completed;
    facts.started = m_runStarted;
    facts.ended = report::Clock::now();
    facts.logPath = sys::Utf8FromUtf16(logPath);
    // The log as it lies now, closed: the report vouches for exactly these bytes.
    if (m_bLogWritten)
        facts.logSha256 = report::LogFingerprint(logPath);
    facts.logWritten = m_bLogWritten;
    facts.operatorName = sys::Utf8FromUtf16(m_runOperator.toStdU16String());
    facts.warnings = m_runWarnings;
    facts.media = m_runMedia;
    std::string error;
    const auto saved =
        report::SaveReport(report::ReportOfRun(facts),
                           {.directory = m_strReportDirectory, .pdf = true, .signKey = {}}, &error);
    if (!saved)
        return QStringLiteral("\n\nThe erase report could not be written: %1")
            .arg(QString::fromStdString(error));
    m_strLastReport = saved->json;
    m_strLastCertificate = saved->pdf;
    return QStringLiteral("\n\nReport: %1\nCertificate: %2")
        .arg(QString::fromStdString(saved->json), QString::fromStdString(saved->pdf));
}

QString CMainDlg::VerificationFailureText(const EraseJob& job) {
    const VerificationCounts& v = job.verification;
    const std::uint64_t bad = v.mismatches + v.readErrors;
    QStringList parts;
    if (bad > 0)
        parts << QStringLiteral("%1 %2 did not read back as written")
                     .arg(Grouped(static_cast<std::int64_t>(bad)),
                          bad == 1 ? QStringLiteral("sector") : QStringLiteral("sectors"));
    if (bad > 0 && v.stopped)
        parts.back() +=
            QStringLiteral(", and the read-back stopped early after too many of them in a row");
    if (!job.verifyFailure.empty())
        parts << QString::fromStdString(job.verifyFailure);
    if (parts.isEmpty())
        parts << QStringLiteral("the read-back stopped before the end");
    return parts.join(QStringLiteral("; "));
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
    m_bLogWritten = job->logFile.IsOpen() && job->logEnabled;
    FinishLog(job, completed);
    // Only now that the log is closed may others use the disk again.
    if (job->drive)
        job->drive->ReleaseExclusive();
    const bool verificationFailed = job->verify != VerifyMode::none &&
                                    (job->verification.mismatches || job->verification.readErrors ||
                                     job->verification.stopped || !job->verifyFailure.empty());
    const QString reportNote = WriteRunReport(*job, completed, logPath);

    m_figuresTimer->stop();
    m_meter.Finish(Now(), completed);
    ShowRunFigures();
    // A finished run shows a full bar, whatever share of it the passes divided.
    if (completed)
        m_progress->setValue(m_progress->maximum());

    // Only a completed run is done; an aborted one left the disk partly erased.
    const QString where = QString::fromStdU16String(logPath);
    const std::uint64_t errors = job->sectorErrors.load();
    QString message;
    if (job->failed)
        message = QStringLiteral(
                      "Drive erasure failed: the drive stopped responding (system error %1).\n"
                      "See %2 for details")
                      .arg(job->failedCode)
                      .arg(where);
    else if (!completed)
        message = QStringLiteral(
                      "Drive erasure aborted. The drive is only partly erased.\nSee %1 for "
                      "information")
                      .arg(where);
    else if (verificationFailed)
        message =
            QStringLiteral("Drive erasure done, but verification failed: %1.\nSee %2 for details")
                .arg(VerificationFailureText(*job), where);
    else if (errors > 0)
        message =
            QStringLiteral(
                "Drive erasure done, with errors: %1 %2 could not be written or "
                "verified.\nSee %3 for details")
                .arg(Grouped(static_cast<std::int64_t>(errors)),
                     errors == 1 ? QStringLiteral("sector") : QStringLiteral("sectors"), where);
    else
        message = QStringLiteral("Drive erasure done.\nSee %1 for details").arg(where);
    Tell(GetSafeHwnd(), message + reportNote);

    EnableIdleControls(true);
    job->running = 0;
    m_bCustomPending = sys::TRUE;
    m_btnStart->setText(QStringLiteral("Start"));
    return 0;
}

// --- Sanitize instead ------------------------------------------------------------------------

bool CMainDlg::AskStopSanitize() {
    return Tell(GetSafeHwnd(),
                QStringLiteral("Stop watching the sanitize?\n\nThe drive carries on with it by "
                               "itself; a sanitize cannot be stopped once started."),
                sys::MB_OKCANCEL | sys::MB_DEFBUTTON2) == sys::IDOK;
}

void CMainDlg::StartSanitize(Drive& drive, const zel_disklib::DriveCapabilities& caps,
                             zel_disklib::SanitizeAction action) {
    const sys::HWND hwnd = GetSafeHwnd();
    if (!drive.AcquireExclusive()) {
        Tell(hwnd, ExclusiveUseRefusal(sys::GetLastError()).c_str());
        return;
    }
    delete m_pSanitize;  // the last one ended: its thread is gone
    m_pSanitize = new SanitizeRun;
    SanitizeRun& run = *m_pSanitize;
    run.drive = &drive;
    run.caps = caps;
    run.action = action;
    run.window = hwnd;
    run.started = report::Clock::now();
    run.operatorName = sys::Utf8FromUtf16(m_strOperator.toStdU16String());
    // The old content of sampled sectors, to show afterwards that it is gone.
    run.samples = zel_disklib::TakeSectorSamples(
        drive, PlanSanitizeSample(static_cast<std::uint64_t>(
                                      std::max<std::int64_t>(drive.GetSectors().QuadPart, 0)),
                                  drive.GetBytesPerSector()));
    zel_disklib::SanitizeClock* inner = m_pSanitizeClock;
    if (!inner) {
        run.systemClock = zel_disklib::SystemSanitizeClock(nullptr);
        inner = run.systemClock.get();
    }
    run.clock = std::make_unique<StoppableClock>(*inner, run.stop);

    EnableIdleControls(false);
    m_btnStart->setText(QStringLiteral("Abbruch"));
    m_progress->setValue(0);
    m_stcStatus->setText(QStringLiteral("Sanitizing with %1")
                             .arg(QString::fromStdString(
                                 zel_disklib::SanitizeCommandText(action, caps.commandSet))));
    m_stcRunFigures->setText(QString());
    run.running.store(true);
    if (!sys::StartThread(&CMainDlg::SanitizeWorker, &run)) {
        run.running.store(false);
        drive.ReleaseExclusive();
        EnableIdleControls(true);
        m_btnStart->setText(QStringLiteral("Start"));
        m_stcStatus->setText(QString());
        Tell(hwnd, QStringLiteral("The sanitize could not be started."));
    }
}

unsigned CMainDlg::SanitizeWorker(void* arg) {
    SanitizeRun& run = *static_cast<SanitizeRun*>(arg);
    zel_disklib::SanitizeOptions options;
    options.progress = [&run](const zel_disklib::SanitizeProgress& p) {
        run.fraction = p.fraction;
        run.secondsLeft = p.secondsLeft;
        sys::SendMessageW(run.window, WM_SANITIZE_PROGRESS, 0, 0);
    };
    run.report = zel_disklib::RunSanitize(*run.drive, run.caps, run.action, *run.clock, options);
    if (run.report.outcome == zel_disklib::SanitizeReport::Outcome::Completed)
        run.check = zel_disklib::CheckSectorSamples(
            *run.drive, run.samples,
            !run.report.resumed && zel_disklib::SanitizeLeavesZeros(run.caps, run.action));
    sys::SendMessageW(run.window, WM_SANITIZE_DONE, 0, 0);
    run.running.store(false);  // nothing of the run is touched after this
    return 0;
}

sys::LRESULT CMainDlg::OnSanitizeProgress(sys::WPARAM, sys::LPARAM) {
    if (!m_pSanitize)
        return 0;
    const SanitizeRun& run = *m_pSanitize;
    if (run.fraction >= 0) {
        m_progress->setValue(std::clamp(static_cast<int>(run.fraction * 10000), 0, 10000));
        m_stcStatus->setText(
            QStringLiteral("Sanitizing: %1 %").arg(static_cast<int>(run.fraction * 100)));
    }
    m_stcRunFigures->setText(run.secondsLeft && *run.secondsLeft > 0
                                 ? QStringLiteral("about %1 left").arg(Duration(*run.secondsLeft))
                                 : QString());
    return 0;
}

sys::LRESULT CMainDlg::OnSanitizeDone(sys::WPARAM, sys::LPARAM) {
    if (!m_pSanitize)
        return 0;
    SanitizeRun& run = *m_pSanitize;
    run.drive->ReleaseExclusive();
    const zel_disklib::SanitizeReport& r = run.report;
    const bool purged = report::SanitizePurged(r, run.check);
    const QString command = QString::fromStdString(r.commandText);
    QString text;
    switch (r.outcome) {
        case zel_disklib::SanitizeReport::Outcome::Completed:
            text = purged ? QStringLiteral(
                                "Drive sanitized with %1 (Purge). %2 sampled sectors "
                                "were read back: none holds its old content.")
                                .arg(command)
                                .arg(run.check.sampled)
                          : QStringLiteral(
                                "The drive reports the sanitize with %1 done, but %2 of "
                                "%3 sampled sectors are unreadable or hold their old "
                                "content.")
                                .arg(command)
                                .arg(run.check.unreadable + run.check.unchanged + run.check.notZero)
                                .arg(run.check.sampled);
            break;
        case zel_disklib::SanitizeReport::Outcome::Failed:
            text = QStringLiteral("The sanitize with %1 failed: %2.")
                       .arg(command, QString::fromStdString(r.message));
            break;
        case zel_disklib::SanitizeReport::Outcome::StartFailed:
            text = QStringLiteral("The sanitize did not start: %1.")
                       .arg(QString::fromStdString(r.message));
            break;
        case zel_disklib::SanitizeReport::Outcome::StoppedFollowing:
            text = QStringLiteral(
                "Stopped watching the sanitize. The drive carries on with it "
                "by itself; it cannot be used until it has finished.");
            break;
    }
    m_progress->setValue(purged ? 10000 : m_progress->value());
    m_strLastReport.clear();
    m_strLastCertificate.clear();
    if (!m_strReportDirectory.empty() &&
        r.outcome != zel_disklib::SanitizeReport::Outcome::StartFailed) {
        report::SanitizeFacts facts;
        facts.toolName = "ZEL_Quillane";
        facts.toolVersion = zel::kVersion;
        facts.drive = run.drive;
        facts.device = sys::Utf8FromUtf16(ReadDriveText(*run.drive, &Drive::GetDevicePath));
        facts.sectors =
            static_cast<std::uint64_t>(std::max<std::int64_t>(run.drive->GetSectors().QuadPart, 0));
        facts.sectorSize = run.drive->GetBytesPerSector();
        facts.caps = &run.caps;
        facts.action = run.action;
        facts.run = &r;
        facts.check = &run.check;
        facts.samples = &run.samples;
        facts.started = run.started;
        facts.operatorName = run.operatorName;
        std::string error;
        const auto saved = report::SaveReport(
            report::ReportOfSanitize(facts),
            {.directory = m_strReportDirectory, .pdf = true, .signKey = {}}, &error);
        if (saved) {
            m_strLastReport = saved->json;
            m_strLastCertificate = saved->pdf;
            text +=
                QStringLiteral("\n\nReport: %1\nCertificate: %2")
                    .arg(QString::fromStdString(saved->json), QString::fromStdString(saved->pdf));
        } else {
            text += QStringLiteral("\n\nThe report could not be written: %1")
                        .arg(QString::fromStdString(error));
        }
    }
    m_stcStatus->setText(purged ? QStringLiteral("Sanitized") : QString());
    m_stcRunFigures->setText(QString());
    EnableIdleControls(true);
    m_btnStart->setText(QStringLiteral("Start"));
    Tell(GetSafeHwnd(), text);
    return 0;
}
