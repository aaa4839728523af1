// The custom erase options dialog (template 132): shows and edits the settings of the
// main window's CustomScheme. Its values live in UTF-16 members; the scheme keeps 8-bit
// bytes, converted with the program's 8-bit code page (sys::qt::AnsiCodePage).
#pragma once

#include <QString>

#include "sys/qt/template_dialog.h"
#include "sys/qt/up_down_spin_box.h"
#include "sys/types.h"

class CustomScheme;

class CZelCustomEraseDlg : public sys::qt::TemplateDialog {
  public:
    explicit CZelCustomEraseDlg(QWidget* parent = nullptr);

    /// The scheme to show; set before the dialog runs. Not owned.
    void SetScheme(CustomScheme* scheme);
    /// Writes the members into the scheme: mode, passes, text, signature, both options.
    void StoreSettings(CustomScheme* scheme);

    CustomScheme* m_pScheme = nullptr;
    sys::qt::UpDownSpinBox* m_spinPasses = nullptr;
    int m_nMode = 0;
    int m_nPasses = 0;
    QString m_strText;
    QString m_strSignature;
    sys::BOOL m_bSignatureAtEnd = sys::FALSE;
    sys::BOOL m_bSectorNumberAtStart = sys::FALSE;

  protected:
    void DoDataExchange(sys::qt::DataExchange& dx) override;
    sys::BOOL OnInitDialog() override;
    /// OK takes the values only as a whole: a refused OK leaves the members as they were, so
    /// that a Cancel after it still stores what the dialog showed when it opened.
    void OnOK() override;
};
