#include "app/about_dlg.h"

#include "app/app_resources.h"
#include "app/dialog_templates.h"

CAboutDlg::CAboutDlg(QWidget* parent) : TemplateDialog(app_templates::kAboutDlg, parent) {
    setObjectName(QStringLiteral("CAboutDlg"));
    RegisterAppIcons();  // the box shows icon 128
}
