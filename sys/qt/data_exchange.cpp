/*
 * Moves values between dialog members and controls, in the direction m_bSaveAndValidate gives. The
 * DDX_ functions here first go through PrepareCtrl, which records the control a later failure
 * should focus, then find the control by id and copy one way. A rejected value shows its message
 * and reaches Fail, whose exception skips the rest of the caller's exchange. A DDV_ check takes no
 * control id, so it has to follow directly the DDX_ call for its value.
 */
#include "sys/qt/data_exchange.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>

#include "sys/qt/template_dialog.h"
#include "sys/qt/up_down_spin_box.h"
#include "sys/ui.h"

namespace sys::qt {

namespace {

void ShowValidationMessage(TemplateDialog& dialog, const QString& text) {
    const std::u16string caption = QGuiApplication::applicationDisplayName().toStdU16String();
    const std::u16string body = text.toStdU16String();
    sys::MessageBoxW(dialog.GetSafeHwnd(), body.c_str(), caption.c_str(),
                     MB_OK | MB_ICONEXCLAMATION);
}

// The text of an edit, or of the line edit of an up-down spin box.
QLineEdit* EditOf(TemplateDialog& dialog, int id) {
    return dialog.Item<QLineEdit>(id);
}

}  // namespace

QString IntegerParseMessage() {
    return QStringLiteral("Please enter an integer.");
}

QString IntegerRangeMessage(int minimum, int maximum) {
    return QStringLiteral("Please enter an integer between %1 and %2.").arg(minimum).arg(maximum);
}

DataExchange::DataExchange(TemplateDialog& dialog, BOOL saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_dialog(dialog) {}

QWidget* DataExchange::PrepareCtrl(int id) {
    QWidget* widget = m_dialog.GetDlgItem(id);
    // An id without a control keeps the earlier one recorded, so a failure still has somewhere to
    // put the focus.
    if (widget)
        m_lastControl = widget;
    return widget;
}

void DataExchange::Fail() {
    if (m_bSaveAndValidate && m_lastControl)
        m_dialog.GotoDlgCtrl(m_lastControl);
    throw Failure{};
}

void DDX_Radio(DataExchange& dx, int firstId, int& value) {
    dx.PrepareCtrl(firstId);
    QButtonGroup* group = dx.Dialog().Controls().RadioGroup(firstId);
    if (!group)
        return;
    const QList<QAbstractButton*> buttons = group->buttons();
    if (dx.m_bSaveAndValidate) {
        value = -1;
        // The value is a position in the group, not a control id: with buttons 1001, 1002 and 1003
        // and 1002 checked, it becomes 1.
        for (qsizetype i = 0; i < buttons.size(); ++i)
            if (buttons[i]->isChecked())
                value = static_cast<int>(i);
        return;
    }
    // An exclusive group refuses to clear its last checked button; -1 (or an index past the
    // group) must show no button checked.
    group->setExclusive(false);
    for (qsizetype i = 0; i < buttons.size(); ++i)
        buttons[i]->setChecked(i == value);
    // Restored after the loop, so that a click on one button clears the others again.
    group->setExclusive(true);
}

void DDX_Text(DataExchange& dx, int id, int& value) {
    QWidget* widget = dx.PrepareCtrl(id);
    if (!widget)
        return;
    auto* spin = dynamic_cast<UpDownSpinBox*>(widget);
    QLineEdit* edit = EditOf(dx.Dialog(), id);
    if (dx.m_bSaveAndValidate) {
        // Trimming lets " 7 " parse as 7; an empty text, "12a" or a number beyond the int range
        // leaves ok false.
        const QString text = (spin ? spin->cleanText() : edit ? edit->text() : QString()).trimmed();
        bool ok = false;
        const int parsed = text.toInt(&ok, 10);
        if (!ok) {
            ShowValidationMessage(dx.Dialog(), IntegerParseMessage());
            dx.Fail();
        }
        // Fail does not return, so a rejected text leaves the member as it was.
        value = parsed;
        return;
    }
    if (spin)
        spin->setValue(value);
    else if (edit)
        edit->setText(QString::number(value));
}

void DDX_Text(DataExchange& dx, int id, QString& value) {
    dx.PrepareCtrl(id);
    QLineEdit* edit = EditOf(dx.Dialog(), id);
    if (!edit)
        return;
    if (dx.m_bSaveAndValidate)
        value = edit->text();
    else
        edit->setText(value);
}

void DDX_Check(DataExchange& dx, int id, BOOL& value) {
    dx.PrepareCtrl(id);
    auto* box = dx.Dialog().Item<QCheckBox>(id);
    if (!box)
        return;
    if (dx.m_bSaveAndValidate)
        value = box->isChecked() ? 1 : 0;
    else
        box->setChecked(value != 0);
}

// Both bounds are allowed: with 1 and 35, the value 35 passes and 36 fails. The check sees only a
// copy, so a failure does not undo what the DDX_ call stored in the member.
void DDV_MinMaxInt(DataExchange& dx, int value, int minimum, int maximum) {
    if (!dx.m_bSaveAndValidate)
        return;
    if (value >= minimum && value <= maximum)
        return;
    ShowValidationMessage(dx.Dialog(), IntegerRangeMessage(minimum, maximum));
    dx.Fail();
}

}  // namespace sys::qt
