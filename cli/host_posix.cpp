// zelwipe's host on POSIX systems.
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "cli/stop_signals.h"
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

bool MakeOwnFolder(const std::string& path, std::string* error) {
    if (::mkdir(path.c_str(), 0700) == 0)
        return true;
    *error = std::strerror(errno);
    return false;
}

std::string FileIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

unsigned TerminalWidth(std::FILE* stream) {
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// SIGINT, SIGTERM and SIGHUP (the terminal closed) are blocked in this thread, and so in the
// worker it starts, for the run; the main thread takes them with sigtimedwait. Pending ones are
// taken before the old mask comes back, so a late Ctrl-C does not kill the process after its
// summary. SIGPIPE (the output's reader went away) comes to whichever thread wrote: it only
// leaves word for the main thread, and is ignored after the run, so a summary written to a
// closed pipe is lost while the exit code still tells how the run ended.
namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

std::atomic<int> g_pipeBroken{0};

extern "C" void NotePipeBroken(int) {
    g_pipeBroken.store(1);
}

void SetPipeAction(void (*action)(int)) {
    struct sigaction pipe {};
    pipe.sa_handler = action;
    sigemptyset(&pipe.sa_mask);
    sigaction(SIGPIPE, &pipe, nullptr);
}

// The mask before the first object; objects do not nest.
sigset_t g_previous;

}  // namespace

BlockedStopSignals::BlockedStopSignals() {
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, &g_previous);
    g_pipeBroken.store(0);
    SetPipeAction(NotePipeBroken);
}

BlockedStopSignals::~BlockedStopSignals() {
    SetPipeAction(SIG_IGN);
    while (Take() > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &g_previous, nullptr);
}

int BlockedStopSignals::Take() {
    if (g_pipeBroken.exchange(0))
        return SIGPIPE;
    const sigset_t set = StopSet();
    const timespec none{0, 0};
    const int signal = sigtimedwait(&set, nullptr, &none);
    return signal > 0 ? signal : 0;
}

int BlockedStopSignals::Wait(double seconds) {
    const sigset_t set = StopSet();
    timespec wait{};
    if (seconds > 0) {
        wait.tv_sec = static_cast<time_t>(seconds);
        wait.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
    }
    const int signal = sigtimedwait(&set, nullptr, &wait);
    return signal > 0 ? signal : 0;
}

}  // namespace zelwipe
