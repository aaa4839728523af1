#include "cli/erase_command.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "cli/disk_listing.h"
#include "cli/progress_display.h"
#include "disklib/drive.h"
#include "engine/custom_scheme.h"
#include "engine/erase_job.h"
#include "engine/erase_log.h"
#include "engine/erase_worker.h"
#include "engine/scheme_catalogue.h"
#include "engine/start_refusals.h"
#include "sys/error.h"
#include "sys/forwarding_platform.h"
#include "sys/image_platform.h"
#include "sys/ui.h"
#include "sys/utf.h"
#include "sys/windows1252.h"

namespace zelwipe {

namespace {

// The scheme's list text, as the main window shows it.
std::string SchemeTitle(SchemeKind scheme) {
    return sys::Utf8FromUtf16(SchemeOf(scheme).title);
}

// Opens every existing device for reading only except the disk to be erased, so that no other
// disk is ever held open for writing.
class TargetWritablePlatform : public sys::ReadOnlyDevicesPlatform {
  public:
    TargetWritablePlatform(sys::Platform& machine, std::u16string target)
        : ReadOnlyDevicesPlatform(machine), m_target(std::move(target)) {}

    sys::HANDLE CreateFile(sys::LPCWSTR path, sys::DWORD access, sys::DWORD shareMode,
                           sys::DWORD disposition, sys::DWORD flagsAndAttributes) override {
        if (path && m_target == path)
            return Target().CreateFile(path, access, shareMode, disposition, flagsAndAttributes);
        return ReadOnlyDevicesPlatform::CreateFile(path, access, shareMode, disposition,
                                                   flagsAndAttributes);
    }

  private:
    std::u16string m_target;
};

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
    bool done = false;            // WM_ERASE_DONE was handled
    bool completed = false;       // all passes completed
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

// SIGINT and SIGTERM are blocked in this thread, and so in the worker it starts, for the
// run; the main thread takes them with sigtimedwait. Pending ones are taken before the old
// mask comes back, so a late Ctrl-C does not kill the process after its summary.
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

struct Target {
    std::u16string path;
    std::unique_ptr<sys::Platform> platform;
    sys::ImageFilePlatform* image = nullptr;  // the platform, when the target is an image file
};

// Decides whether TARGET is an image file or a disk and builds the machine to erase it on;
// false with the message when it is neither usable.
bool PrepareTarget(const EraseOptions& o, sys::Platform& machine, Target* target,
                   std::string* error, bool* usage) {
    struct stat st;
    const bool exists = ::stat(o.target.c_str(), &st) == 0;
    if (exists && S_ISREG(st.st_mode)) {
        const std::uint32_t sectorSize = o.sectorSize.value_or(512);
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (size == 0) {
            *error = o.target + ": the image file is empty; there is nothing to erase";
            return false;
        }
        if (size % sectorSize != 0) {
            *error = o.target + ": the image file's size (" + std::to_string(size) +
                     " bytes) is not a whole number of " + std::to_string(sectorSize) +
                     "-byte sectors";
            return false;
        }
        target->path = sys::Utf16FromUtf8(o.target);
        auto image = std::make_unique<sys::ImageFilePlatform>(machine, target->path, sectorSize,
                                                              size / sectorSize);
        target->image = image.get();
        target->platform = std::move(image);
        return true;
    }
    if (o.sectorSize) {
        *error = "erase: --sector-size applies to image files only; a disk has its own";
        *usage = true;
        return false;
    }
    std::string path = o.target;
    // A disk named through a link (/dev/disk/by-id/...) is erased under its own name.
    if (exists && S_ISBLK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(o.target.c_str(), resolved))
            path = resolved;
    }
    target->path = sys::Utf16FromUtf8(path);
    target->platform = std::make_unique<TargetWritablePlatform>(machine, target->path);
    return true;
}

std::unique_ptr<WipeScheme> MakeScheme(const EraseOptions& o) {
    if (o.scheme != SchemeKind::Custom)
        return NewScheme(o.scheme, o.clock);
    std::unique_ptr<CustomScheme> custom = NewCustomScheme(o.clock);
    custom->SetMode(o.mode.value_or(CustomScheme::FillZeros));
    custom->SetPassCount(o.passes.value_or(SchemeOf(SchemeKind::Custom).passCount));
    // The options dialog always stores what it shows, and it shows the program's default text
    // and signature where the scheme has none; runs without --text or --signature get the same.
    const std::string text = sys::NarrowTo1252(o.text ? sys::Utf16FromUtf8(*o.text)
                                                      : std::u16string(kDefaultCustomText));
    const std::string signature = sys::NarrowTo1252(
        o.signature ? sys::Utf16FromUtf8(*o.signature) : std::u16string(kDefaultSignature));
    custom->SetText(reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<std::uint32_t>(text.size()));
    custom->SetSignature(reinterpret_cast<const unsigned char*>(signature.data()),
                         static_cast<std::uint32_t>(signature.size()));
    custom->SetSignatureAtEnd(o.signatureAtEnd ? 1 : 0);
    custom->SetSectorNumberAtStart(o.sectorNumber ? 1 : 0);
    return custom;
}

bool Confirm(const DiskEntry& disk, bool image, const EraseOptions& o, Console& console) {
    std::FILE* err = console.err;
    std::fprintf(err, "zelwipe will overwrite every sector of this %s:\n  %s\n%s",
                 image ? "image file" : "disk", sys::Utf8FromUtf16(disk.path).c_str(),
                 FormatDiskDetails(disk).c_str());
    std::fprintf(err, "with %s.\nType yes to erase it: ", SchemeTitle(o.scheme).c_str());
    std::fflush(err);
    char answer[64] = {};
    if (!std::fgets(answer, sizeof answer, console.in))
        return false;
    std::string reply = answer;
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
        reply.pop_back();
    return reply == "yes";
}

std::string DurationText(double seconds) {
    if (seconds < 60) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f s", seconds);
        return text;
    }
    return ClockText(seconds);
}

}  // namespace

