#include "app/app_resources.h"

#include <QPixmap>

#include "app/resource.h"
#include "sys/qt/icon_resources.h"

namespace {
#include "icons/app_icon_16.xpm"
#include "icons/app_icon_32.xpm"

struct StringResource {
    sys::UINT id;
    const char16_t* text;
};

constexpr StringResource kStrings[] = {
    {IDS_ABOUTBOX, u"&About ZEL Quillane..."},
};
}  // namespace

void RegisterAppIcons() {
    if (!sys::qt::LoadIconResource(IDR_MAINFRAME).isNull())
        return;
    QIcon icon;
    icon.addPixmap(QPixmap(app_icon_16));
    icon.addPixmap(QPixmap(app_icon_32));
    sys::qt::RegisterIconResource(IDR_MAINFRAME, icon);
}

QString LoadStringResource(sys::UINT id) {
    for (const StringResource& s : kStrings)
        if (s.id == id)
            return QString::fromUtf16(s.text);
    return QString();
}
