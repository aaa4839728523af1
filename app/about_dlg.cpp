#include "about_dlg.h"

#include "app_resources.h"
#include "dialog_templates.h"

CAboutDlg::CAboutDlg(QWidget* parent) : TemplateDialog(app_templates::kAboutDlg, parent) {
    setObjectName(QStringLiteral("CAboutDlg"));
    RegisterAppIcons();  // the box shows icon 128
}
