// Following the selection: the chosen drive, the three detail edits and the Select button.
#include <QTest>

#include "case_name.h"
#include "disk_dlg_fixture.h"

namespace diskdlg_test {
namespace {

using zeltest::PrintTo;  // table rows print as their names

// Three disks on one controller: /dev/simsda with the letters D and C and two mount folders,
// /dev/simsdb with E only, /dev/simsdc with no volume at all.
class SelectionTest : public DiskDlgTest {
  protected:
    void SetUp() override {
        machine.AddAdapter(0x10).Description(u"Controller");
        machine.AddDisk(u"/dev/simsda").Parent(0x10);
        machine.AddDisk(u"/dev/simsdb").Parent(0x10);
        machine.AddDisk(u"/dev/simsdc").Parent(0x10);
        machine.AddVolume().Extent(0).Path(u"D:\\");
        machine.AddVolume().Extent(0).Path(u"C:\\").Path(u"C:\\mnt\\data\\");
        machine.AddVolume().Extent(0).Path(u"C:\\srv\\backup\\");
        machine.AddVolume().Extent(1).Path(u"E:\\");
        Open();
        dlg->show();
    }

    void ExpectNothingSelected() const {
        EXPECT_EQ(dlg->m_pSelectedDrive, nullptr);
        EXPECT_EQ(Details(), (QStringList{QString(), QString(), QString()}));
        EXPECT_FALSE(SelectButton()->isEnabled());
    }

    void ClickEmptyArea() {
        QTreeWidget* list = List();
        const QPoint below(list->viewport()->width() / 2, list->viewport()->height() - 3);
        ASSERT_EQ(list->itemAt(below), nullptr);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, below);
    }

    void ClickRow(int i) {
        QTreeWidget* list = List();
        const QRect rect = list->visualItemRect(Row(i));
        ASSERT_FALSE(rect.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
};

struct SelectCase {
    const char* name;
    int row;
    const char16_t* path;
    const char16_t* volumes;
    const char16_t* mountPoints;
};

const SelectCase kSelections[] = {
    {.name = "TwoLettersAndTwoFolders",
     .row = 0,
     .path = u"/dev/simsda",
     .volumes = u"C:\\, D:\\",
     .mountPoints = u"C:\\mnt\\data\\; C:\\srv\\backup\\"},
    {.name = "OneLetter", .row = 1, .path = u"/dev/simsdb", .volumes = u"E:\\", .mountPoints = u""},
    {.name = "NoVolumes", .row = 2, .path = u"/dev/simsdc", .volumes = u"", .mountPoints = u""},
};

class SelectRowTest : public SelectionTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(SelectRowTest, ShowsThePathLettersAndMountPointsOfTheRow) {
    const SelectCase& c = GetParam();
    ClickRow(c.row);
    ASSERT_EQ(Access::Drives(*dlg).size(), 3);
    EXPECT_EQ(dlg->m_pSelectedDrive, Access::Drives(*dlg).at(c.row));
    EXPECT_EQ(Details(), (QStringList{QString::fromUtf16(c.path), QString::fromUtf16(c.volumes),
                                      QString::fromUtf16(c.mountPoints)}));
    EXPECT_TRUE(SelectButton()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Details, SelectRowTest, ::testing::ValuesIn(kSelections),
                         zeltest::CaseName());

TEST_F(SelectionTest, NothingIsChosenBeforeTheFirstSelection) {
    ExpectNothingSelected();
    // A notification while nothing is selected changes nothing and answers 0.
    sys::LRESULT result = 123;
    dlg->OnLvnItemchangedList2(nullptr, &result);
    EXPECT_EQ(result, 0);
    ExpectNothingSelected();
}

TEST_F(SelectionTest, ClickingTheEmptyAreaClearsTheSelection) {
    ClickRow(0);
    ASSERT_NE(dlg->m_pSelectedDrive, nullptr);
    ClickEmptyArea();
    EXPECT_TRUE(List()->selectedItems().isEmpty());
    ExpectNothingSelected();
}

TEST_F(SelectionTest, ANewSelectionReplacesTheOldDetails) {
    ClickRow(0);
    ClickRow(2);
    EXPECT_EQ(dlg->m_pSelectedDrive, Access::Drives(*dlg).at(2));
    EXPECT_EQ(Details(), (QStringList{QStringLiteral("/dev/simsdc"), QString(), QString()}));
    // Back to the first disk: its letters come again, now from what the drive kept.
    ClickRow(0);
    EXPECT_EQ(Edit(IDC_VOLUMES)->text(), QStringLiteral("C:\\, D:\\"));
}

TEST_F(SelectionTest, ClickingAGroupHeadingLeavesNothingChosen) {
    ClickRow(1);
    QTreeWidget* list = List();
    const QRect heading = list->visualItemRect(list->topLevelItem(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, heading.center());
    // A heading is no row: like a click beside the rows it leaves nothing chosen.
    ExpectNothingSelected();
}

}  // namespace
}  // namespace diskdlg_test

namespace diskdlg_test {
namespace {

// A disk plugged in after the dialog opened appears on Refresh; the disk selected before stays
// selected, and the drives of the old list are released.
TEST_F(DiskDlgTest, RefreshListsADiskPluggedInMeanwhileAndKeepsTheSelection) {
    sim::SimDisk a = machine.AddDisk(u"/dev/simsda").Sectors(300);
    Open();
    ASSERT_NE(Row(0), nullptr);
    Row(0)->setSelected(true);
    ASSERT_EQ(Edit(IDC_DRIVEPATH)->text(), QStringLiteral("/dev/simsda"));
    sim::SimDisk b = machine.AddDisk(u"/dev/simsdb").Sectors(600);
    EXPECT_EQ(Row(1), nullptr);

    dlg->Item<QPushButton>(IDC_REFRESH)->click();
    ASSERT_NE(Row(1), nullptr);
    EXPECT_EQ(RowTexts(1)[4], QStringLiteral("600"));
    EXPECT_EQ(Edit(IDC_DRIVEPATH)->text(), QStringLiteral("/dev/simsda"));
    ASSERT_NE(dlg->m_pSelectedDrive, nullptr);
    EXPECT_EQ(a.OpenHandles(), 1);  // the old list's drive is gone, the new one open
    EXPECT_EQ(b.OpenHandles(), 1);
    EXPECT_TRUE(dlg->Item<QPushButton>(sys::IDOK)->isEnabled());
}

TEST_F(DiskDlgTest, ADoubleClickOnARowChoosesIt) {
    machine.AddDisk(u"/dev/simsda").Sectors(300);
    machine.AddDisk(u"/dev/simsdb").Sectors(600);
    Open();
    ASSERT_NE(Row(1), nullptr);
    // A heading is no choice.
    emit List()->itemDoubleClicked(List()->topLevelItem(0), 0);
    EXPECT_FALSE(dlg->IsEnded());
    emit List()->itemDoubleClicked(Row(1), 0);
    EXPECT_TRUE(dlg->IsEnded());
    EXPECT_EQ(dlg->EndCode(), sys::IDOK);
    ASSERT_NE(dlg->m_pSelectedDrive, nullptr);
    EXPECT_EQ(dlg->m_pSelectedDrive, Access::Drives(*dlg).at(1));
}

}  // namespace
}  // namespace diskdlg_test
