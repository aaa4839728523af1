// The main window (template 102): disk choice, erase method, custom settings, Start and
// abort, progress bar and status line. It receives the erase worker's two messages through
// its window handle.
#pragma once

#include <QIcon>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/run_meter.h"
#include "disklib/sanitize.h"
#include "engine/run_report.h"
#include "engine/scheme_catalogue.h"

#include "sys/qt/template_dialog.h"
#include "sys/types.h"
#include "sys/ui.h"

class CustomScheme;
class WipeScheme;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class Drive;
struct EraseJob;

class CMainDlg : public sys::qt::TemplateDialog {
  public:
    explicit CMainDlg(QWidget* parent = nullptr);
    /// Frees the job, its disposable scheme, its Drive and the custom scheme, unless a worker
    /// may still use them (a run whose end was not handled): those are left to the end of the
    /// process, and the worker, finding the window gone, closes the log itself.
    ~CMainDlg() override;

    /// The window-menu command: (id & 0xFFF0) == IDM_ABOUTBOX opens the About box; SC_CLOSE
    /// and SC_MINIMIZE do what the window's buttons do; everything else is ignored.
    void OnSysCommand(sys::UINT nID, sys::LPARAM lParam);
    /// Runs the disk selection dialog; after OK shows the chosen disk's summary and sector
    /// count and points the job (made at the first choice) at it. The Drive chosen before is
    /// deleted. Cancel changes nothing.
    void OnBnClickedSelectDisk();
    /// Chooses the disk at `path` (a device node, or a link to one) as if it had been picked
    /// in the selection dialog: only a disk the dialog would list, opened as the dialog
    /// opens it, and no other disk is opened. False, with a message box naming the path,
    /// when there is no such disk; nothing changes then.
    bool PreselectDisk(const QString& path);
    /// WM_ERASE_PROGRESS: moves the bar and rewrites the status line from the job (lParam).
    sys::LRESULT OnEraseProgress(sys::WPARAM wParam, sys::LPARAM lParam);
    /// WM_ERASE_DONE (wParam 1: all passes done): a last progress update, the closing log
    /// record, the end of the exclusive hold, the message, and the window back to idle.
    sys::LRESULT OnEraseDone(sys::WPARAM wParam, sys::LPARAM lParam);
    /// WM_SANITIZE_PROGRESS (0x0502): the bar and the status line from the running sanitize.
    sys::LRESULT OnSanitizeProgress(sys::WPARAM wParam, sys::LPARAM lParam);
    /// WM_SANITIZE_DONE (0x0503): the end of the hold, the result and the window back to idle.
    sys::LRESULT OnSanitizeDone(sys::WPARAM wParam, sys::LPARAM lParam);
    /// Checks the disk and the method, runs the custom options first where they are pending
    /// (Cancel there ends the Start), asks once whether to erase the named disk with the
    /// chosen scheme (No is the default; No ends the Start), takes the disk for exclusive
    /// use, prepares the job and starts the worker; during a run asks whether to abort
    /// instead. A Start that ends early leaves everything as it was: nothing written, no log.
    void OnBnClickedStart();
    /// Ends the window with IDOK, asking nothing.
    void OnBnClickedExit();
    /// Creates the custom scheme on first use, runs the options dialog, stores its values
    /// (after OK and after Cancel) and clears m_bCustomPending.
    void OnBnClickedSettings();

    /// The question asked before an erasure: the disk's node, model, serial and capacity,
    /// the erase method and its pass count.
    static QString ConfirmationText(Drive& drive, const QString& method, std::uint32_t passes);
    /// Why the read-back of a completed run failed, for its final message: the sectors that
    /// did not read back as written, and why the read-back stopped or could not be done
    /// (never a count of 0 sectors for a read-back that failed for another reason).
    static QString VerificationFailureText(const EraseJob& job);
    /// The drive summary of static 1003 for `drive`.
    static QString DriveSummary(Drive& drive);
    /// "Settings..." is enabled only while the first entry ("Custom settings") is selected.
    void OnCbnSelchangeEraseMethod();

    /// The window menu that the dialog offers on a right click of its background: the About
    /// item (string 101), or null when the window has no system menu or the string is empty.
    std::unique_ptr<QMenu> CreateWindowMenu();

    /// The progress bar position: (sector / sectors + pass) x (10000 / passCount), computed
    /// in double precision and truncated; 0 when the disk has no sectors or no pass is run.
    static int ProgressPosition(std::uint64_t sector, std::uint32_t pass, std::uint32_t passCount,
                                std::int64_t sectors);

