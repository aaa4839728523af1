// The dialog template builder: turns a DialogTemplate into widgets on a QDialog and keeps
// the numeric control ids for GetDlgItem-style lookups.
//
// Dialog units become pixels with the dialog font's base units, as the resource compiler's
// dialogs do: x px = x * averageCharWidth / 4, y px = y * height / 8 (rounded to the
// nearest pixel). The classic faces "MS Shell Dlg", "MS Shell Dlg 2", "MS Sans Serif" and
// "Tahoma" stand for the desktop's default sans font at the template's point size; at 8 pt
// DejaVu Sans gives base units of 6 x 13 pixels, the same as the classic dialog font at
// 96 dpi, so templates keep their proportions.
//
// Usage (most dialogs derive from TemplateDialog, which does this for them):
//
//     QDialog dlg;
//     sys::qt::DialogControls controls;
//     controls.Build(dlg, kNameDlg);
//     controls.Item<QLineEdit>(1000)->setText("x");
//     controls.Item<QPushButton>(sys::IDOK)->click();
#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <map>
#include <type_traits>
#include <vector>

#include "sys/qt/dialog_template.h"

class QAbstractSpinBox;
class QButtonGroup;
class QDialog;
class QFont;
class QLineEdit;

namespace sys::qt {

class DialogControls {
  public:
    DialogControls() = default;
    DialogControls(const DialogControls&) = delete;
    DialogControls& operator=(const DialogControls&) = delete;

    /// Sets the dialog's font, title, window flags and fixed client size from the header and
    /// creates every item as a child widget, in tab order. The widgets belong to the dialog
    /// (Qt parent ownership). Building twice on one object is refused (returns false).
    bool Build(QDialog& dialog, const DialogTemplate& tmpl);

    /// The widget of a control id, or null for an unknown id and for IDC_STATIC.
    QWidget* GetDlgItem(int id) const;

    /// The widget of a control id as T, or null when there is none or it is no T.
    /// Item<QLineEdit>(id) on an edit that was built as an up-down spin box returns the spin
    /// box's line edit, so code that treats the pair as an edit keeps working.
    template <class T>
    T* Item(int id) const {
        QWidget* widget = GetDlgItem(id);
        if constexpr (std::is_same_v<T, QLineEdit>) {
            if (QLineEdit* edit = SpinLineEdit(widget))
                return edit;
        }
        return dynamic_cast<T*>(widget);
    }

    /// The id of a widget built here, or IDC_STATIC when it is none of ours.
    int GetDlgCtrlID(const QWidget* widget) const;

    /// The radio group that starts at the radio item firstId, or null.
    QButtonGroup* RadioGroup(int firstId) const;

    /// Ids of the items in template (tab) order, IDC_STATIC items included.
    const std::vector<int>& ItemIds() const { return m_order; }

    /// The base units of the dialog font in pixels (average char width, height).
    QSize BaseUnits() const { return m_baseUnits; }

    /// A rectangle in dialog units converted to pixels.
    QRect MapDialogRect(const QRect& units) const;

    /// The template that was built, or null before Build.
    const DialogTemplate* Template() const { return m_template; }

    /// The font a template header asks for (the classic faces map to the desktop's sans).
    static QFont DialogFont(const DialogHeader& header);
    /// The base units (average char width, height) of a font, in pixels.
    static QSize BaseUnitsOf(const QFont& font);

  private:
    static QLineEdit* SpinLineEdit(QWidget* widget);

    const DialogTemplate* m_template = nullptr;
    QSize m_baseUnits;
    std::map<int, QPointer<QWidget>> m_byId;
    std::map<const QWidget*, int> m_idOf;
    std::map<int, QButtonGroup*> m_groups;
    std::vector<int> m_order;
};

}  // namespace sys::qt
