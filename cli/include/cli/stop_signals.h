// The operator's requests to stop an erasure as the abort button does, taken by the main thread:
// SIGINT and SIGTERM on POSIX systems, the console's Ctrl-C, Ctrl-Break and close events on
// Windows (host_posix.cpp, host_win32.cpp).
#pragma once

namespace zelwipe {

/// While an object lives the requests no longer end the process; the thread that made it takes
/// them with Take and stops the workers itself, so the logs get their closing records. On POSIX
/// systems SIGINT and SIGTERM are blocked in that thread, and so in the workers it starts
/// afterwards; pending ones are taken before the old mask comes back, so a late Ctrl-C does not
/// kill the process after its summary. Objects do not nest.
class BlockedStopSignals {
  public:
    BlockedStopSignals();
    ~BlockedStopSignals();
    BlockedStopSignals(const BlockedStopSignals&) = delete;
    BlockedStopSignals& operator=(const BlockedStopSignals&) = delete;

    /// A request that arrived since the last call (its signal or event number), or 0.
    int Take();
    /// Waits up to `seconds` for a request (one that came before counts at once); it, or 0.
    int Wait(double seconds);
};

}  // namespace zelwipe
