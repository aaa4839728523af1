// The main window (template 102): disk choice, erase method, custom settings, Start and
// abort, progress bar and status line. It receives the erase worker's two messages through
// its window handle.
#pragma once

#include <QIcon>
#include <memory>

#include "sys/qt/template_dialog.h"
#include "sys/types.h"
#include "sys/ui.h"

class CustomScheme;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
struct EraseJob;

class CMainDlg : public sys::qt::TemplateDialog {
  public:
    explicit CMainDlg(QWidget* parent = nullptr);
    /// Frees the job, its disposable scheme and the custom scheme, unless a worker may still
    /// use them (a run whose end was not handled): those are left to the end of the process.
    ~CMainDlg() override;

    /// The erase-method list, in list order.
    static constexpr int kEraseMethodCount = 6;
    static const char16_t* const kEraseMethods[kEraseMethodCount];

    /// The window-menu command: (id & 0xFFF0) == IDM_ABOUTBOX opens the About box; SC_CLOSE
    /// and SC_MINIMIZE do what the window's buttons do; everything else is ignored.
    void OnSysCommand(sys::UINT nID, sys::LPARAM lParam);
    void OnBnClickedSelectDisk();
    sys::LRESULT OnEraseProgress(sys::WPARAM wParam, sys::LPARAM lParam);
    sys::LRESULT OnEraseDone(sys::WPARAM wParam, sys::LPARAM lParam);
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

  private:
    QString m_strAboutMenu;  // the window menu's About item; empty: no item
};
