// The program under a real X server (Xvfb): "ZEL_Quillane /dev/loopN" opens with the loop
// device of the test chosen and its node in the summary. The start-up runs in this process on
// the xcb platform, and the built program is started on the same display; both windows are
// pictured under build/screenshots. Needs Xvfb, root and loop devices; skipped otherwise.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/main_dlg.h"
#include "app/wipe_app.h"
#include "loop_disk.h"
#include "sys/qt/scripted_responder.h"
#include "sys/qt/template_dialog.h"

namespace {

std::string FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

// An X server of the test's own, on the first free display it finds.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(const std::string& xvfb) {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // The server ends with the test however the test ends: left running, it would keep
            // the test's output open and the test would count as hanging, not as failed.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                    "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The server writes its display number once it accepts clients.
        pollfd p{fds[0], POLLIN, 0};
        std::string number;
        while (::poll(&p, 1, 20000) > 0) {
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty())
            m_display = ":" + number;
    }
    ~VirtualDisplay() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Display() const { return m_display; }

  private:
    pid_t m_pid = -1;
    std::string m_display;
};

// The built program, started on the display with the given arguments.
class Program {
  public:
    Program(const std::string& display, const std::vector<std::string>& args) {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::setenv("DISPLAY", display.c_str(), 1);
            ::unsetenv("QT_QPA_PLATFORM");
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            std::vector<char*> argv;
            std::vector<std::string> words = args;
            for (std::string& w : words)
                argv.push_back(w.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Program() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool Running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

  private:
    pid_t m_pid = -1;
};

// The top-level windows of the display, as xwininfo lists them.
std::string WindowTree(const std::string& display) {
    std::string out;
    zeltest::RunProgram({"xwininfo", "-root", "-tree", "-display", display}, {}, &out);
    return out;
}

bool Pump(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

TEST(X11Start, TheCommandLinesDiskIsChosenWithItsNodeInTheSummary) {
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty())
        GTEST_SKIP() << "Xvfb is not installed (tools/bootstrap installs the xvfb package)";
    if (FindProgram("xwininfo").empty())
        GTEST_SKIP() << "xwininfo is not installed (tools/bootstrap installs x11-utils)";
    if (const std::string why = zeltest::LoopDevicesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    zeltest::LoopDisk loop(zeltest::LoopDisk::Options{.bytes = 4u << 20});
    ASSERT_TRUE(loop.Error().empty()) << loop.Error();
    VirtualDisplay x(xvfb);
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", x.Display().c_str(), 1);
    ::unsetenv("QT_QPA_PLATFORM");
    const QDir pictures(QStringLiteral(ZEL_SCREENSHOT_DIR));
    QDir().mkpath(pictures.path());

    std::string program = "ZEL_Quillane";
    std::string disk = loop.Path();
    char* argv[] = {program.data(), disk.data(), nullptr};
    int argc = 2;
    CWipeApp app(argc, argv);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    sys::qt::ScopedResponder responder;

    QString summary;
    QString sectors;
    QPixmap shot;
    int width = 0;
    sys::qt::TemplateDialog::SetModalHook([&](sys::qt::TemplateDialog& dlg) {
        auto* main = dynamic_cast<CMainDlg*>(&dlg);
        if (!main)
            return;
        Pump([&] { return main->windowHandle() && main->windowHandle()->isExposed(); }, 10000);
        Pump([] { return false; }, 300);  // let it paint
        summary = main->m_stcDriveInfo->text();
        sectors = main->m_stcStatus->text();
        width = main->width();
        shot = QGuiApplication::primaryScreen()->grabWindow(main->winId());
    });
    app.m_strInitialDisk = QString::fromStdString(loop.Path());
    app.InitInstance();
    sys::qt::TemplateDialog::SetModalHook(nullptr);

    EXPECT_EQ(responder->Count(), 0u) << "a box came up";
    const QString node = QString::fromStdString(loop.Path() + " (" + loop.Image() + ")");
    EXPECT_TRUE(summary.startsWith(node + QLatin1Char('\n'))) << summary.toStdString();
    EXPECT_EQ(sectors, QStringLiteral("8,192 Sectors"));
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(pictures.filePath(QStringLiteral("x11_main_preselected.png"))));

    // The built program, as a user starts it.
    Program real(x.Display(), {ZEL_QUILLANE, loop.Path()});
    // Qt's own helper windows carry the title too, but no class and a size of 1x1.
    const std::string title = "\"ZEL Quillane\": (\"ZEL_Quillane\" \"ZEL_Quillane\")";
    std::string tree;
    const bool shown = Pump(
        [&] {
            tree = WindowTree(x.Display());
            return tree.find(title) != std::string::npos;
        },
        20000);
    ASSERT_TRUE(shown) << tree;
    Pump([] { return false; }, 1000);
    EXPECT_TRUE(real.Running());
    // One window of the program, the main window's width: no box came up instead.
    tree = WindowTree(x.Display());
    const std::size_t at = tree.find(title);
    EXPECT_EQ(tree.find(title, at + 1), std::string::npos) << tree;
    EXPECT_NE(tree.find(" " + std::to_string(width) + "x", at), std::string::npos) << tree;
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(screen.save(pictures.filePath(QStringLiteral("x11_program_preselected.png"))));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
