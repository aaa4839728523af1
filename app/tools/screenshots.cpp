// Renders the program's dialogs offscreen to PNG files, for looking at the layout without a
// desktop: zel_screenshots [output folder] (default: screenshots). The main window is shown
// idle, with a simulated disk chosen, during an erasure of it (with the run's figures), after
// its end, after an abort and with the Windows disk chosen; the question before an erasure
// (plain, with a hidden area's warning, with a long path, with "Sanitize instead"); the
// message boxes of the abort and of missing rights as the program shows them; the help.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <QMessageBox>
#include <deque>
#include <mutex>
#include <string>

#include "app/about_dlg.h"
#include "app/custom_erase_dlg.h"
#include "app/elevation.h"
#include "app/erase_question_dlg.h"
#include "app/help_dlg.h"
#include "app/main_dlg.h"
#include "app/resource.h"
#include "app/wipe_app.h"
#include "diskdlg/czeldiskdlg.h"
#include "disklib/drive.h"
#include "engine/custom_scheme.h"
#include "engine/erase_job.h"
#include "sim/sim_machine.h"
#include "sys/platform.h"
#include "sys/qt/icon_resources.h"
#include "sys/qt/qt_ui_host.h"
#include "sys/qt/scripted_responder.h"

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

// Runs the events until `done` holds; false after `seconds`.
bool PumpUntil(const std::function<bool()>& done, int seconds = 60) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Message boxes as the program shows them, each pictured under the next queued name (none: not
// pictured) and answered with the next queued answer (none: the box's first button).
class PictureHost : public sys::UiHost {
  public:
    explicit PictureHost(const QDir& dir) : m_dir(dir), m_previous(sys::InstallUiHost(this)) {}
    ~PictureHost() override { sys::InstallUiHost(m_previous); }

    void Next(const QString& name, int answer) { m_next.push_back({name, answer}); }
    /// The next queued name and answer (none: not pictured, the first button).
    std::pair<QString, int> Take() {
        std::pair<QString, int> next{QString(), 0};
        if (!m_next.empty()) {
            next = m_next.front();
            m_next.pop_front();
        }
        return next;
    }
    bool ok = true;

    int MessageBox(sys::HWND, const std::u16string& text, const std::u16string& caption,
                   sys::UINT type) override {
        QMessageBox box;
        sys::qt::QtUiHost::Prepare(box, text, caption, type);
        const std::pair<QString, int> next = Take();
        if (!next.first.isEmpty())
            ok &= Save(box, m_dir, next.first);
        box.hide();
        if (next.second)
            return next.second;
        return (type & 0x0F) == sys::MB_YESNO ? sys::IDYES : sys::IDOK;
    }

  private:
    QDir m_dir;
    sys::UiHost* m_previous;
    std::deque<std::pair<QString, int>> m_next;
};

// A main window whose clock runs with the worker's position, as a disk of about 80 MB/s would
// take it, so the run's figures read as on a real disk.
class PicturedMainDlg : public CMainDlg {
  protected:
    RunMeter::Clock::time_point Now() const override { return m_now; }
    sys::LRESULT WindowProc(sys::UINT message, sys::WPARAM wParam, sys::LPARAM lParam) override {
        if (message == WM_ERASE_PROGRESS) {
            auto* job = reinterpret_cast<EraseJob*>(lParam);
            const double sectors = static_cast<double>(job->pass) *
                                       static_cast<double>(job->drive->GetSectors().QuadPart) +
                                   static_cast<double>(job->sector);
            // A new run starts where the clock stands.
            if (sectors < m_lastSectors)
                m_base = m_now;
            m_lastSectors = sectors;
            m_now = m_base + std::chrono::microseconds(static_cast<long long>(sectors * 6.4));
        }
        return CMainDlg::WindowProc(message, wParam, lParam);
    }

  private:
    RunMeter::Clock::time_point m_base{std::chrono::hours(1)};
    RunMeter::Clock::time_point m_now = m_base;
    double m_lastSectors = 0;
};

// The main window through an erasure on a simulated disk: a disk chosen, the question, during
// the run and after it, then a second run aborted.
bool SaveEraseRun(const QDir& dir) {
    QTemporaryDir root;  // the Windows drive's root, where the erase log goes
    if (!root.isValid())
        return false;
    sim::SimMachine machine;
    machine.WindowsDriveRoot(root.path().toStdString());
    machine.AddAdapter(0x10).Description(u"Intel(R) 82801 Ultra ATA Storage Controller");
    constexpr std::uint64_t kSectors = 300000;
    machine.AddDisk(u"/dev/simsdb")
        .Parent(0x10)
        .Sectors(kSectors)
        .Identify(sim::IdentifyData()
                      .Model("WDC WD800JB-00JJC0")
                      .Serial("WD-WCAM9A123456")
                      .Lba28Sectors(kSectors));
    // The disk that holds the Windows directory (drive C:).
    machine.AddDisk(u"/dev/simsda")
        .Parent(0x10)
        .Sectors(156301488)
        .Identify(
            sim::IdentifyData().Model("Maxtor 6Y080L0").Serial("Y2ABCDEF").Lba28Sectors(156301488));
    machine.AddVolume().Extent(1).Path(u"C:\\");
    sys::ScopedPlatform guard(machine);
    PictureHost boxes(dir);
    // The disk selection takes the disk of list row `row`.
    int row = 0;
    // The question before an erasure is pictured and answered from the boxes' queue, with an
    // operator's name typed in.
    bool questionsOk = true;
    sys::qt::TemplateDialog::SetModalHook([&](sys::qt::TemplateDialog& dlg) {
        if (auto* question = dynamic_cast<CEraseQuestionDlg*>(&dlg)) {
            const std::pair<QString, int> next = boxes.Take();
            question->Item<QLineEdit>(IDC_OPERATOR)->setText(QStringLiteral("Ada Lovelace"));
            if (!next.first.isEmpty())
                questionsOk &= Save(*question, dir, next.first);
            question->Item<QPushButton>(next.second ? next.second : sys::IDYES)->click();
            return;
        }
        if (auto* disks = dynamic_cast<CZelDiskDlg*>(&dlg)) {
            auto* list = disks->findChild<QTreeWidget*>();
            for (QTreeWidgetItem* item :
                 list->findItems(QString(), Qt::MatchContains | Qt::MatchRecursive))
                if (item->data(0, CZelDiskDlg::kRowRole) == QVariant(row))
                    list->setCurrentItem(item);
            disks->Item<QPushButton>(sys::IDOK)->click();
        }
    });

    bool ok = true;
    {
        PicturedMainDlg main;
        main.Create();
        main.m_btnSelectDisk->click();
        main.m_cmbEraseMethod->setCurrentIndex(2);  // German VSITR
        main.OnCbnSelchangeEraseMethod();
        ok &= Save(main, dir, QStringLiteral("dialog_102_main_disk.png"));

        boxes.Next(QStringLiteral("dialog_136_erase_question.png"), sys::IDYES);
        boxes.Next(QString(), sys::IDOK);  // the completion
        main.m_btnStart->click();
        ok &=
            PumpUntil([&] { return main.m_stcStatus->text().contains(QStringLiteral("Pass 3")); });
        ok &= Save(main, dir, QStringLiteral("dialog_102_main_running.png"));

        if (!PumpUntil([&] { return main.m_pJob->running == 0; })) {
            // Never free what a worker still uses: stop it and wait for its end.
            main.m_pJob->stop.store(1);
            PumpUntil([&] { return main.m_pJob->running == 0; });
            ok = false;
        }
        ok &= Save(main, dir, QStringLiteral("dialog_102_main_done.png"));

        // A second run, aborted in its third pass.
        boxes.Next(QString(), sys::IDYES);
        main.m_btnStart->click();
        ok &=
            PumpUntil([&] { return main.m_stcStatus->text().contains(QStringLiteral("Pass 3")); });
        boxes.Next(QString(), sys::IDOK);  // the abort question
        boxes.Next(QStringLiteral("box_aborted.png"), sys::IDOK);
        main.m_btnStart->click();
        if (!PumpUntil([&] { return main.m_pJob->running == 0; })) {
            main.m_pJob->stop.store(1);
            PumpUntil([&] { return main.m_pJob->running == 0; });
            ok = false;
        }
        ok &= Save(main, dir, QStringLiteral("dialog_102_main_aborted.png"));

        row = 1;
        main.m_btnSelectDisk->click();
        ok &= Save(main, dir, QStringLiteral("dialog_102_main_windows_disk.png"));
    }
    sys::qt::TemplateDialog::SetModalHook(nullptr);
    return ok && boxes.ok && questionsOk;
}

// The question before an erasure with what it may add: the warning of a Host Protected Area
// that is opened for the run, a long backing-file path, and the three answers of a solid-state
// disk whose firmware can erase all of it.
bool SaveQuestions(const QDir& dir) {
    const QString head = QStringLiteral(
        "Erase every sector of %1?\n\nModel: %2\nSerial: %3\nCapacity: %4 MB\nErase method: "
        "%5\nPasses: %6\n\nAll data on this drive will be lost. This cannot be undone.");
    struct Picture {
        QString name;
        QString text;
        bool sanitize;
        QString operatorName;
    };
    const Picture pictures[] = {
        {QStringLiteral("dialog_136_erase_question_hpa.png"),
         head.arg(QStringLiteral("/dev/simsdc"), QStringLiteral("WDC WD800JB-00JJC0"),
                  QStringLiteral("WD-WCAM9A123456"), QStringLiteral("76,319"),
                  QStringLiteral("US DoD Standard 5220.22-M (3 Passes)"), QStringLiteral("3")) +
             QStringLiteral("\n\nWarning: 1048576 sectors are hidden by a Host Protected Area; "
                            "they are made addressable for this run and erased too."),
         false, QStringLiteral("Ada Lovelace")},
        {QStringLiteral("dialog_136_erase_question_long_path.png"),
         head.arg(QStringLiteral("/dev/loop12 (/srv/images/customer-returns/2026-12/"
                                 "batch-0042/disk-image-of-returned-laptop.img)"),
                  QStringLiteral("Linux Loop device"), QStringLiteral("(none)"),
                  QStringLiteral("4"), QStringLiteral("German VSITR Standard (7 Passes)"),
                  QStringLiteral("7")),
         false, QString()},
        {QStringLiteral("dialog_137_erase_or_sanitize.png"),
         head.arg(QStringLiteral("/dev/simnvme0n1"), QStringLiteral("ZEL SIM NVME"),
                  QStringLiteral("SIMNVME0001"), QStringLiteral("476,940"),
                  QStringLiteral("Bruce Schneier's Algorithm (7 Passes)"), QStringLiteral("7")) +
             QStringLiteral("\n\nWarning: an overwrite is Clear only; use sanitize for Purge.\n\n"
                            "The drive's own firmware can erase all of it instead, the spare "
                            "blocks too, with NVMe Sanitize (block erase) (Purge). Once started, "
                            "that cannot be stopped."),
         true, QString()},
    };
    bool ok = true;
    for (const Picture& p : pictures) {
        CEraseQuestionDlg question(p.text, p.sanitize);
        question.m_strOperator = p.operatorName;
        question.Create();
        ok &= Save(question, dir, p.name);
    }
    return ok;
}

// What start-up says to a user without administrator rights, and the disk list such a user
// sees: every disk "no access".
bool SaveNoRights(const QDir& dir) {
    PictureHost boxes(dir);
    boxes.Next(QStringLiteral("box_no_rights.png"), sys::IDNO);
    const QString text = elevation::Message(elevation::Offer::Restart);
    sys::MessageBoxW(nullptr, reinterpret_cast<const sys::WCHAR*>(text.utf16()), kProgramName,
                     sys::MB_YESNO | sys::MB_ICONQUESTION);
    return boxes.ok;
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
    }
    ok &= SaveEraseRun(dir);
    ok &= SaveQuestions(dir);
    ok &= SaveNoRights(dir);
    {
        CHelpDlg help;
        help.Create();
        ok &= Save(help, dir, QStringLiteral("dialog_104_help.png"));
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
