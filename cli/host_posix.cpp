// zelwipe's host on POSIX systems.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "host.h"

namespace zelwipe {

std::vector<std::string> HostArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

void PrepareHostConsole() {}

bool StdinIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

// SIGINT and SIGTERM are blocked in this thread, and so in the worker it starts, for the run;
// the main thread takes them with sigtimedwait. Pending ones are taken before the old mask
// comes back, so a late Ctrl-C does not kill the process after its summary.
namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// The mask before the first object; objects do not nest.
sigset_t g_previous;

}  // namespace

StopRequests::StopRequests() {
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, &g_previous);
}

StopRequests::~StopRequests() {
    while (Take() > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &g_previous, nullptr);
}

int StopRequests::Take() {
    const sigset_t set = StopSet();
    const timespec none{0, 0};
    const int signal = sigtimedwait(&set, nullptr, &none);
    return signal > 0 ? signal : 0;
}

}  // namespace zelwipe
