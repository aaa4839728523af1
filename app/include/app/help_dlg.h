// The program's own help (template 104): what each erase method does, how to choose the
// disk safely and where the log goes, with the way to the About box.
#pragma once

#include <QString>

#include "sys/qt/template_dialog.h"

class QTextBrowser;

class CHelpDlg : public sys::qt::TemplateDialog {
  public:
    explicit CHelpDlg(QWidget* parent = nullptr);

    /// The help text (HTML), with the log's path as this system names it.
    static QString HelpText();

    /// The text view that stands where the template's frame is; null before OnInitDialog.
    QTextBrowser* m_txtHelp = nullptr;

    /// "About ZEL Quillane...": the About box, over the help.
    void OnBnClickedAbout();

  protected:
    sys::BOOL OnInitDialog() override;
};
