// zelwipe, the headless front end: the commands behind the thin main(), callable in-process
// by tests with a machine and console of their choosing.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "sys/platform.h"

namespace zel_disklib {
class SanitizeClock;
}

namespace zelwipe {

/// Exit codes.
constexpr int kExitCompleted = 0;           // all passes completed without a sector error
constexpr int kExitSectorErrors = 1;        // completed with sector errors
constexpr int kExitRefused = 2;             // refused or bad usage
constexpr int kExitAborted = 3;             // aborted by SIGINT, SIGTERM, SIGHUP or SIGPIPE
constexpr int kExitVerificationFailed = 4;  // completed, but the read-back did not match
constexpr int kExitFailed = 5;              // the disk stopped answering: only partly erased
constexpr int kExitRecordFailed = 6;        // erased, but its log or report could not be written

/// Where zelwipe talks: results on `out`, progress, questions and errors on `err`.
struct Console {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    std::FILE* in = stdin;
    bool inIsTerminal = false;   // the confirmation can be asked
    bool errIsTerminal = false;  // --progress auto draws a bar
};

struct Environment {
    sys::Platform* machine = nullptr;  // the machine whose disks are seen; null: the host
    /// The paths of a run name files of this computer (the host's disks, or a fence around
    /// them), so a report may make them absolute; false for a simulated machine.
    bool hostFiles = true;
    Console console;
    /// Where reports go unless --report says otherwise; empty: no report unless asked for.
    std::string reportDirectory = "/var/log/zel-quillane";
    /// The time a sanitize is followed by (a simulated machine's); null: the system's clock,
    /// whose waiting SIGINT and SIGTERM end.
    zel_disklib::SanitizeClock* sanitizeClock = nullptr;
};

/// The machine whose disks the commands see.
inline sys::Platform& MachineOf(Environment& environment) {
    return environment.machine ? *environment.machine : sys::HostPlatform();
}

/// Runs zelwipe with the arguments after the program name; the exit code.
int Run(const std::vector<std::string>& args, Environment& environment);

}  // namespace zelwipe
