// The template builder: pixel geometry from dialog units, the Qt class of every kind, ids,
// radio groups, the edit + up-down pair, static texts and condensed texts.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <ostream>
#include <string>

#include "case_name.h"
#include "sys/qt/dialog_controls.h"
#include "sys/qt/icon_resources.h"
#include "sys/qt/up_down_spin_box.h"

namespace {

using namespace sys::qt;

constexpr DialogItem kItems[] = {
    {.id = 10,
     .kind = ControlKind::PushButton,
     .text = "&Push",
     .x = 7,
     .y = 7,
     .cx = 50,
     .cy = 14},
    {.id = 11,
     .kind = ControlKind::DefPushButton,
     .text = "OK",
     .x = 60,
     .y = 7,
     .cx = 50,
     .cy = 14},
    {.id = 12,
     .kind = ControlKind::Static,
     .text = "A && B &here",
     .x = 7,
     .y = 25,
     .cx = 100,
     .cy = 8},
    {.id = 13,
     .kind = ControlKind::Static,
     .text = "No &prefix",
     .x = 7,
     .y = 35,
     .cx = 100,
     .cy = 8,
     .style = SS_NOPREFIX},
    {.id = 14,
     .kind = ControlKind::Edit,
     .x = 7,
     .y = 45,
     .cx = 80,
     .cy = 14,
     .style = ES_READONLY | ES_AUTOHSCROLL},
    {.id = 15,
     .kind = ControlKind::Edit,
     .x = 7,
     .y = 61,
     .cx = 40,
     .cy = 14,
     .style = ES_NUMBER | ES_READONLY},
    {.id = 16,
     .kind = ControlKind::UpDown,
     .x = 33,
     .y = 61,
     .cx = 11,
     .cy = 14,
     .style = UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_ARROWKEYS},
    {.id = 17,
     .kind = ControlKind::ComboBox,
     .x = 100,
     .y = 45,
     .cx = 90,
     .cy = 94,
     .style = CBS_DROPDOWNLIST},
    {.id = 18, .kind = ControlKind::Progress, .x = 7, .y = 80, .cx = 180, .cy = 9},
    {.id = 19,
     .kind = ControlKind::ListView,
     .x = 7,
     .y = 92,
     .cx = 180,
     .cy = 50,
     .style = LVS_REPORT | LVS_SINGLESEL},
    {.id = 20,
     .kind = ControlKind::RadioButton,
     .text = "One",
     .x = 7,
     .y = 145,
     .cx = 40,
     .cy = 10,
     .style = WS_GROUP},
    {.id = 21,
     .kind = ControlKind::RadioButton,
     .text = "Two",
     .x = 50,
     .y = 145,
     .cx = 40,
     .cy = 10},
    {.id = 22,
     .kind = ControlKind::CheckBox,
     .text = "Check",
     .x = 100,
     .y = 145,
     .cx = 50,
     .cy = 10,
     .style = WS_GROUP},
    {.id = 23,
     .kind = ControlKind::RadioButton,
     .text = "Three",
     .x = 7,
     .y = 157,
     .cx = 40,
     .cy = 10,
     .style = WS_GROUP},
    {.id = 24,
     .kind = ControlKind::RadioButton,
     .text = "Four",
     .x = 50,
     .y = 157,
     .cx = 40,
     .cy = 10},
    {.id = 25, .kind = ControlKind::Icon, .text = "900", .x = 160, .y = 7, .cx = 20, .cy = 20},
    {.id = 26,
     .kind = ControlKind::PushButton,
     .text = "Off",
     .x = 120,
     .y = 7,
     .cx = 30,
     .cy = 14,
     .style = WS_DISABLED},
    {.id = IDC_STATIC,
     .kind = ControlKind::Static,
     .text = "label",
     .x = 120,
     .y = 25,
     .cx = 30,
     .cy = 8},
    {.id = 27,
     .kind = ControlKind::Static,
     .text = "a very long text that cannot fit",
     .x = 150,
     .y = 25,
     .cx = 40,
     .cy = 8,
     .style = SS_LEFTNOWORDWRAP},
};

constexpr DialogTemplate kTemplate{
    .id = 900,
    .header = {.caption = "Builder Test", .width = 200, .height = 170},
    .items = kItems,
};

class DialogBuilder : public ::testing::Test {
  protected:
    void SetUp() override {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::red);
        RegisterIconResource(900, QIcon(pixmap));
        ASSERT_TRUE(controls.Build(dialog, kTemplate));
    }
    QDialog dialog;
    DialogControls controls;
};

bool IsDejaVuAt8pt(const QWidget& widget) {
    return QFontInfo(widget.font()).family() == QStringLiteral("DejaVu Sans");
}

