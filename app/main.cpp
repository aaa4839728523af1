// ZEL Quillane: the program's entry point.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/command_line.h"
#include "app/wipe_app.h"
#include "sys/process.h"

namespace {
bool HasDisplay() {
#ifdef _WIN32
    return true;  // a Windows program always has its desktop
#else
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    // An explicit platform (offscreen, vnc, ...) needs no desktop.
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
#endif
}
}  // namespace

int main(int argc, char** argv) {
    // Started with a standard stream closed, the disk held for an erasure could take its place
    // and receive Qt's messages.
    if (!sys::OpenMissingStandardStreams())
        return 2;
    // A restart through pkexec brings the session's display along on its command line.
    QString error;
    if (!ApplySessionEnvironment(argc, argv, &error)) {
        std::fprintf(stderr, "ZEL_Quillane: %s\n%s", qPrintable(error), qPrintable(UsageText()));
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(qPrintable(UsageText()), stdout);
            return 0;
        }
    }
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "ZEL_Quillane: no display (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                     "Start it from a desktop session, or without one:\n"
                     "  xvfb-run ./run                      (a virtual display)\n"
                     "  QT_QPA_PLATFORM=offscreen ./run     (runs, but shows nothing)\n");
        return 2;
    }
    CWipeApp theApp(argc, argv);
    QStringList arguments = QCoreApplication::arguments();  // without Qt's own options
    arguments.removeFirst();
    const CommandLine line = ParseCommandLine(arguments);
    if (!line.error.isEmpty()) {
        std::fprintf(stderr, "ZEL_Quillane: %s\n%s", qPrintable(line.error),
                     qPrintable(UsageText()));
        return 2;
    }
    theApp.m_strInitialDisk = line.disk;
    theApp.InitInstance();
    return 0;
}