    EraseJob* m_pJob = nullptr;               // owned; shared with the worker during a run
    CustomScheme* m_pCustomScheme = nullptr;  // owned; kept for the window's life
    sys::BOOL m_bCustomPending = sys::FALSE;
    // The chosen disk's sector count, read when it is chosen and again at Start: the progress
    // reports use it instead of asking the disk at every report (it cannot change while the
    // run holds the disk).
    std::int64_t m_nSectorCount = 0;
    QIcon m_hIcon;
    QPushButton* m_btnSelectDisk = nullptr;
    QLabel* m_stcDriveInfo = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_btnStart = nullptr;
    QPushButton* m_btnExit = nullptr;
    QComboBox* m_cmbEraseMethod = nullptr;
    QLabel* m_stcStatus = nullptr;
    QPushButton* m_btnSettings = nullptr;
    QLabel* m_stcRunFigures = nullptr;  // 1006: percent, rate, elapsed, time left
    QComboBox* m_cmbVerify = nullptr;   // 1007: none, last pass, all passes
    /// Where the reports of runs go; empty: no report (tests, screenshots).
    std::string m_strReportDirectory;
    /// The report files of the last run, empty when none was written.
    std::string m_strLastReport, m_strLastCertificate;
    /// The operator's name from the last question, shown in the next one; empty: none given.
    QString m_strOperator;
    /// Chosen through PreselectDisk when the window opens (the command line's disk).
    QString m_strInitialDisk;
    /// The time a sanitize is followed by (tests give a simulated machine's); null: the
    /// system's clock.
    zel_disklib::SanitizeClock* m_pSanitizeClock = nullptr;
    /// The sanitize run last started (owned; left to the end of the process while its thread
    /// may still use it).
    struct SanitizeRun;
    SanitizeRun* m_pSanitize = nullptr;

  protected:
    sys::BOOL OnInitDialog() override;
    void DoDataExchange(sys::qt::DataExchange& dx) override;
    /// Esc, close box: during a run (job with stop == 0) asks whether to abort first.
    void OnCancel() override;
    sys::LRESULT WindowProc(sys::UINT message, sys::WPARAM wParam, sys::LPARAM lParam) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    /// A new built-in scheme for list positions 1 to 5 (the caller owns it); null otherwise.
    virtual WipeScheme* NewScheme(int position);
    /// The clock of the run figures (tests give their own).
    virtual RunMeter::Clock::time_point Now() const;

  private:
    /// Select Disk, Exit, the list and Settings enabled (idle) or disabled (during a run).
    void EnableIdleControls(bool idle);
    /// Shows `drive` in the summary and the sector line and makes it the job's disk.
    void TakeDrive(Drive* drive);
    /// The options dialog for the custom scheme; OK stores its values. Cancel stores them
    /// too when `storeOnCancel` (the Settings button) and leaves the scheme as it was
    /// otherwise. True after OK.
    bool RunCustomOptions(bool storeOnCancel);
    /// Rewrites line 1006 from the run meter.
    void ShowRunFigures();
    /// Saves the report of the run that ended (when reports are kept); the lines the final
    /// message gets for it: where the report and certificate are, or why there is none.
    QString WriteRunReport(const EraseJob& job, bool completed, const std::u16string& logPath);
    /// "Sanitize instead": the firmware erase of `drive` with `action`, on a thread of its
    /// own, reporting to this window; the disk is held exclusively until it ends.
    void StartSanitize(Drive& drive, const zel_disklib::DriveCapabilities& caps,
                       zel_disklib::SanitizeAction action);
    /// Opens the Host Protected Area of the held `drive` for this run (a volatile SET MAX
    /// ADDRESS) and finds the disk again with every native sector: the new Drive (caller
    /// owns it), held exclusively. Null after telling why not; `drive` is no longer held then
    /// and nothing was written.
    Drive* OpenHiddenArea(Drive& drive, const zel_disklib::DriveCapabilities& caps);
    /// True (after asking) when the operator wants to stop watching a running sanitize.
    bool AskStopSanitize();
    static unsigned SanitizeWorker(void* arg);

    QString m_strAboutMenu;  // the window menu's About item; empty: no item
    RunMeter m_meter;
    report::TimePoint m_runStarted{};
    SchemeKind m_runScheme = SchemeKind::Custom;
    bool m_bLogWritten = false;
    // What the report of the running erasure says beyond the job: the operator, what the
    // overwrite could not reach (and a protected area opened for it), the medium.
    QString m_runOperator;
    std::vector<std::string> m_runWarnings;
    std::string m_runMedia;
    QTimer* m_figuresTimer = nullptr;  // refreshes 1006 between reports during a run
};
