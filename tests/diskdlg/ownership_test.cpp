// How a modal run ends, and what the dialog object leaves open behind it: nothing but the
// chosen drive of an OK run, which keeps working after the dialog is gone.
#include <QTest>
#include <functional>
#include <vector>

#include "case_name.h"
#include "disk_dlg_fixture.h"

namespace diskdlg_test {
namespace {

using zeltest::PrintTo;  // table rows print as their names

// Runs `drive` as the modal loop of every DoModal while it lives.
class ModalScript {
  public:
    // SetModalHook returns the hook it replaces, and m_previous keeps that one for the destructor.
    // A script created inside the life of another therefore hands control back to the outer one.
    explicit ModalScript(std::function<void(CZelDiskDlg&)> drive)
        : m_previous(sys::qt::TemplateDialog::SetModalHook(
              [drive = std::move(drive)](sys::qt::TemplateDialog& dialog) {
                  // The cast to a reference throws std::bad_cast if a dialog of another type runs
                  // while this hook is installed, so a script does not run on the wrong object.
                  drive(dynamic_cast<CZelDiskDlg&>(dialog));
              })) {}
    // The scripts capture locals of the test by reference. Putting the old hook back here, before
    // those earlier declared locals die, keeps a later modal run from calling into a finished
    // test.
    ~ModalScript() { sys::qt::TemplateDialog::SetModalHook(std::move(m_previous)); }
    // A copy would restore the same previous hook a second time, possibly over a newer one.
    // Deleting the copy operations also leaves the class without implicit moves.
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

  private:
    sys::qt::TemplateDialog::ModalHook m_previous;
};

// Three disks on two controllers.
class ModalRunTest : public DiskDlgTest {
  protected:
    // The second disk sits on the other controller, between the two disks of the first. The place
    // within a group therefore differs from the disk's index: /dev/simsdc has index 2 but is the
    // second disk on its controller. Tests that confuse the two numbers fail on this layout.
    void SetUp() override {
        machine.AddAdapter(0x10).Description(u"Primary Controller");
        machine.AddAdapter(0x20).Description(u"Secondary Controller");
        machine.AddDisk(u"/dev/simsda").Parent(0x10).Sectors(4096);
        machine.AddDisk(u"/dev/simsdb").Parent(0x20).Sectors(4096);
        machine.AddDisk(u"/dev/simsdc").Parent(0x10).Sectors(4096);
    }

    // An empty text with MatchContains matches every item, and MatchRecursive descends below the
    // group headings, so the role value alone decides. setCurrentItem also selects the item in a
    // single-selection list. An index that no item carries leaves the selection as it was, without
    // a failure here.
    static void SelectRow(CZelDiskDlg& dialog, int i) {
        auto* list = dialog.Item<QTreeWidget>(IDC_LIST2);
        for (QTreeWidgetItem* item :
             list->findItems(QString(), Qt::MatchContains | Qt::MatchRecursive))
            if (item->data(0, CZelDiskDlg::kRowRole) == QVariant(i))
                list->setCurrentItem(item);
    }

