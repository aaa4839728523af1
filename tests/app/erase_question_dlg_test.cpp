// The question before an erasure as a dialog of its own: its texts, buttons and defaults in
// both forms, every way of answering it, the operator's field and the name it keeps, and a
// layout that shows the whole question.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest/QTest>
#include <functional>
#include <string>
#include <vector>

#include "app/erase_question_dlg.h"
#include "app/resource.h"
#include "case_name.h"
#include "sys/qt/template_dialog.h"
#include "sys/ui.h"

namespace {

using sys::qt::TemplateDialog;
using zeltest::PrintTo;

const QString kQuestion = QStringLiteral(
    "Erase every sector of /dev/simsdb?\n\nModel: WDC WD800JB-00JJC0\nSerial: WD-WCAM9A123456\n"
    "Capacity: 76,319 MB\nErase method: German VSITR Standard (7 Passes)\nPasses: 7\n\n"
    "All data on this drive will be lost. This cannot be undone.");

// Runs the dialog modally; `act` answers it while it is up.
int Ask(CEraseQuestionDlg& dlg, const std::function<void(CEraseQuestionDlg&)>& act) {
    TemplateDialog::SetModalHook([&](TemplateDialog& shown) {
        if (&shown == &dlg)
            act(dlg);
    });
    const int answer = dlg.DoModal();
    TemplateDialog::SetModalHook(nullptr);
    return answer;
}

QStringList Buttons(const CEraseQuestionDlg& dlg, QString* defaultText) {
    QStringList texts;
    for (int id : {sys::IDYES, sys::IDNO, sys::IDCANCEL})
        if (auto* b = dlg.Item<QPushButton>(id)) {
            texts << b->text();
            if (b->isDefault())
                *defaultText = b->text();
        }
    return texts;
}

TEST(EraseQuestionDlg, ShowsTheQuestionWholeWithYesAndNoAndNoTheDefault) {
    CEraseQuestionDlg dlg(kQuestion, false);
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.Template().id, IDD_ERASE_QUESTION);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ZEL Quillane"));
    EXPECT_EQ(dlg.Item<QLabel>(IDC_QUESTION_TEXT)->text(), kQuestion);
    EXPECT_EQ(dlg.Item<QLabel>(IDC_OPERATOR_LABEL)->text(), QStringLiteral("Operator:"));
    QString byDefault;
    EXPECT_EQ(Buttons(dlg, &byDefault), QStringList({"Yes", "No"}));
    EXPECT_EQ(byDefault, QStringLiteral("No"));
    auto* field = dlg.Item<QLineEdit>(IDC_OPERATOR);
    EXPECT_EQ(field->maxLength(), CEraseQuestionDlg::kOperatorMaxLength);
    EXPECT_EQ(field->text(), QString());
    EXPECT_FALSE(dlg.Item<QLabel>(IDC_QUESTION_ICON)->pixmap().isNull());
    dlg.EndDialog(sys::IDNO);
}

TEST(EraseQuestionDlg, TheSanitizeFormHasThreeAnswersAndCancelTheDefault) {
    CEraseQuestionDlg dlg(kQuestion, true);
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.Template().id, IDD_ERASE_OR_SANITIZE);
    QString byDefault;
    EXPECT_EQ(Buttons(dlg, &byDefault), QStringList({"Overwrite", "Sanitize instead", "Cancel"}));
    EXPECT_EQ(byDefault, QStringLiteral("Cancel"));
    dlg.EndDialog(sys::IDCANCEL);
}

struct Answering {
    const char* name;
    bool sanitize;  // the three answers
    std::function<void(CEraseQuestionDlg&)> act;
    int answer;
};

void Click(CEraseQuestionDlg& d, int id) {
    d.Item<QPushButton>(id)->click();
}

const Answering kAnswerings[] = {
    {"Yes", false, [](CEraseQuestionDlg& d) { Click(d, sys::IDYES); }, sys::IDYES},
    {"No", false, [](CEraseQuestionDlg& d) { Click(d, sys::IDNO); }, sys::IDNO},
    {"EnterInTheField", false,
     [](CEraseQuestionDlg& d) { QTest::keyClick(d.Item<QLineEdit>(IDC_OPERATOR), Qt::Key_Return); },
     sys::IDNO},
    {"Escape", false, [](CEraseQuestionDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, sys::IDNO},
    {"CloseBox", false, [](CEraseQuestionDlg& d) { d.close(); }, sys::IDNO},
    {"Overwrite", true, [](CEraseQuestionDlg& d) { Click(d, sys::IDYES); }, sys::IDYES},
    {"SanitizeInstead", true, [](CEraseQuestionDlg& d) { Click(d, sys::IDNO); }, sys::IDNO},
    {"Cancel", true, [](CEraseQuestionDlg& d) { Click(d, sys::IDCANCEL); }, sys::IDCANCEL},
    {"EnterInTheFieldOfThree", true,
     [](CEraseQuestionDlg& d) { QTest::keyClick(d.Item<QLineEdit>(IDC_OPERATOR), Qt::Key_Enter); },
     sys::IDCANCEL},
    {"EscapeOfThree", true, [](CEraseQuestionDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); },
     sys::IDCANCEL},
    {"CloseBoxOfThree", true, [](CEraseQuestionDlg& d) { d.close(); }, sys::IDCANCEL},
};

class EraseQuestionAnswer : public ::testing::TestWithParam<Answering> {};

