// Template 7102: window, controls in dialog units, the list's columns and the start state.
#include <QHeaderView>
#include <QLabel>
#include <QRect>

#include "case_name.h"
#include "disk_dlg_fixture.h"

namespace diskdlg_test {
namespace {

using zeltest::PrintTo;  // table rows print as their names

using TemplateTest = DiskDlgTest;

// Dialog units depend on the font, so the expected pixels come from the dialog's own mapping of
// 478 by 310 units and not from fixed numbers. The position is not compared.
TEST_F(TemplateTest, WindowHasCaptionAndSizeOfTemplate) {
    Open();
    EXPECT_EQ(dlg->Template().id, 7102);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Select Hard Disk"));
    const QSize expected = dlg->Controls().MapDialogRect(QRect(0, 0, 478, 310)).size();
    EXPECT_EQ(dlg->size(), expected);
    EXPECT_TRUE(dlg->windowFlags() & Qt::WindowCloseButtonHint);  // system menu
}

struct ControlCase {
    const char* name;
    int id;            // sys::qt::IDC_STATIC: found by its text
    const char* text;  // the label's text
    QRect units;       // x, y, width, height in dialog units
};

// The labels share the id -1, so their text is the key and must be unique among the dialog's
// labels. For the other rows the text is unused. The gaps between label and edit differ: "Drive
// path" ends at 5 + 39 = 44, one unit before its edit at 45, while "Volumes" ends at 50 + 27 = 77,
// ten units before 87.
const ControlCase kControls[] = {
    {.name = "List", .id = IDC_LIST2, .text = "", .units = QRect(7, 7, 464, 200)},
    {.name = "DrivePathLabel", .id = -1, .text = "Drive path", .units = QRect(5, 274, 39, 13)},
    {.name = "DrivePath", .id = IDC_DRIVEPATH, .text = "", .units = QRect(45, 273, 372, 14)},
    {.name = "Select", .id = sys::IDOK, .text = "", .units = QRect(421, 273, 50, 14)},
    {.name = "Cancel", .id = sys::IDCANCEL, .text = "", .units = QRect(421, 289, 50, 14)},
    {.name = "Volumes", .id = IDC_VOLUMES, .text = "", .units = QRect(87, 210, 114, 14)},
    {.name = "VolumesLabel", .id = -1, .text = "Volumes", .units = QRect(50, 213, 27, 8)},
    {.name = "MountPoints", .id = IDC_MOUNTPOINTS, .text = "", .units = QRect(260, 210, 210, 14)},
    {.name = "Medium", .id = IDC_MEDIUM, .text = "", .units = QRect(45, 228, 150, 14)},
    {.name = "MediumLabel", .id = -1, .text = "Medium", .units = QRect(5, 231, 39, 8)},
    {.name = "Sanitize", .id = IDC_SANITIZE, .text = "", .units = QRect(260, 228, 210, 14)},
    {.name = "SanitizeLabel", .id = -1, .text = "Sanitize", .units = QRect(205, 231, 50, 8)},
    {.name = "Hidden", .id = IDC_HIDDEN, .text = "", .units = QRect(45, 244, 150, 14)},
    {.name = "HiddenLabel", .id = -1, .text = "Hidden", .units = QRect(5, 247, 39, 8)},
    {.name = "Security", .id = IDC_SECURITY, .text = "", .units = QRect(260, 244, 210, 14)},
    {.name = "SecurityLabel", .id = -1, .text = "Security", .units = QRect(205, 247, 50, 8)},
    {.name = "MountPointsLabel", .id = -1, .text = "Mount Points", .units = QRect(215, 213, 44, 8)},
};

class ControlGeometryTest : public DiskDlgTest,
                            public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlGeometryTest, SitsWhereTheTemplateSays) {
    const ControlCase& c = GetParam();
    Open();
    QWidget* widget = nullptr;
    // Labels are searched by exact text; the rest are looked up by id. A control that is not found
    // leaves the pointer null, and the assertion below stops the test before it is used.
    if (c.id == -1) {
        for (QLabel* label : dlg->findChildren<QLabel*>())
            if (label->text() == QString::fromUtf8(c.text))
                widget = label;
    } else {
        widget = dlg->GetDlgItem(c.id);
    }
    ASSERT_NE(widget, nullptr);
    const QRect pixels = dlg->Controls().MapDialogRect(c.units);
    // pos() is relative to the parent widget, so this match also needs the controls to sit
    // directly in the dialog, not inside a nested container.
    EXPECT_EQ(widget->pos(), pixels.topLeft());
    EXPECT_EQ(widget->height(), pixels.height());
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        // A label may be widened into the gap before its edit so its text is not cut off.
        EXPECT_GE(label->width(), pixels.width());
        // The size hint is the room the text needs in the current font. Together with the lower
        // bound above, this lets the label grow but not lose text.
        EXPECT_LE(label->sizeHint().width(), label->width()) << "text clipped";
    } else {
        // Edits, buttons and the list have no such freedom, so their width must match the mapped
        // units exactly.
        EXPECT_EQ(widget->width(), pixels.width());
    }
}

