// The main window (template 102): disk choice, erase method, custom settings, Start and
// abort, progress bar and status line. It receives the erase worker's two messages through
// its window handle.
#pragma once

#include <QIcon>
#include <cstdint>
#include <memory>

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
    /// WM_ERASE_PROGRESS: moves the bar and rewrites the status line from the job (lParam).
    sys::LRESULT OnEraseProgress(sys::WPARAM wParam, sys::LPARAM lParam);
    /// WM_ERASE_DONE (wParam 1: all passes done): a last progress update, the closing log
    /// record, the end of the exclusive hold, the message, and the window back to idle.
    sys::LRESULT OnEraseDone(sys::WPARAM wParam, sys::LPARAM lParam);
    /// Checks the disk and the method, takes the disk for exclusive use, prepares the job with
    /// the scheme of the selected position and starts the worker; during a run asks whether
    /// to abort instead.
    void OnBnClickedStart();
    /// Ends the window with IDOK, asking nothing.
    void OnBnClickedExit();
    /// Creates the custom scheme on first use, runs the options dialog, stores its values
    /// (after OK and after Cancel) and clears m_bCustomPending.
    void OnBnClickedSettings();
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
    QIcon m_hIcon;
    QPushButton* m_btnSelectDisk = nullptr;
    QLabel* m_stcDriveInfo = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_btnStart = nullptr;
    QPushButton* m_btnExit = nullptr;
    QComboBox* m_cmbEraseMethod = nullptr;
    QLabel* m_stcStatus = nullptr;
    QPushButton* m_btnSettings = nullptr;

  protected:
    sys::BOOL OnInitDialog() override;
    void DoDataExchange(sys::qt::DataExchange& dx) override;
    /// Esc, close box: during a run (job with stop == 0) asks whether to abort first.
    void OnCancel() override;
    sys::LRESULT WindowProc(sys::UINT message, sys::WPARAM wParam, sys::LPARAM lParam) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    /// A new built-in scheme for list positions 1 to 5 (the caller owns it); null otherwise.
    virtual WipeScheme* NewScheme(int position);

  private:
    /// Select Disk, Exit, the list and Settings enabled (idle) or disabled (during a run).
    void EnableIdleControls(bool idle);

    QString m_strAboutMenu;  // the window menu's About item; empty: no item
};
