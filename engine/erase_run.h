// What the erase worker's transfer paths and its read-back share: the run they work on, their
// aligned transfer buffers and the records they log. Private to the engine.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "engine/erase_job.h"
#include "engine/wipe_scheme.h"
#include "sys/types.h"
#include "sys/ui.h"

class Drive;

namespace erase_run {

// Transfer buffers are aligned for O_DIRECT on every sector size up to 4096, so the host
// backend hands them to the device without a bounce copy.
inline constexpr std::size_t kTransferAlignment = 4096;

struct AlignedFree {
    void operator()(unsigned char* p) const {
        ::operator delete[](p, std::align_val_t{kTransferAlignment});
    }
};
using TransferBuffer = std::unique_ptr<unsigned char[], AlignedFree>;

// A buffer of `bytes` rounded up to the alignment; null when it cannot be had.
inline TransferBuffer NewTransferBuffer(std::size_t bytes) {
    const std::size_t rounded =
        (bytes + kTransferAlignment - 1) / kTransferAlignment * kTransferAlignment;
    return TransferBuffer(static_cast<unsigned char*>(
        ::operator new[](rounded, std::align_val_t{kTransferAlignment}, std::nothrow)));
}

class Verifier;

// Passes the batched path plans in a table; a job of more goes sector by sector.
constexpr std::uint32_t kMaxPlannedPasses = 1u << 16;

// Write and read errors ("Write error", "Read error") with the sector and the system's code;
// counted in the job's error count whether or not the log is still being written.
void LogSectorError(EraseJob& job, const char* what, SectorNumber sector, sys::DWORD code);
// A sector that read back other than its pass expects; counted as well.
void LogVerificationError(EraseJob& job, SectorNumber sector);
// The record of the pass (from 0) that begins.
void LogNextPass(EraseJob& job, std::uint32_t pass);

// Everything a run shares between its sector loop and its helpers.
struct Run {
    EraseJob& job;
    Drive& drive;
    WipeScheme& scheme;
    sys::LPARAM jobParam;
    std::int64_t sectors;
    std::uint32_t sectorSize;
    std::uint32_t progressInterval;
    Verifier* verifier = nullptr;  // reads write passes back; null when none are
    std::chrono::steady_clock::time_point lastReport{};  // of the last WM_ERASE_PROGRESS
    // Which passes write, asked of the scheme before the run (so that the worker need not ask
    // it while the filling thread uses it); empty: ask the scheme.
    std::vector<bool> writes = {};
    std::uint64_t failedInARow = 0;  // sector transfers failed since the last that went through
    SectorNumber firstFailed = 0;    // the first of them

    bool Writes(std::uint32_t pass) {
        return pass < writes.size() ? writes[pass] : scheme.IsWritePass(pass) != 0;
    }

    // A transfer (one sector or a run of them) went through: the drive responds.
    void TransferDone() { failedInARow = 0; }
    // A sector transfer failed with `code`: its record ("Write error", "Read error"), and the
    // end of the run as failed when the drive is gone or this is the kFailedSectorsInARow-th
    // failure in a row.
    void SectorFailed(const char* what, SectorNumber sector, sys::DWORD code);
    // Has the drive write out what it may still hold of pass `pass`; a failure is recorded as
    // "Flush error" and counted as an error of the run.
    void FlushPass(std::uint32_t pass);

    // True when the pass is over after `sector` was reached: also after the first visit of
    // a drive that reports no sectors (or a negative count), so sector 0 is visited once.
    bool PassEndsAt(SectorNumber sector) const {
        return sectors <= 0 || sector >= static_cast<std::uint64_t>(sectors);
    }

    // The end of a pass: a pass that wrote is flushed and read back if it is to be verified,
    // then the next one is logged, or the run is over (">=": a job started with no passes still
    // ends). A run stopped during the read-back, or failed, stays where it is.
    void EndPass();

    // The record of the pass the job is in, begun now.
    void BeginPassRecord();
    // Ends the record of the pass the job is in: `completed`, or where the job stands.
    void EndPassRecord(bool completed);

    // WM_ERASE_PROGRESS, at a progress point or when one is due by the clock.
    void SendProgress() {
        if (job.progressPeriod.count() > 0)
            lastReport = Now();
        sys::SendMessageW(job.window, WM_ERASE_PROGRESS, 0, jobParam);
    }
    // Between the progress points: a report when the job's period has passed since the last.
    void ReportIfDue() {
        if (job.progressPeriod.count() > 0 && Now() - lastReport >= job.progressPeriod)
            SendProgress();
    }
    std::chrono::steady_clock::time_point Now() const {
        return job.clock ? job.clock() : std::chrono::steady_clock::now();
    }
};

}  // namespace erase_run
