#include "cli/shelf_session.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/stop_signals.h"
#include "disklib/drive.h"
#include "engine/erase_job.h"
#include "engine/erase_log.h"
#include "engine/erase_worker.h"
#include "sys/platform.h"
#include "sys/ui.h"
#include "sys/utf.h"

namespace zelwipe {

namespace {

using Clock = std::chrono::steady_clock;

// Where the workers' ends are told to the main thread. Touched once per run, at its end; the
// runs' progress goes through atomics of their own.
struct Waker {
    std::mutex mutex;
    std::condition_variable changed;
};

// The workers' message boxes (a log that cannot be created or written; the text names the
// log, and so the disk) wait here for the main thread, which shows them; the worker goes on
// at once, as after OK.
class QueuedUiHost : public sys::UiHost {
  public:
    int MessageBox(sys::HWND, const std::u16string& text, const std::u16string&,
                   sys::UINT) override {
        std::lock_guard lock(m_mutex);
        m_texts.push_back("zelwipe: " + sys::Utf8FromUtf16(text));
        return sys::IDOK;
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(m_mutex);
        return std::move(m_texts);
    }

  private:
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

// The window one run's worker reports to. Its handlers run on that worker's thread and touch
// only that run: progress into its atomics, and at the end what the main window's handler
// does (closing record, log closed, hold released).
class RunWindow : public sys::WindowTarget {
  public:
    explicit RunWindow(DiskRun& run) : m_run(run) {}

    sys::LRESULT Deliver(sys::UINT message, sys::WPARAM wParam, sys::LPARAM lParam) override {
        auto* job = reinterpret_cast<EraseJob*>(lParam);
        if (!job)
            return 0;
        m_run.pass.store(job->pass, std::memory_order_relaxed);
        m_run.sector.store(job->sector, std::memory_order_relaxed);
        if (message != WM_ERASE_DONE)
            return 0;
        const bool completed = wParam != 0;
        m_run.logUsed = job->logFile.IsOpen()
                            ? job->logFile.GetFilePath()
                            : (job->logPath.empty() ? GetLogPath() : job->logPath);
        m_run.logOpened = job->logFile.IsOpen();
        m_run.logWritten = job->logEnabled != 0;
        FinishLog(job, completed);
        // Only now that the log is closed may others use the disk again.
        if (job->drive)
            job->drive->ReleaseExclusive();
        m_run.end = Clock::now();
        m_run.endedUtc = std::chrono::system_clock::now();
        m_run.completed = completed;
        m_run.ended = true;
        return 0;
    }

  private:
    DiskRun& m_run;
};

struct WorkerStart {
    DiskRun* run;
    Waker* waker;
};

unsigned RunWorker(void* argument) {
    const std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(argument));
    DiskRun& run = *start->run;
    {
        // Every call of this run, its log's included, goes to the run's own machine.
        sys::ScopedThreadPlatform machine(*run.machine);
        EraseWorker(&run.job);
    }
    // Under the lock, so that the main thread, which leaves once every run has returned, has
    // not yet gone when the word reaches it.
    std::lock_guard lock(start->waker->mutex);
    run.returned.store(true, std::memory_order_release);
    start->waker->changed.notify_all();
    return 0;
}

}  // namespace

void RunShelf(const std::vector<DiskRun*>& runs, MultiProgress& display,
              const std::function<void(std::size_t)>& ended) {
    Waker waker;
    QueuedUiHost uiHost;
    sys::UiHost* previousHost = sys::InstallUiHost(&uiHost);
    std::vector<bool> running(runs.size(), false);
    std::vector<sys::HWND> windows(runs.size(), nullptr);
    {
        // Blocked before the first worker starts, so that every worker (and every thread a
        // worker starts) inherits the mask and the main thread alone takes the signals.
        BlockedStopSignals signals;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            DiskRun& run = *runs[i];
            windows[i] = sys::RegisterWindow(std::make_shared<RunWindow>(run));
            run.job.window = windows[i];
            run.start = Clock::now();
            run.startedUtc = std::chrono::system_clock::now();
            if (!sys::StartThread(RunWorker, new WorkerStart{&run, &waker})) {
                sys::UnregisterWindow(windows[i]);
                windows[i] = nullptr;
                continue;
            }
            run.started = true;
            running[i] = true;
            display.Begin(i, run.start);
        }

        bool aborting = false;
        auto nextDraw = Clock::now();
        for (;;) {
            std::vector<std::size_t> returned;
            bool anyRunning = false;
            {
                std::unique_lock lock(waker.mutex);
                waker.changed.wait_for(lock, std::chrono::milliseconds(50));
                for (std::size_t i = 0; i < runs.size(); ++i) {
                    if (!running[i])
                        continue;
                    if (runs[i]->returned.load(std::memory_order_acquire)) {
                        running[i] = false;
                        returned.push_back(i);
                    } else {
                        anyRunning = true;
                    }
                }
            }
            for (const std::string& text : uiHost.Take())
                display.Message(text);
            if (signals.Take() && !aborting) {
                // As the abort button, for every disk: each worker stops before its next
                // sector. A second signal changes nothing.
                aborting = true;
                for (DiskRun* run : runs)
                    run->job.stop.store(1);
                display.Message(
                    "zelwipe: stopping every erasure; each finishes its current transfer first");
            }
            const auto now = Clock::now();
            for (std::size_t i : returned) {
                sys::UnregisterWindow(windows[i]);
                windows[i] = nullptr;
                DiskRun& run = *runs[i];
                display.Update(i, run.pass.load(), run.completed ? 0 : run.sector.load(), now);
                ended(i);
            }
            for (std::size_t i = 0; i < runs.size(); ++i)
                if (running[i])
                    display.Update(i, runs[i]->pass.load(std::memory_order_relaxed),
                                   runs[i]->sector.load(std::memory_order_relaxed), now);
            if (now >= nextDraw || !anyRunning) {
                display.Draw(now);
                nextDraw = now + std::chrono::milliseconds(250);
            }
            if (!anyRunning)
                break;
        }
        for (const std::string& text : uiHost.Take())
            display.Message(text);
    }
    sys::InstallUiHost(previousHost);
}

}  // namespace zelwipe