TEST_F(DialogBuilder, BaseUnitsOfTheDefaultFontAreSixByThirteen) {
    if (!IsDejaVuAt8pt(dialog))
        GTEST_SKIP() << "the desktop font here is not DejaVu Sans";
    EXPECT_EQ(controls.BaseUnits(), QSize(6, 13));
    EXPECT_EQ(dialog.font().pointSize(), 8);
    EXPECT_EQ(dialog.size(), QSize(300, 276));  // 200 x 170 units
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Builder Test"));
}

struct GeometryCase {
    const char* name;
    int id;
    QRect pixels;  // at base units 6 x 13
};

using zeltest::PrintTo;  // table rows print as their names

// x*6/4 and y*13/8, rounded half away from zero.
const GeometryCase kGeometry[] = {
    {.name = "PushButton", .id = 10, .pixels = QRect(11, 11, 75, 23)},      // 10.5, 11.375, 22.75
    {.name = "Static", .id = 12, .pixels = QRect(11, 41, 150, 13)},         // 40.6, 13
    {.name = "Progress", .id = 18, .pixels = QRect(11, 130, 270, 15)},      // 130, 14.6
    {.name = "EditUpDownPair", .id = 15, .pixels = QRect(11, 99, 60, 23)},  // 99.1
    {.name = "ListView", .id = 19, .pixels = QRect(11, 150, 270, 81)},      // 149.5, 81.25
    {.name = "IconTakesTheIconSize", .id = 25, .pixels = QRect(240, 11, 32, 32)},
};

class BuilderGeometry : public DialogBuilder, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(BuilderGeometry, MapsDialogUnitsToPixels) {
    if (!IsDejaVuAt8pt(dialog))
        GTEST_SKIP() << "the desktop font here is not DejaVu Sans";
    const GeometryCase& c = GetParam();
    QWidget* widget = controls.GetDlgItem(c.id);
    ASSERT_TRUE(widget);
    EXPECT_EQ(widget->geometry(), c.pixels);
}

INSTANTIATE_TEST_SUITE_P(Table, BuilderGeometry, ::testing::ValuesIn(kGeometry),
                         zeltest::CaseName());

TEST_F(DialogBuilder, ComboBoxKeepsItsClosedHeightAtTheTemplatePosition) {
    auto* combo = controls.Item<QComboBox>(17);
    ASSERT_TRUE(combo);
    const QRect expected = controls.MapDialogRect(QRect(100, 45, 90, 94));
    EXPECT_EQ(combo->geometry().topLeft(), expected.topLeft());
    EXPECT_EQ(combo->width(), expected.width());
    EXPECT_LT(combo->height(), expected.height());
    EXPECT_FALSE(combo->isEditable());
    EXPECT_GE(combo->maxVisibleItems(), 4);
}

TEST_F(DialogBuilder, EveryKindBecomesItsQtClass) {
    EXPECT_TRUE(controls.Item<QPushButton>(10));
    EXPECT_TRUE(controls.Item<QLabel>(12));
    EXPECT_TRUE(controls.Item<QLineEdit>(14));
    EXPECT_TRUE(controls.Item<UpDownSpinBox>(15));
    EXPECT_TRUE(controls.Item<QComboBox>(17));
    EXPECT_TRUE(controls.Item<QProgressBar>(18));
    EXPECT_TRUE(controls.Item<QTreeWidget>(19));
    EXPECT_TRUE(controls.Item<QRadioButton>(20));
    EXPECT_TRUE(controls.Item<QCheckBox>(22));
    EXPECT_TRUE(controls.Item<QLabel>(25));
    // Wrong type, unknown id and the id of labels find nothing.
    EXPECT_FALSE(controls.Item<QPushButton>(12));
    EXPECT_FALSE(controls.GetDlgItem(999));
    EXPECT_FALSE(controls.GetDlgItem(IDC_STATIC));
    EXPECT_EQ(controls.GetDlgCtrlID(controls.GetDlgItem(22)), 22);
    EXPECT_EQ(controls.GetDlgCtrlID(&dialog), IDC_STATIC);
}

TEST_F(DialogBuilder, ButtonsStylesAndStates) {
    EXPECT_FALSE(controls.Item<QPushButton>(10)->isDefault());
    EXPECT_TRUE(controls.Item<QPushButton>(11)->isDefault());
    EXPECT_FALSE(controls.Item<QPushButton>(26)->isEnabled());
    EXPECT_TRUE(controls.Item<QPushButton>(10)->isEnabled());
    EXPECT_TRUE(controls.Item<QLineEdit>(14)->isReadOnly());
    auto* bar = controls.Item<QProgressBar>(18);
    EXPECT_FALSE(bar->isTextVisible());
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    auto* list = controls.Item<QTreeWidget>(19);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(list->rootIsDecorated());
    EXPECT_FALSE(controls.Item<QLabel>(25)->pixmap().isNull());
}

