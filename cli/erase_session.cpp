#include "cli/erase_session.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "cli/stop_signals.h"
#include "disklib/drive.h"
#include "engine/erase_job.h"
#include "engine/erase_log.h"
#include "engine/erase_worker.h"
#include "sys/ui.h"
#include "sys/utf.h"

namespace zelwipe {

namespace {

// The worker's message boxes (a log that cannot be created or written) become lines on
// standard error; the run goes on, as after OK.
class ConsoleUiHost : public sys::UiHost {
  public:
    explicit ConsoleUiHost(ProgressDisplay& display) : m_display(display) {}
    int MessageBox(sys::HWND, const std::u16string& text, const std::u16string&,
                   sys::UINT) override {
        m_display.Message("zelwipe: " + sys::Utf8FromUtf16(text));
        return sys::IDOK;
    }

  private:
    ProgressDisplay& m_display;
};

// What the worker's two messages leave for the main thread.
struct RunState {
    std::atomic<std::uint32_t> pass{0};
    std::atomic<std::uint64_t> sector{0};

    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;       // WM_ERASE_DONE was handled
    bool completed = false;  // all passes completed
    bool failed = false;     // the drive stopped responding
    std::uint64_t failedSector = 0;
    std::uint32_t failedCode = 0;
    bool workerReturned = false;  // EraseWorker has returned: the job is free
    std::u16string logPath;       // where the log was written
    bool logOpened = false;       // the log could be created
    bool logWritten = false;      // and every record reached it
};

// The window the worker reports to. Its handlers do what the main window's do, on the worker's
// thread (there is no GUI thread to carry them to); the main thread only reads RunState.
class EraseWindow : public sys::WindowTarget {
  public:
    /// With a display, every progress report is shown at once (the lines mode, whose marks
    /// must not fall between two looks of the main thread).
    EraseWindow(RunState& state, ProgressDisplay* display) : m_state(state), m_display(display) {}

    sys::LRESULT Deliver(sys::UINT message, sys::WPARAM wParam, sys::LPARAM lParam) override {
        auto* job = reinterpret_cast<EraseJob*>(lParam);
        if (!job)
            return 0;
        m_state.pass.store(job->pass);
        m_state.sector.store(job->sector);
        if (message != WM_ERASE_DONE) {
            if (m_display)
                m_display->Update(job->pass, job->sector, ProgressDisplay::Clock::now());
            return 0;
        }
        const bool completed = wParam != 0;
        const bool failed = job->failed != 0;
        std::u16string logPath = job->logFile.IsOpen()
                                     ? job->logFile.GetFilePath()
                                     : (job->logPath.empty() ? GetLogPath() : job->logPath);
        const bool logOpened = job->logFile.IsOpen();
        const bool logWritten = job->logEnabled != 0;
        FinishLog(job, completed);
        // Only now that the log is closed may others use the disk again.
        if (job->drive)
            job->drive->ReleaseExclusive();
        std::lock_guard lock(m_state.mutex);
        m_state.done = true;
        m_state.completed = completed;
        m_state.failed = failed;
        m_state.failedSector = job->failedSector;
        m_state.failedCode = job->failedCode;
        m_state.logPath = std::move(logPath);
        m_state.logOpened = logOpened;
        m_state.logWritten = logWritten;
        m_state.changed.notify_all();
        return 0;
    }

  private:
    RunState& m_state;
    ProgressDisplay* m_display;
};

struct WorkerStart {
    EraseJob* job;
    RunState* state;
};

// EraseWorker, and word to the main thread once it has returned, so that the job, scheme and
// drive are not destroyed under its last steps.
unsigned RunWorker(void* argument) {
    auto* start = static_cast<WorkerStart*>(argument);
    EraseWorker(start->job);
    std::lock_guard lock(start->state->mutex);
    start->state->workerReturned = true;
    start->state->changed.notify_all();
    return 0;
}

}  // namespace

RunOutcome RunErasure(EraseJob& job, ProgressDisplay& display, bool linesFromReports,
                      ProgressDisplay::Clock::time_point start) {
    RunOutcome outcome;
    RunState state;
    ConsoleUiHost uiHost(display);
    sys::UiHost* previousHost = sys::InstallUiHost(&uiHost);
    // The bar is redrawn by the main thread a few times a second; lines come with the reports.
    job.window = sys::RegisterWindow(
        std::make_shared<EraseWindow>(state, linesFromReports ? &display : nullptr));

    bool aborting = false;
    {
        BlockedStopSignals signals;
        WorkerStart workerStart{&job, &state};
        if (!sys::StartThread(RunWorker, &workerStart)) {
            sys::UnregisterWindow(job.window);
            sys::InstallUiHost(previousHost);
            return outcome;
        }
        display.Update(0, 0, start);
        auto nextDraw = start + std::chrono::milliseconds(250);
        std::unique_lock lock(state.mutex);
        while (!state.workerReturned) {
            // Woken at once by the end; stop signals are looked for every 50 ms.
            state.changed.wait_for(lock, std::chrono::milliseconds(50));
            if (state.done)
                continue;  // the worker is past its last sector; only its return is awaited
            lock.unlock();
            if (signals.Take() && !aborting) {
                // As the abort button: the worker stops before its next sector. A second
                // signal changes nothing.
                aborting = true;
                job.stop.store(1);
                display.Message("zelwipe: stopping; the current transfer is finished first");
            }
            const auto now = ProgressDisplay::Clock::now();
            if (!linesFromReports && now >= nextDraw) {
                display.Update(state.pass.load(), state.sector.load(), now);
                nextDraw = now + std::chrono::milliseconds(250);
            }
            lock.lock();
        }
    }
    outcome.end = ProgressDisplay::Clock::now();
    sys::UnregisterWindow(job.window);
    sys::InstallUiHost(previousHost);

    outcome.started = true;
    outcome.completed = state.completed;
    outcome.failed = state.failed;
    outcome.failedSector = state.failedSector;
    outcome.failedCode = state.failedCode;
    outcome.pass = state.pass.load();
    outcome.sector = state.sector.load();
    outcome.logPath = state.logPath;
    outcome.logOpened = state.logOpened;
    outcome.logWritten = state.logWritten;
    if (outcome.completed)
        display.Update(outcome.pass, 0, outcome.end);
    display.Finish();
    return outcome;
}

}  // namespace zelwipe
