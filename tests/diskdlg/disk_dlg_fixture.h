// A simulated machine installed as the platform, a disk selection dialog on it, and the
// lookups the tests share.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <memory>
#include <ostream>
#include <vector>

#include "diskdlg/czeldiskdlg.h"
#include "diskdlg/resource.h"
#include "disklib/adapter.h"
#include "disklib/drive.h"
#include "sim/sim_machine.h"
#include "sys/platform.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// The dialog's private parts that the tests look at.
struct CZelDiskDlgTestAccess {
    static const QList<Drive*>& Drives(const CZelDiskDlg& dlg) { return dlg.m_arrDrives; }
    static const QList<Adapter*>& Adapters(const CZelDiskDlg& dlg) { return dlg.m_arrAdapters; }
    static int GetIndexOfDWord(CZelDiskDlg& dlg, const QList<sys::DWORD>* array, sys::DWORD value) {
        return dlg.GetIndexOfDWord(array, value);
    }
};

namespace diskdlg_test {

using Access = CZelDiskDlgTestAccess;

class DiskDlgTest : public ::testing::Test {
  protected:
    // Declared in this order so the dialog goes first, while the machine is still installed.
    sim::SimMachine machine;
    sys::ScopedPlatform guard{machine};
    std::unique_ptr<CZelDiskDlg> dlg;

    /// A new dialog, created and filled (no modal loop, not shown).
    CZelDiskDlg& Open() {
        dlg = std::make_unique<CZelDiskDlg>();
        EXPECT_TRUE(dlg->Create());
        return *dlg;
    }

    QTreeWidget* List() const { return dlg->Item<QTreeWidget>(IDC_LIST2); }
    QLineEdit* Edit(int id) const { return dlg->Item<QLineEdit>(id); }
    QPushButton* SelectButton() const { return dlg->Item<QPushButton>(sys::IDOK); }

    /// The list item of row i (the i-th disk enumerated), or null.
    QTreeWidgetItem* Row(int i) const {
        QTreeWidget* list = List();
        for (int g = 0; g < list->topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = list->topLevelItem(g);
            for (int c = 0; c < group->childCount(); ++c) {
                const QVariant row = group->child(c)->data(0, CZelDiskDlg::kRowRole);
                if (row.isValid() && row.toInt() == i)
                    return group->child(c);
            }
        }
        return nullptr;
    }

    /// The six column texts of row i.
    QStringList RowTexts(int i) const {
        QStringList texts;
        QTreeWidgetItem* row = Row(i);
        if (!row)
            return texts;
        for (int c = 0; c < 6; ++c)
            texts << row->text(c);
        return texts;
    }

    /// The row numbers under group g, top to bottom.
    std::vector<int> RowsOfGroup(int g) const {
        std::vector<int> rows;
        QTreeWidgetItem* group = List()->topLevelItem(g);
        for (int c = 0; group && c < group->childCount(); ++c)
            rows.push_back(group->child(c)->data(0, CZelDiskDlg::kRowRole).toInt());
        return rows;
    }

    QString GroupHeader(int g) const { return List()->topLevelItem(g)->text(0); }

    /// The three detail edits, in the order 7019, 1000, 1001.
    QStringList Details() const {
        return {Edit(IDC_DRIVEPATH)->text(), Edit(IDC_VOLUMES)->text(),
                Edit(IDC_MOUNTPOINTS)->text()};
    }
};

}  // namespace diskdlg_test
