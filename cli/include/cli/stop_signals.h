// The signals that stop an erasure as the abort button does, taken by the main thread.
#pragma once

#include <pthread.h>
#include <signal.h>

namespace zelwipe {

/// SIGINT and SIGTERM are blocked in the thread that makes this, and so in the workers it
/// starts afterwards, for the object's life; that thread takes them with Take. Pending ones are
/// taken before the old mask comes back, so a late Ctrl-C does not kill the process after its
/// summary.
class BlockedStopSignals {
  public:
    BlockedStopSignals() {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGINT);
        sigaddset(&m_set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &m_set, &m_previous);
    }
    ~BlockedStopSignals() {
        while (Take() > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    BlockedStopSignals(const BlockedStopSignals&) = delete;
    BlockedStopSignals& operator=(const BlockedStopSignals&) = delete;

    /// A stop signal that arrived, or 0.
    int Take() {
        const timespec none{0, 0};
        const int signal = sigtimedwait(&m_set, nullptr, &none);
        return signal > 0 ? signal : 0;
    }

  private:
    sigset_t m_set;
    sigset_t m_previous;
};

}  // namespace zelwipe
