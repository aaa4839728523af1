// The About box (template 100): icon, version, copyright and OK.
#pragma once

#include "sys/qt/template_dialog.h"

class CAboutDlg : public sys::qt::TemplateDialog {
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
