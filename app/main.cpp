// ZEL Quillane: the program's entry point.
#include <cstdio>
#include <cstdlib>

#include "app/wipe_app.h"

namespace {
bool HasDisplay() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    // An explicit platform (offscreen, vnc, ...) needs no desktop.
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}
}  // namespace

int main(int argc, char** argv) {
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "ZEL_Quillane: no display (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                     "Start it from a desktop session, or without one:\n"
                     "  xvfb-run ./run                      (a virtual display)\n"
                     "  QT_QPA_PLATFORM=offscreen ./run     (runs, but shows nothing)\n");
        return 2;
    }
    CWipeApp theApp(argc, argv);
    theApp.InitInstance();
    return 0;
}