INSTANTIATE_TEST_SUITE_P(Template7102, ControlGeometryTest, ::testing::ValuesIn(kControls),
                         zeltest::CaseName());

// Looks at the state straight after opening, before any row is selected: nothing can be confirmed
// yet, but the dialog can be cancelled.
TEST_F(TemplateTest, ButtonsAndEditsStartAsTheTemplateSays) {
    Open();
    QPushButton* select = SelectButton();
    auto* cancel = dlg->Item<QPushButton>(sys::IDCANCEL);
    ASSERT_TRUE(select && cancel);
    EXPECT_EQ(select->text(), QStringLiteral("Select"));
    // Select is the default button even while it is disabled. Enter in a QDialog clicks the
    // default button if it is enabled, so the key starts to work as soon as a drive is selected.
    EXPECT_TRUE(select->isDefault());
    EXPECT_FALSE(select->isEnabled());
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(cancel->isEnabled());
    for (int id : {IDC_DRIVEPATH, IDC_VOLUMES, IDC_MOUNTPOINTS, IDC_MEDIUM, IDC_SANITIZE,
                   IDC_SECURITY, IDC_HIDDEN}) {
        // The id is added to the message because the loop runs the same three checks for seven
        // edits. The null check has to be fatal, as the next lines use the pointer.
        ASSERT_NE(Edit(id), nullptr) << id;
        EXPECT_TRUE(Edit(id)->isReadOnly()) << id;
        EXPECT_TRUE(Edit(id)->text().isEmpty()) << id;
    }
    EXPECT_EQ(dlg->m_pSelectedDrive, nullptr);
}

TEST_F(TemplateTest, ListHasSixLeftAlignedColumnsAndSingleSelection) {
    Open();
    QTreeWidget* list = List();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    // The widths are compared with the header's section sizes as they stand, so they are pixels
    // and not dialog units like the control table.
    const struct {
        const char* title;
        int width;
    } kColumns[] = {{"Device Type", 120}, {"Model", 160},  {"Location", 110},
                    {"Serial", 120},      {"Sectors", 80}, {"Capacity", 70}};
    // Fatal on a mismatch, because the loop below indexes both the header and the six-entry table.
    ASSERT_EQ(list->columnCount(), 6);
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(list->headerItem()->text(c), QString::fromUtf8(kColumns[c].title)) << c;
        EXPECT_EQ(list->header()->sectionSize(c), kColumns[c].width) << c;
        // The alignment is a set of flags that may also hold a vertical part, so the left bit is
        // tested by masking and not by equality.
        EXPECT_TRUE(list->headerItem()->textAlignment(c) & Qt::AlignLeft) << c;
    }
}

}  // namespace
}  // namespace diskdlg_test