int EraseCommand(const EraseOptions& o, Environment& environment) {
    Console& console = environment.console;
    const auto refuse = [&console](const std::string& text) {
        std::fprintf(console.err, "zelwipe: %s\n", text.c_str());
        return kExitRefused;
    };

    sys::Platform& machine = environment.machine ? *environment.machine : sys::HostPlatform();
    Target target;
    std::string error;
    bool usage = false;
    if (!PrepareTarget(o, machine, &target, &error, &usage)) {
        if (usage)
            std::fprintf(console.err, "zelwipe: %s\nTry 'zelwipe --help'.\n", error.c_str());
        else
            std::fprintf(console.err, "zelwipe: %s\n", error.c_str());
        return kExitRefused;
    }
    const std::string shownPath = sys::Utf8FromUtf16(target.path);
    sys::ScopedPlatform guard(*target.platform);

    // The disks as the selection dialog finds them; the target is kept, the others let go.
    void* set = Drive::GetDeviceInfoSet();
    if (set == sys::INVALID_HANDLE_VALUE)
        return refuse("the disks cannot be listed (error " + std::to_string(sys::GetLastError()) +
                      ")");
    struct SetCloser {
        void* set;
        ~SetCloser() { sys::SetupDiDestroyDeviceInfoList(set); }
    } closer{set};
    std::unique_ptr<Drive> drive;
    for (std::uint32_t i = 0; !drive; ++i) {
        std::unique_ptr<Drive> candidate(Drive::GetDrive(set, i));
        if (!candidate)
            break;
        if (DevicePathOf(*candidate) == target.path)
            drive = std::move(candidate);
    }
    if (!drive)
        return refuse(shownPath + ": no such disk (see 'zelwipe list' for the disks' names)");

    // The refusals of the main window's Start, in its order.
    if (drive->ContainsWindowsBootPartition())
        return refuse(shownPath + ": " + sys::Utf8FromUtf16(kRefusalWindowsDrive));
    if (!drive->AcquireExclusive())
        return refuse(shownPath + ": " +
                      sys::Utf8FromUtf16(ExclusiveUseRefusal(sys::GetLastError())));
    const std::int64_t sectors = drive->GetSectors().QuadPart;
    const std::uint32_t sectorSize = drive->GetBytesPerSector();
    if (sectors <= 0 || sectorSize == 0)
        return refuse(shownPath + ": the disk reports no sectors; there is nothing to erase");
    const std::uint32_t transferSectors = o.transferBytes == 0 ? 1 : o.transferBytes / sectorSize;
    if (transferSectors == 0) {
        std::fprintf(console.err,
                     "zelwipe: --transfer %u is smaller than one sector of %s (%u bytes)\n"
                     "Try 'zelwipe --help'.\n",
                     o.transferBytes, shownPath.c_str(), sectorSize);
        return kExitRefused;
    }

    if (!o.yes) {
        if (!console.inIsTerminal)
            return refuse("standard input is no terminal to confirm on; give --yes to erase " +
                          shownPath + " without confirmation");
        if (!Confirm(DescribeDrive(*drive, false), target.image != nullptr, o, console))
            return refuse("not confirmed; nothing was written to " + shownPath);
    }

    std::unique_ptr<WipeScheme> scheme = MakeScheme(o);
    RunState state;
    EraseJob job;
    job.drive = drive.get();
    job.scheme = scheme.get();
    job.pass = 0;
    job.sector = 0;
    job.passCount = scheme->GetPassCount();
    job.stop.store(0);
    job.running = 1;
    job.transferSectors = transferSectors;
    // Progress points cut no transfer short on a large disk, and come at least every twentieth
    // of a pass on a small one, so that the lines progress reaches each tenth.
    job.progressInterval = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(sectors / 20, 256, std::max<std::uint32_t>(256, transferSectors)));
    job.logPath = sys::Utf16FromUtf8(o.logPath);

    const ProgressMode mode = o.progress != ProgressMode::Auto ? o.progress
                              : console.errIsTerminal          ? ProgressMode::Bar
                                                               : ProgressMode::Lines;
    const auto start = ProgressDisplay::Clock::now();
    ProgressDisplay display(console.err, mode, job.passCount, static_cast<std::uint64_t>(sectors),
                            sectorSize, start);
    ConsoleUiHost uiHost(display);
    sys::UiHost* previousHost = sys::InstallUiHost(&uiHost);
    // The bar is redrawn by the main thread a few times a second; lines come with the reports.
    const bool linesFromReports = mode == ProgressMode::Lines;
    job.window = sys::RegisterWindow(
        std::make_shared<EraseWindow>(state, linesFromReports ? &display : nullptr));

    bool aborting = false;
    {
        BlockedStopSignals signals;
        WorkerStart workerStart{&job, &state};
        if (!sys::StartThread(RunWorker, &workerStart)) {
            sys::UnregisterWindow(job.window);
            sys::InstallUiHost(previousHost);
            drive->ReleaseExclusive();
            return refuse(sys::Utf8FromUtf16(kRefusalNotStarted));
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
    const auto end = ProgressDisplay::Clock::now();
    sys::UnregisterWindow(job.window);
    sys::InstallUiHost(previousHost);

    const std::uint32_t finalPass = state.pass.load();
    const std::uint64_t finalSector = state.sector.load();
    if (state.completed)
        display.Update(finalPass, 0, end);
    display.Finish();

    const std::uint64_t errors = job.sectorErrors.load();
    const sys::DWORD flushError = target.image ? target.image->FlushError() : 0;
    const double seconds = std::chrono::duration<double>(end - start).count();
    const std::uint64_t visited =
        static_cast<std::uint64_t>(finalPass) * static_cast<std::uint64_t>(sectors) +
        (state.completed ? 0 : finalSector);
    const double bytes = static_cast<double>(visited) * sectorSize;

    std::FILE* out = console.out;
    if (state.completed)
        std::fprintf(out, "Erased %s: all %u passes completed.\n", shownPath.c_str(),
                     job.passCount);
    else
        std::fprintf(out, "Erasure of %s aborted at sector %llu of pass %u.\n", shownPath.c_str(),
                     static_cast<unsigned long long>(finalSector), finalPass + 1);
    std::fprintf(out, "  scheme   %s\n", SchemeTitle(o.scheme).c_str());
    std::fprintf(out, "  sectors  %s of %u bytes\n", GroupDigits(sectors).c_str(), sectorSize);
    std::fprintf(out, "  passes   %u of %u\n", finalPass, job.passCount);
    std::fprintf(out, "  errors   %llu\n", static_cast<unsigned long long>(errors));
    std::fprintf(out, "  time     %s\n", DurationText(seconds).c_str());
    std::fprintf(out, "  speed    %.1f MB/s\n",
                 seconds > 0 ? bytes / seconds / kBytesPerMegabyte : 0.0);
    std::fprintf(out, "  log      %s%s\n", sys::Utf8FromUtf16(state.logPath).c_str(),
                 !state.logOpened   ? " (could not be created)"
                 : state.logWritten ? ""
                                    : " (incomplete: a write failed)");
    std::fflush(out);
    if (flushError)
        std::fprintf(console.err,
                     "zelwipe: %s: the image's data could not be written back to its device "
                     "(system error %lu)\n",
                     shownPath.c_str(), static_cast<unsigned long>(flushError));

    if (!state.completed)
        return kExitAborted;
    return errors > 0 || flushError ? kExitSectorErrors : kExitCompleted;
}

}  // namespace zelwipe