TEST_F(DialogBuilder, StaticTextsDropMnemonicMarkersUnlessNoPrefix) {
    EXPECT_EQ(controls.Item<QLabel>(12)->text(), QStringLiteral("A & B here"));
    EXPECT_EQ(controls.Item<QLabel>(13)->text(), QStringLiteral("No &prefix"));
    EXPECT_TRUE(controls.Item<QLabel>(12)->wordWrap());
    EXPECT_FALSE(controls.Item<QLabel>(27)->wordWrap());
    EXPECT_TRUE(controls.Item<QLabel>(12)->alignment() & Qt::AlignTop);
}

TEST_F(DialogBuilder, RadioGroupsStartAtWsGroup) {
    QButtonGroup* first = controls.RadioGroup(20);
    QButtonGroup* second = controls.RadioGroup(23);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_FALSE(controls.RadioGroup(21));
    EXPECT_EQ(first->buttons().size(), 2);
    EXPECT_EQ(first->id(controls.Item<QRadioButton>(21)), 21);
    EXPECT_EQ(second->buttons().size(), 2);
    // Exclusive within a group, independent across groups.
    controls.Item<QRadioButton>(20)->click();
    controls.Item<QRadioButton>(24)->click();
    controls.Item<QRadioButton>(21)->click();
    EXPECT_FALSE(controls.Item<QRadioButton>(20)->isChecked());
    EXPECT_TRUE(controls.Item<QRadioButton>(21)->isChecked());
    EXPECT_TRUE(controls.Item<QRadioButton>(24)->isChecked());
}

TEST_F(DialogBuilder, EditAndUpDownBecomeOneSpinBoxUnderBothIds) {
    auto* spin = controls.Item<UpDownSpinBox>(15);
    ASSERT_TRUE(spin);
    EXPECT_EQ(controls.Item<UpDownSpinBox>(16), spin);
    QLineEdit* edit = controls.Item<QLineEdit>(15);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit, spin->Edit());
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_FALSE(spin->isReadOnly());  // the arrows still step
}

TEST_F(DialogBuilder, BuildingTwiceIsRefused) {
    EXPECT_FALSE(controls.Build(dialog, kTemplate));
}

TEST(UpDownSpinBox, StepsStopAtTheEndsOfTheRange) {
    UpDownSpinBox spin;
    spin.SetUpDownRange(1, 35);
    spin.setValue(34);
    spin.stepBy(1);
    EXPECT_EQ(spin.value(), 35);
    spin.stepBy(1);
    EXPECT_EQ(spin.value(), 35);
    spin.setValue(2);
    spin.stepBy(-5);
    EXPECT_EQ(spin.value(), 1);
    spin.show();
    QTest::keyClick(&spin, Qt::Key_Down);
    EXPECT_EQ(spin.value(), 1);
    QTest::keyClick(&spin, Qt::Key_Up);
    EXPECT_EQ(spin.value(), 2);
}

TEST(UpDownSpinBox, ShowsValuesOutsideTheRangeAndStepsBackIntoIt) {
    UpDownSpinBox spin;
    spin.SetUpDownRange(1, 35);
    spin.setValue(50);
    EXPECT_EQ(spin.value(), 50);
    EXPECT_EQ(spin.text(), QStringLiteral("50"));
    spin.stepBy(-1);
    EXPECT_EQ(spin.value(), 35);
    spin.setValue(0);
    EXPECT_EQ(spin.text(), QStringLiteral("0"));
    spin.stepBy(1);
    EXPECT_EQ(spin.value(), 1);
}

// Texts that would be clipped in the desktop font are condensed to fit their rectangle.
constexpr DialogItem kTightItems[] = {
    {.id = 1,
     .kind = ControlKind::RadioButton,
     .text = "Erase with random data",
     .x = 7,
     .y = 27,
     .cx = 92,
     .cy = 10,
     .style = WS_GROUP},
    {.id = 2,
     .kind = ControlKind::CheckBox,
     .text = "Write sector # to beginning of sector",
     .x = 15,
     .y = 102,
     .cx = 135,
     .cy = 10},
    {.id = 3,
     .kind = ControlKind::Static,
     .text = "Erase Method",
     .x = 7,
     .y = 140,
     .cx = 45,
     .cy = 8},
    {.id = 4, .kind = ControlKind::Static, .text = "Roomy", .x = 7, .y = 150, .cx = 100, .cy = 8},
};
constexpr DialogTemplate kTight{
    .id = 901, .header = {.width = 160, .height = 160}, .items = kTightItems};

TEST(DialogBuilderFit, ClippedTextsAreCondensedAndOthersLeftAlone) {
    QDialog dialog;
    DialogControls controls;
    ASSERT_TRUE(controls.Build(dialog, kTight));
    for (int id : {1, 2}) {
        auto* button = controls.Item<QAbstractButton>(id);
        EXPECT_LE(button->sizeHint().width(), button->width()) << id;
    }
    auto* label = controls.Item<QLabel>(3);
    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width());
    EXPECT_EQ(controls.Item<QLabel>(4)->font().stretch(), dialog.font().stretch());
}

}  // namespace
