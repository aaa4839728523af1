// One disk of an erasure of several: what was named, the disk found for it, its own run
// (scheme, job, exclusive hold, log) and how that run ended. Runs share nothing but the
// process: each has its own scheme object (and so its own random generator), job, log and
// hold, and its worker reaches the machine through the run's own platform.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "cli/disk_listing.h"
#include "cli/erase_summary.h"
#include "cli/erase_target.h"
#include "cli/refusal.h"
#include "disklib/drive_capabilities.h"
#include "disklib/overwrite_plan.h"
#include "engine/erase_job.h"
#include "engine/wipe_scheme.h"

class Drive;

namespace zelwipe {

struct DiskRun {
    DiskRun() = default;
    DiskRun(const DiskRun&) = delete;
    DiskRun& operator=(const DiskRun&) = delete;
    ~DiskRun();

    // --- before the run (main thread) ---
    std::string name;  // as named on the command line, or the disk's path under --all
    Target target;     // target.platform: an image file's own machine; null for a disk
    /// The machine every call for this disk goes to: the image's own, or the one machine of
    /// all named disks (which opens only them for writing).
    sys::Platform* machine = nullptr;
    std::unique_ptr<Drive> drive;
    DiskEntry identity;                   // model, serial and the rest as the list shows them
    zel_disklib::DriveCapabilities caps;  // what its firmware tells
    zel_disklib::OverwritePlan plan;      // what the overwrite cannot reach, as for one disk
    DiskGeometry geometry;
    std::uint32_t transferSectors = 1;
    Refused refusal;      // set: this disk is not erased, for this reason
    std::string logPath;  // its own log

    std::string schemeName;  // the scheme's option word
    std::unique_ptr<WipeScheme> scheme;
    std::string generator;  // the fast generator's description when it is used; else empty
    EraseJob job;

    // --- while it runs: written by its worker, read by the main thread ---
    std::atomic<std::uint32_t> pass{0};
    std::atomic<std::uint64_t> sector{0};
    /// The worker has returned: the job, scheme and drive are the main thread's again, and
    /// the fields below `ended` are set.
    std::atomic<bool> returned{false};
    bool ended = false;  // WM_ERASE_DONE was handled: the log is closed, the hold released
    bool completed = false;
    std::u16string logUsed;  // where the log was written
    bool logOpened = false;
    bool logWritten = false;

    // --- after the run (main thread) ---
    bool started = false;  // a worker ran it
    std::chrono::steady_clock::time_point start{}, end{};
    std::chrono::system_clock::time_point startedUtc{}, endedUtc{};
    EraseSummary summary;
    int exitCode = kExitRefused;
    std::string result;      // in words: "completed", "refused", ...
    std::string reportPath;  // the JSON report; empty: none
    std::string reportError;
};

/// "completed", "completed with errors", "aborted", ... for a disk's exit code.
std::string ResultWords(int exitCode);

}  // namespace zelwipe