    // Returns the open handles per disk in the order SetUp added the disks. The count of three is
    // tied to SetUp and has to follow it if a disk is added there.
    std::vector<int> DiskHandles() {
        std::vector<int> open;
        for (std::size_t i = 0; i < 3; ++i)
            open.push_back(machine.Disk(i).OpenHandles());
        return open;
    }
};

// SentIdOk delivers the command straight to the dialog. That matters without a selection, because
// click() on a disabled button does nothing and would not reach the code that handles the command.
enum class Ending { SelectButton, EnterKey, EscapeKey, CancelButton, SentIdOk };

struct EndingCase {
    const char* name;
    int row;  // -1: nothing selected
    Ending ending;
    int expectedCode;
    bool endsAtOnce;  // false: the window stays open (the script's end then cancels)
};

const EndingCase kEndings[] = {
    {.name = "SelectButton",
     .row = 1,
     .ending = Ending::SelectButton,
     .expectedCode = sys::IDOK,
     .endsAtOnce = true},
    {.name = "EnterOnSelection",
     .row = 2,
     .ending = Ending::EnterKey,
     .expectedCode = sys::IDOK,
     .endsAtOnce = true},
    {.name = "Escape",
     .row = 1,
     .ending = Ending::EscapeKey,
     .expectedCode = sys::IDCANCEL,
     .endsAtOnce = true},
    {.name = "CancelButton",
     .row = 0,
     .ending = Ending::CancelButton,
     .expectedCode = sys::IDCANCEL,
     .endsAtOnce = true},
    {.name = "EnterWithoutSelection",
     .row = -1,
     .ending = Ending::EnterKey,
     .expectedCode = sys::IDCANCEL,
     .endsAtOnce = false},
    {.name = "SentIdOkWithoutSelection",
     .row = -1,
     .ending = Ending::SentIdOk,
     .expectedCode = sys::IDCANCEL,
     .endsAtOnce = false},
};

// The parameter comes in through WithParamInterface because the fixture base already is a gtest
// Test; TestWithParam would add a second one.
class EndingTest : public ModalRunTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndingTest, EndsWithOkOnlyWhileADriveIsSelected) {
    const EndingCase& c = GetParam();
    bool endedAtOnce = false;
    ModalScript script([&](CZelDiskDlg& dialog) {
        if (c.row >= 0)
            SelectRow(dialog, c.row);
        switch (c.ending) {
            case Ending::SelectButton:
                dialog.Item<QPushButton>(sys::IDOK)->click();
                break;
            case Ending::CancelButton:
                dialog.Item<QPushButton>(sys::IDCANCEL)->click();
                break;
            case Ending::EnterKey:
                QTest::keyClick(&dialog, Qt::Key_Return);
                break;
            case Ending::EscapeKey:
                QTest::keyClick(&dialog, Qt::Key_Escape);
                break;
            case Ending::SentIdOk:
                dialog.SendCommand(sys::IDOK);
                break;
        }
        // Read inside the script, while the modal run is still going. After DoModal has returned,
        // a window that stayed open could no longer be told from one that ended on the key or
        // click.
        endedAtOnce = dialog.IsEnded();
    });
    dlg = std::make_unique<CZelDiskDlg>();
    EXPECT_EQ(dlg->DoModal(), c.expectedCode);
    EXPECT_EQ(endedAtOnce, c.endsAtOnce);
    // An OK run hands its drive to the caller, so the test has to delete it or the disk stays
    // open. The comparison with the list comes first, while the pointer still refers to a living
    // drive.
    if (c.expectedCode == sys::IDOK) {
        ASSERT_NE(dlg->m_pSelectedDrive, nullptr);
        EXPECT_EQ(dlg->m_pSelectedDrive, Access::Drives(*dlg).at(c.row));
        delete dlg->m_pSelectedDrive;  // ours now, not the dialog's
    }
}

INSTANTIATE_TEST_SUITE_P(Run, EndingTest, ::testing::ValuesIn(kEndings), zeltest::CaseName());

// The counts are taken without any DoModal or Create in between. The check after the reset covers
// the destruction of an object that never ran and so has no device set to give back.
TEST_F(ModalRunTest, ConstructionTouchesNoDisk) {
    dlg = std::make_unique<CZelDiskDlg>();
    EXPECT_EQ(machine.OpenHandleCount(), 0);
    EXPECT_EQ(machine.OpenSetCount(), 0);
    dlg.reset();
    EXPECT_EQ(machine.OpenSetCount(), 0);
}

TEST_F(ModalRunTest, CancelledRunLeavesNothingOpen) {
    ModalScript script([&](CZelDiskDlg& dialog) {
        // One handle per disk while the window is up. Without this check the zeros at the end
        // could also mean that the disks had not been opened at all.
        EXPECT_EQ(DiskHandles(), (std::vector<int>{1, 1, 1}));
        EXPECT_EQ(machine.OpenSetCount(), 2);  // the disks' and the adapters'
        SelectRow(dialog, 1);
        dialog.Item<QPushButton>(sys::IDCANCEL)->click();
    });
    dlg = std::make_unique<CZelDiskDlg>();
    ASSERT_EQ(dlg->DoModal(), sys::IDCANCEL);
    // The object goes before the counts are taken, so the test allows a cancelled run to keep its
    // drives until destruction but no longer.
    dlg.reset();
    EXPECT_EQ(machine.OpenHandleCount(), 0);
    EXPECT_EQ(machine.OpenSetCount(), 0);
}

TEST_F(ModalRunTest, ChosenDriveOutlivesTheDialogAndTheOthersAreClosed) {
    ModalScript script([&](CZelDiskDlg& dialog) {
        SelectRow(dialog, 1);
        dialog.Item<QPushButton>(sys::IDOK)->click();
    });
    dlg = std::make_unique<CZelDiskDlg>();
    ASSERT_EQ(dlg->DoModal(), sys::IDOK);
    // The pointer is taken over before the dialog is reset, because m_pSelectedDrive cannot be
    // read from a destroyed object.
    std::unique_ptr<Drive> chosen(dlg->m_pSelectedDrive);
    ASSERT_NE(chosen, nullptr);
    dlg.reset();

    EXPECT_EQ(DiskHandles(), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(machine.OpenSetCount(), 1);  // the disk set stays with the chosen drive

    // The drive still works on its disk.
    unsigned long length = 0;
    // The first call asks for the size with no buffer. Here the length counts characters, as it
    // sizes the vector directly, and it has to cover the terminating zero that the string below is
    // read up to.
    chosen->GetDevicePath(nullptr, 0, &length);
    std::vector<sys::WCHAR> path(length);
    ASSERT_EQ(chosen->GetDevicePath(path.data(), length, &length), 1);
    EXPECT_EQ(std::u16string(path.data()), u"/dev/simsdb");
    EXPECT_EQ(chosen->GetSectors().QuadPart, 4096);
    std::vector<unsigned char> pattern(512, 0xA5);
    ASSERT_EQ(chosen->AcquireExclusive(), 1);
    ASSERT_EQ(chosen->WriteSector(7, pattern.data()), 1);
    // The sector is checked on the simulated disk as well as through ReadSector, so a write and a
    // read that went wrong in the same way, say to a shifted sector, would still be noticed.
    EXPECT_EQ(machine.Disk(1).SectorBytes(7), pattern);
    // Zeros differ from the 0xA5 pattern, so a read that reports success without filling the
    // buffer fails the comparison.
    std::vector<unsigned char> back(512, 0);
    ASSERT_EQ(chosen->ReadSector(7, back.data()), 1);
    EXPECT_EQ(back, pattern);

    chosen.reset();
    EXPECT_EQ(machine.OpenHandleCount(), 0);
}

// Create opens the window without a modal loop, so no script is needed. The second Create must
// replace what the first one built: three drives and not six, one handle per disk and not two.
TEST_F(ModalRunTest, SecondRunOfOneObjectKeepsRowsAndDrivesInStep) {
    dlg = std::make_unique<CZelDiskDlg>();
    ASSERT_TRUE(dlg->Create());
    dlg->EndDialog(sys::IDCANCEL);
    ASSERT_TRUE(dlg->Create());
    EXPECT_EQ(Access::Drives(*dlg).size(), 3);
    EXPECT_EQ(List()->topLevelItemCount(), 2);
    EXPECT_EQ(DiskHandles(), (std::vector<int>{1, 1, 1}));
    SelectRow(*dlg, 2);
    EXPECT_EQ(dlg->m_pSelectedDrive, Access::Drives(*dlg).at(2));
}

}  // namespace
}  // namespace diskdlg_test
