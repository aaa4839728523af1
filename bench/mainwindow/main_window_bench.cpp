// Runs erasures through the main window, offscreen, on a loop device the caller attached, and
// prints each run's seconds from the press of Start to the end being handled:
//
//   main_window_bench /dev/loopN [custom-zeros|dod|vsitr|...]...
//
// The message boxes are answered by a script (Yes to the question, OK to the end); the disk is
// chosen as "ZEL_Quillane DISK" chooses it; only that device is ever opened (the fence refuses
// every other one), and only a loop device with a backing file is taken. The log goes into a
// temporary folder. One line per run: "<scheme> <seconds> <passes>". Needs root.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "app/main_dlg.h"
#include "engine/custom_scheme.h"
#include "engine/erase_job.h"
#include "engine/scheme_catalogue.h"
#include "fenced_host_platform.h"
#include "sys/platform.h"
#include "sys/qt/scripted_responder.h"
#include "sys/utf.h"
#include "temp_dir.h"

namespace {

// A loop device node with a backing file: the only kind of disk this program writes.
bool IsAttachedLoopDevice(const std::string& path) {
    std::smatch m;
    static const std::regex kLoop("^/dev/(loop[0-9]+)$");
    if (!std::regex_match(path, m, kLoop))
        return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    std::ifstream backing("/sys/block/" + m[1].str() + "/loop/backing_file");
    std::string file;
    return std::getline(backing, file) && !file.empty();
}

// The list position of a scheme by its option word, or custom-zeros (position 0, zeros, one
// pass); -1 when unknown.
int PositionOf(const std::string& name) {
    if (name == "custom-zeros")
        return 0;
    const SchemeEntry* entry = FindScheme(name);
    return entry ? static_cast<int>(entry->kind) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: main_window_bench /dev/loopN SCHEME...\n");
        return 2;
    }
    const std::string device = argv[1];
    if (!IsAttachedLoopDevice(device)) {
        std::fprintf(stderr, "main_window_bench: %s is no attached loop device\n", device.c_str());
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    zeltest::TempDir logs;
    zeltest::FencedHostPlatform fence(sys::Utf16FromUtf8(device), logs.Path());
    sys::ScopedPlatform installed(fence);
    sys::qt::ScopedResponder responder;

    for (int i = 2; i < argc; ++i) {
        const std::string scheme = argv[i];
        const int position = PositionOf(scheme);
        if (position < 0) {
            std::fprintf(stderr, "main_window_bench: unknown scheme %s\n", scheme.c_str());
            return 2;
        }
        CMainDlg dlg;
        if (!dlg.Create() || !dlg.PreselectDisk(QString::fromStdString(device)) || !dlg.m_pJob) {
            std::fprintf(stderr, "main_window_bench: %s could not be chosen\n", device.c_str());
            return 1;
        }
        if (position == 0) {
            dlg.m_pCustomScheme = NewCustomScheme().release();
            dlg.m_pCustomScheme->SetMode(CustomScheme::FillZeros);
            dlg.m_pCustomScheme->SetPassCount(1);
            dlg.m_bCustomPending = sys::FALSE;
        }
        dlg.m_cmbEraseMethod->setCurrentIndex(position);
        dlg.OnCbnSelchangeEraseMethod();
        responder->Clear();
        responder->Answer({sys::IDYES, sys::IDOK});

        EraseJob* job = dlg.m_pJob;
        QElapsedTimer timer;
        timer.start();
        dlg.m_btnStart->click();
        while (job->running)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        const bool completed = job->pass == job->passCount;
        if (!completed || responder->Count() != 2) {
            std::fprintf(stderr, "main_window_bench: the %s run did not complete\n",
                         scheme.c_str());
            return 1;
        }
        std::printf("%s %.4f %u\n", scheme.c_str(), seconds, job->passCount);
        std::fflush(stdout);
    }
    return 0;
}
