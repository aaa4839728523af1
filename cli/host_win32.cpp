// zelwipe's host on Windows.
#include <windows.h>
// After <windows.h>:
#include <shellapi.h>

#include <atomic>

#include "host.h"

namespace zelwipe {

namespace {

std::string Utf8(const wchar_t* text) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.pop_back();  // the terminator
    return out;
}

// A console, not a file, pipe or NUL (which _isatty counts as a terminal too).
bool IsConsole(DWORD which) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

}  // namespace

std::vector<std::string> HostArguments(int, char**) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide && i < count; ++i)
        args.push_back(Utf8(wide[i]));
    if (wide)
        ::LocalFree(wide);
    return args;
}

void PrepareHostConsole() {
    ::SetConsoleOutputCP(CP_UTF8);
}

bool StdinIsTerminal() {
    return IsConsole(STD_INPUT_HANDLE);
}

bool StderrIsTerminal() {
    return IsConsole(STD_ERROR_HANDLE);
}

// The console's control events reach a handler on a thread of their own. For Ctrl-C and
// Ctrl-Break it notes the request and reports it handled, so the process lives on and the main
// thread stops the run. When the console window closes (or the session ends) Windows ends the
// process once the handler returns: it then waits a little for the run to end, so the log
// gets its closing record.
namespace {

std::atomic<int> g_pending{0};
std::atomic<bool> g_active{false};

// How long the handler of a closing console waits for the run to end; Windows gives it about
// five seconds.
constexpr DWORD kCloseWaitMs = 4000;

BOOL WINAPI OnControl(DWORD event) {
    // The event number plus one, so that Ctrl-C (0) counts as a request.
    g_pending.store(static_cast<int>(event) + 1);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    for (DWORD waited = 0; g_active.load() && waited < kCloseWaitMs; waited += 50)
        ::Sleep(50);
    return TRUE;
}

}  // namespace

StopRequests::StopRequests() {
    g_pending.store(0);
    g_active.store(true);
    ::SetConsoleCtrlHandler(OnControl, TRUE);
}

StopRequests::~StopRequests() {
    g_active.store(false);
    ::SetConsoleCtrlHandler(OnControl, FALSE);
    g_pending.store(0);
}

int StopRequests::Take() {
    return g_pending.exchange(0);
}

}  // namespace zelwipe
