// The program's command line: ZEL_Quillane [DISK], where DISK (such as /dev/sdb) is chosen at
// start with the checks of "Select Disk...", and the session's display variables that a
// restart through pkexec carries over (--session-env NAME=VALUE).
#pragma once

#include <QString>
#include <QStringList>

struct CommandLine {
    QString disk;  // the disk to choose at start; empty: none
    bool help = false;
    QString error;  // why the command line is refused; empty when it is not
};

/// Reads the arguments that Qt left (without the program's name).
CommandLine ParseCommandLine(const QStringList& arguments);

/// The usage text of --help and of a refused command line.
QString UsageText();

/// Takes every "--session-env NAME=VALUE" out of argv (before the application object sees
/// it) and sets NAME in the environment; only the display variables of a restart are taken
/// (DISPLAY, XAUTHORITY, WAYLAND_DISPLAY, XDG_RUNTIME_DIR). False, with `error` set, for a
/// pair that is malformed or names another variable; argv is left as it was then.
bool ApplySessionEnvironment(int& argc, char** argv, QString* error);