// Every way out gives its answer and keeps what the field held, cleaned.
TEST_P(EraseQuestionAnswer, GivesItsAnswerAndKeepsTheName) {
    const Answering& c = GetParam();
    CEraseQuestionDlg dlg(kQuestion, c.sanitize);
    dlg.m_strOperator = QStringLiteral("Grace");
    bool focusInField = false;
    const int answer = Ask(dlg, [&](CEraseQuestionDlg& d) {
        auto* field = d.Item<QLineEdit>(IDC_OPERATOR);
        focusInField = d.focusWidget() == field;
        EXPECT_EQ(field->text(), QStringLiteral("Grace"));
        field->setText(QStringLiteral("  Grace  Hopper "));
        c.act(d);
    });
    EXPECT_EQ(answer, c.answer);
    EXPECT_TRUE(focusInField);
    EXPECT_EQ(dlg.m_strOperator, QStringLiteral("Grace Hopper"));
}

INSTANTIATE_TEST_SUITE_P(Table, EraseQuestionAnswer, ::testing::ValuesIn(kAnswerings),
                         zeltest::CaseName());

struct NameCase {
    const char* name;
    QString typed;
    QString kept;
};

const NameCase kNames[] = {
    {"Plain", QStringLiteral("Ada Lovelace"), QStringLiteral("Ada Lovelace")},
    {"TrimmedAndBlanksJoined", QStringLiteral("  Ada \u00A0  Lovelace  "),
     QStringLiteral("Ada Lovelace")},
    {"LineBreaksAndTabsPartWords", QStringLiteral("Ada\nLovelace\tand\r\nBabbage"),
     QStringLiteral("Ada Lovelace and Babbage")},
    {"ControlCharactersGo", QStringLiteral("A\u0007d\u001Ba\u0000\u009B"), QStringLiteral("Ada")},
    {"DirectionOverridesAndZeroWidthGo", QStringLiteral("\u202Eadmin\u200B\u2066"),
     QStringLiteral("admin")},
    {"OnlyControlsIsNoName", QStringLiteral("\u0007\t\n "), QString()},
    {"LettersOfAnyScriptStay", QStringLiteral("Zoë Łukasiewicz 李雷 \U0001F600"),
     QStringLiteral("Zoë Łukasiewicz 李雷 \U0001F600")},
    {"LoneSurrogateGoes", QString(QChar(0xD800)) + QStringLiteral("Ada"), QStringLiteral("Ada")},
    {"CutAtTheLimit", QString(150, QLatin1Char('x')), QString(100, QLatin1Char('x'))},
    // A character outside the basic plane is never cut in half.
    {"CutBeforeHalfAPair", QString(99, QLatin1Char('x')) + QStringLiteral("\U0001F600"),
     QString(99, QLatin1Char('x'))},
};

class OperatorName : public ::testing::TestWithParam<NameCase> {};

TEST_P(OperatorName, IsCleaned) {
    EXPECT_EQ(CEraseQuestionDlg::CleanOperatorName(GetParam().typed), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Table, OperatorName, ::testing::ValuesIn(kNames), zeltest::CaseName());

// The question is never cut: the text gets the height it needs, a word too long for the usual
// width widens the dialog, and the controls lie in the dialog without overlapping.
TEST(EraseQuestionDlg, LaysItselfOutAroundTheWholeQuestion) {
    const QString longPath = QStringLiteral(
        "/dev/loop12 (/srv/images/customer-returns/2026-12/batch-0042/disk-image.img)");
    const QString warnings = QStringLiteral(
        "\n\nWarning: an overwrite is Clear only; use sanitize for Purge.\n\nWarning: 1048576 "
        "sectors are hidden by a Host Protected Area; they are made addressable for this run "
        "and erased too.");
    for (const QString& text :
         {QStringLiteral("Erase?"), kQuestion, kQuestion + warnings,
          QString(kQuestion).replace(QStringLiteral("/dev/simsdb"), longPath)}) {
        for (bool sanitize : {false, true}) {
            CEraseQuestionDlg dlg(text, sanitize);
            ASSERT_TRUE(dlg.Create());
            const QRect inside = dlg.rect();
            auto* label = dlg.Item<QLabel>(IDC_QUESTION_TEXT);
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << text.toStdString();
            const QFontMetrics metrics(label->font());
            for (const QString& word : text.split(QRegularExpression(QStringLiteral("[ \n]"))))
                EXPECT_LE(metrics.horizontalAdvance(word), label->width()) << word.toStdString();
            std::vector<QWidget*> widgets = {dlg.GetDlgItem(IDC_QUESTION_ICON), label,
                                             dlg.GetDlgItem(IDC_OPERATOR_LABEL),
                                             dlg.GetDlgItem(IDC_OPERATOR)};
            for (int id : {sys::IDYES, sys::IDNO, sys::IDCANCEL})
                if (QWidget* b = dlg.GetDlgItem(id))
                    widgets.push_back(b);
            for (std::size_t i = 0; i < widgets.size(); ++i) {
                EXPECT_TRUE(inside.contains(widgets[i]->geometry())) << i;
                for (std::size_t j = i + 1; j < widgets.size(); ++j)
                    EXPECT_FALSE(widgets[i]->geometry().intersects(widgets[j]->geometry()))
                        << i << " and " << j << " overlap in " << text.toStdString();
            }
            // The field ends where the text does, as the right-most button does.
            EXPECT_EQ(dlg.GetDlgItem(IDC_OPERATOR)->geometry().right(), label->geometry().right());
            QWidget* last = dlg.GetDlgItem(sanitize ? sys::IDCANCEL : sys::IDNO);
            EXPECT_EQ(last->geometry().right(), label->geometry().right());
            EXPECT_EQ(dlg.size(), dlg.minimumSize());  // fixed: not to be shrunk over the text
            dlg.EndDialog(sys::IDCANCEL);
        }
    }
}

}  // namespace
