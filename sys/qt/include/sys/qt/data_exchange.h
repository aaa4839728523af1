// Value exchange between a dialog's members and its controls (DoDataExchange).
//
// A DoDataExchange override calls the DDX_/DDV_ functions below in order. With
// m_bSaveAndValidate TRUE they take the values from the controls into the members and
// validate them; a failed validation shows its message through sys::MessageBoxW (program
// name as caption, exclamation icon, OK), puts the focus on the last control that was
// exchanged and ends the exchange (the remaining calls do not run); UpdateData then
// returns FALSE. With FALSE they show the members in the controls and never fail.
//
//     void DoDataExchange(sys::qt::DataExchange& dx) override {
//         sys::qt::DDX_Control(dx, 1024, m_spinPasses);
//         sys::qt::DDX_Text(dx, 1023, m_nPasses);
//         sys::qt::DDV_MinMaxInt(dx, m_nPasses, 1, 35);
//         sys::qt::DDX_Check(dx, 1019, m_bSignatureAtEnd);
//     }
//
// An id that names no control, or a control of the wrong kind, is a programming error:
// the call does nothing and leaves the member as it was.
#pragma once

#include <QString>

#include "sys/qt/dialog_controls.h"
#include "sys/qt/template_dialog.h"
#include "sys/types.h"

class QWidget;

namespace sys::qt {

/// The texts of the validation messages.
QString IntegerParseMessage();  // "Please enter an integer."
QString IntegerRangeMessage(int minimum,
                            int maximum);  // "Please enter an integer between 1 and 35."

class DataExchange {
  public:
    /// Thrown by Fail and caught by TemplateDialog::UpdateData.
    struct Failure {};

    DataExchange(TemplateDialog& dialog, BOOL saveAndValidate);

    /// Marks a control as the one a failure puts the focus on; returns it (null for none).
    QWidget* PrepareCtrl(int id);
    /// Shows nothing itself: puts the focus on the last prepared control and ends the
    /// exchange (throws the exchange's own failure type, caught by UpdateData).
    [[noreturn]] void Fail();

    TemplateDialog& Dialog() const { return m_dialog; }

    BOOL m_bSaveAndValidate;

  private:
    TemplateDialog& m_dialog;
    QWidget* m_lastControl = nullptr;
};

/// Binds a member pointer to the control of an id (once; later calls keep the first binding).
template <class T>
void DDX_Control(DataExchange& dx, int id, T*& member) {
    if (member)
        return;
    dx.PrepareCtrl(id);
    member = dx.Dialog().Item<T>(id);
}

/// The index of the checked radio button of the group starting at firstId (-1: none checked).
void DDX_Radio(DataExchange& dx, int firstId, int& value);
/// A decimal integer in an edit (or up-down spin box). A text that is no integer fails with
/// IntegerParseMessage.
void DDX_Text(DataExchange& dx, int id, int& value);
/// The text of an edit.
void DDX_Text(DataExchange& dx, int id, QString& value);
/// A check box: 0 clear, 1 checked.
void DDX_Check(DataExchange& dx, int id, BOOL& value);
/// On save: fails with IntegerRangeMessage when value lies outside minimum..maximum.
void DDV_MinMaxInt(DataExchange& dx, int value, int minimum, int maximum);

}  // namespace sys::qt
