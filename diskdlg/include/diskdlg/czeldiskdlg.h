// The disk selection dialog: a modal dialog that lists every physical disk of the machine,
// one row per disk, grouped under the host adapter it hangs on, shows the device path, drive
// letters and mount points of the selected one and hands the chosen Drive to its caller.
//
// Protocol: construct (no window, no disk touched), run DoModal() once, and when it returns
// IDOK read m_pSelectedDrive (never null then); CommaIzeAndSuffix may be called at any time,
// with or without a window. Make a new object for every run.
//
// Ownership: the dialog enumerates the disks anew in OnInitDialog and owns every Drive and
// Adapter it makes there, and the two device information sets. Destroying the object
// releases all of them, so no unchosen disk stays open, with one exception: after a run that
// ended with IDOK, the Drive in m_pSelectedDrive survives the object and belongs to the
// caller from then on (delete it when done). A Drive must not outlive the disk information
// set it was enumerated from, so in that case the disk set is not destroyed either; it lives
// on with the chosen drive, for the rest of the program.
#pragma once

#include <QList>
#include <QString>

#include "diskdlg/diskdlg_export.h"
#include "sys/qt/template_dialog.h"
#include "sys/types.h"
#include "sys/ui.h"

class Adapter;
class Drive;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace sys::qt {
class DataExchange;
}

class ZELDISKDLG_API CZelDiskDlg : public sys::qt::TemplateDialog {
  public:
    /// The dialog on template 7102 with `pParent` as parent; touches no disk.
    explicit CZelDiskDlg(QWidget* pParent = nullptr);
    /// Releases every Drive and Adapter made by OnInitDialog and both device information
    /// sets, except the chosen Drive of a run that ended with IDOK (and its disk set).
    ~CZelDiskDlg() override;
    CZelDiskDlg(const CZelDiskDlg&) = delete;
    CZelDiskDlg& operator=(const CZelDiskDlg&) = delete;

    /// The list's item-changed notification: follows the list's current selection into
    /// m_pSelectedDrive, the three detail edits and the Select button; stores 0 in *pResult.
    void OnLvnItemchangedList2(sys::NMHDR* pNMHDR, sys::LRESULT* pResult);
    /// "Refresh": releases the drives and adapters of the list, enumerates the disks anew and
    /// fills the list again; the disk selected before stays selected while it is still there.
    void OnBnClickedRefresh();
    /// A double click on a row chooses it, as selecting it and pressing "Select" would.
    void OnNMDblclkList2(QTreeWidgetItem* item);

    /// Inserts a ',' between every three digits of `text` from the right and appends `suffix`
    /// (null: nothing): "1234567" -> "1,234,567", "76319" + " MB" -> "76,319 MB". Needs no
    /// window. A null `text` is left alone.
    void CommaIzeAndSuffix(QString* text, const char16_t* suffix);

    /// The item data role (column 0) under which a list row keeps its row number, the index
    /// of its drive in the enumeration; group heading items have none.
    static constexpr int kRowRole = 0x0100 + 1;  // Qt::UserRole + 1

  private:
    // Tests reach the arrays and the value search through this peer.
    friend struct CZelDiskDlgTestAccess;

    QList<Drive*> m_arrDrives;      // element i is the drive of list row i
    QList<Adapter*> m_arrAdapters;  // element g is the adapter heading group g

  public:
    /// The drive of the selected row, or null while no row is selected.
    Drive* m_pSelectedDrive;

  private:
    QTreeWidget* m_lstDisks;      // 7018
    QLineEdit* m_edtDrivePath;    // 7019
    QLineEdit* m_edtVolumes;      // 1000
    QLineEdit* m_edtMountPoints;  // 1001
    QLineEdit* m_edtMedium;       // 1003
    QLineEdit* m_edtSanitize;     // 1004
    QLineEdit* m_edtSecurity;     // 1005
    QLineEdit* m_edtHidden;       // 1006
    QPushButton* m_btnSelect;     // IDOK

    void* m_hDiskSet;     // Drive::GetDeviceInfoSet; null until OnInitDialog
    void* m_hAdapterSet;  // the adapters' set; null until OnInitDialog
    bool m_bFilled;       // OnInitDialog has filled the list

  protected:
    /// Binds 7018, 7019, 1000, 1001, 1003 to 1006 and IDOK to the members; exchanges no values.
    void DoDataExchange(sys::qt::DataExchange& dx) override;
    /// Sets up the columns, enumerates the disks and fills the grouped list; TRUE.
    sys::BOOL OnInitDialog() override;
    /// Ends the run with IDOK only while a row is selected.
    void OnOK() override;

  private:
    /// The position of the first element of `array` that equals `value`, or -1.
    int GetIndexOfDWord(const QList<sys::DWORD>* array, sys::DWORD value);

    QTreeWidgetItem* InsertGroup(const QString& header, int groupId);
    /// Enumerates the disks and fills the list (steps 4 to 6 of the initialisation).
    void FillList();
    /// Releases every Drive, Adapter and set of the list but `keep`, the drive an OK handed to
    /// the caller, and the disk set it needs.
    void ReleaseList(Drive* keep = nullptr);
    void FillRow(Drive& drive, QTreeWidgetItem* row);
    int GetFirstSelectedRow() const;
};
