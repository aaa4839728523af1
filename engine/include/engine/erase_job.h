// The one record shared by the main window (GUI thread) and the erase worker.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/verification.h"
#include "engine/wipe_scheme.h"
#include "sys/file.h"
#include "sys/types.h"

class Drive;

/// Message numbers the worker sends to the job's window; lParam is the job's address.
constexpr sys::UINT WM_ERASE_PROGRESS = 0x0500;
constexpr sys::UINT WM_ERASE_DONE = 0x0501;  // wParam 1: all passes completed, 0: aborted
                                             // or failed (EraseJob::failed tells which)

/// Sector transfers failing one after the other after which the drive counts as no longer
/// responding and the run ends as failed. Fewer (a bad region) are recorded one by one.
constexpr std::uint64_t kFailedSectorsInARow = 4096;

struct EraseJob {
    Drive* drive = nullptr;        // not owned; valid while a run is in progress
    WipeScheme* scheme = nullptr;  // the scheme of the current or last run
    std::uint32_t pass = 0;        // index of the current pass, from 0
    SectorNumber sector = 0;       // next sector to process in the current pass
    std::uint32_t passCount = 0;   // passes of the run, at least 1
    sys::HWND window = nullptr;    // receives WM_ERASE_PROGRESS and WM_ERASE_DONE
    int running = 0;               // a run was started and its end not yet handled
    std::atomic<int> stop{1};      // the only field both threads change while both run
    sys::CFile logFile;            // opened by the worker, closed by the main window
    int logEnabled = 0;            // 1 while the log is open and writable in this run

    // How the worker moves sectors and reports; both front ends set them from
    // ChooseTransferSettings (engine/transfer_settings.h). Left as they are, a run moves one
    // sector per transfer and reports every 256 visits.
    std::uint32_t transferSectors = 1;     // most sectors moved by one transfer, at least 1
    std::uint32_t transfersInFlight = 1;   // transfers kept under way at once, at least 1
    std::uint32_t progressInterval = 256;  // visits between two WM_ERASE_PROGRESS, at least 1
    // Besides those, a WM_ERASE_PROGRESS after any transfer once this long has passed since the
    // last one (0: none), on `clock` (empty: the steady clock).
    std::chrono::milliseconds progressPeriod{0};
    std::function<std::chrono::steady_clock::time_point()> clock;
    std::u16string logPath;  // where the log is created; empty: GetLogPath()
    // Error records (write, read, verification, flush) of the current run; the worker counts
    // them.
    std::atomic<std::uint64_t> sectorErrors{0};

    // A run that ended because the drive stopped responding: it is gone (ERROR_DEVICE_NOT_
    // CONNECTED, ERROR_NOT_READY), turned write-protected, or failed kFailedSectorsInARow
    // sector transfers in a row. Set by the worker before WM_ERASE_DONE; such a run is not
    // completed, and its closing record says so.
    int failed = 0;
    SectorNumber failedSector = 0;  // the first sector of the failures that ended it
    sys::DWORD failedCode = 0;      // the system error code of the last of them

    // Proof of the run. The worker writes these; the front ends read them once the run has
    // ended (or inside the handlers of the two messages, while the worker waits).
    VerifyMode verify = VerifyMode::none;        // read-back of the write passes, set before Start
    std::vector<PassRecord> passRecords;         // one per pass (and read-back) begun, in order
    VerificationCounts verification;             // what the read-back found
    std::atomic<int> verifyingPass{-1};          // the write pass being read back; -1: none
    std::atomic<std::uint64_t> verifySector{0};  // next sector of that read-back
    std::string verifyFailure;                   // why the read-back could not be done; empty: none
};
