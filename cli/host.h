// What zelwipe needs of the system it runs on beyond the platform layer: its arguments, its
// console, and the operator's requests to stop. One source per host (host_posix.cpp,
// host_win32.cpp); this header includes nothing of the platform layer, so the Windows one can
// include the system's headers.
#pragma once

#include <string>
#include <vector>

namespace zelwipe {

/// The arguments after the program's name, as UTF-8 (on Windows from the wide command line:
/// the narrow one is in the ANSI code page, which cannot name every file).
std::vector<std::string> HostArguments(int argc, char** argv);
/// Makes the console show the UTF-8 text zelwipe prints (Windows); nothing elsewhere.
void PrepareHostConsole();
/// True when standard input is a terminal the confirmation can be asked on.
bool StdinIsTerminal();
/// True when standard error is a terminal a progress bar can be drawn on.
bool StderrIsTerminal();

/// The operator's requests to stop a run: SIGINT and SIGTERM on POSIX systems, the console's
/// Ctrl-C, Ctrl-Break and close events on Windows. While an object lives they no longer end
/// the process; the main thread takes them with Take and stops the worker itself, so the log
/// gets its closing record.
class StopRequests {
  public:
    /// Takes the requests over for this thread and the threads it starts from now on.
    StopRequests();
    /// Hands them back; requests that arrived meanwhile and were not taken are dropped.
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    /// A request that arrived since the last call (its signal or event number), or 0.
    int Take();
};

}  // namespace zelwipe
