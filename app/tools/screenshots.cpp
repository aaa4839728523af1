// Renders the program's dialogs offscreen to PNG files, for looking at the layout without a
// desktop: zel_screenshots [output folder] (default: screenshots).
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <cstdio>
#include <cstdlib>

#include "about_dlg.h"
#include "custom_erase_dlg.h"
#include "custom_scheme.h"
#include "main_dlg.h"
#include "resource.h"
#include "sys/qt/icon_resources.h"
#include "wipe_app.h"

namespace {

bool Save(QWidget& widget, const QDir& dir, const QString& name) {
    widget.show();
    QApplication::processEvents();
    const QString path = dir.filePath(name);
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "zel_screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    CWipeApp app(argc, argv);
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots"));
    if (!QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "zel_screenshots: cannot create %s\n", qPrintable(dir.path()));
        return 1;
    }
    bool ok = true;

    {
        CAboutDlg about;
        about.Create();
        ok &= Save(about, dir, QStringLiteral("dialog_100_about.png"));
    }
    {
        CMainDlg main;
        main.Create();
        ok &= Save(main, dir, QStringLiteral("dialog_102_main.png"));
        // The same window with a drive summary and a status line, as a chosen disk shows them.
        main.m_stcDriveInfo->setText(
            QStringLiteral("WDC WD800JB-00JJC0\t(Serial: WD-WCAM9A123456)\t76,319 MB\n\n\n"
                           "Drive contains the Windows boot partition - Windows is C:\\WINDOWS."));
        main.m_stcStatus->setText(QStringLiteral("156,301,488 Sectors"));
        main.m_progress->setValue(3570);
        ok &= Save(main, dir, QStringLiteral("dialog_102_main_drive.png"));
    }
    {
        CustomScheme scheme;
        CZelCustomEraseDlg options;
        options.SetScheme(&scheme);
        options.Create();
        ok &= Save(options, dir, QStringLiteral("dialog_132_custom_erase.png"));
    }
    {
        // The program icon, both sizes, enlarged so its pixels can be judged.
        const QIcon icon = sys::qt::LoadIconResource(IDR_MAINFRAME);
        QPixmap sheet(16 * 8 + 32 * 4 + 24, 32 * 4 + 16);
        sheet.fill(Qt::white);
        {
            QPainter painter(&sheet);
            painter.drawPixmap(QRect(8, 8, 32 * 4, 32 * 4), icon.pixmap(32, 32));
            painter.drawPixmap(QRect(32 * 4 + 16, 8, 16 * 8, 16 * 8), icon.pixmap(16, 16));
        }
        const QString path = dir.filePath(QStringLiteral("icon_128.png"));
        ok &= sheet.save(path);
        std::printf("%s\n", qPrintable(path));
    }
    return ok ? 0 : 1;
}
