// The erase worker's thread procedure and its sector loop: one sector per transfer (the main
// window's runs, and the reference for everything else). Runs of sectors per transfer for the
// headless front end take the batched path (batched_eraser.cpp).
#include "engine/erase_worker.h"

#include <memory>
#include <string>

#include "batched_eraser.h"
#include "disklib/drive.h"
#include "disklib/drive_text.h"
#include "engine/erase_job.h"
#include "engine/erase_log.h"
#include "erase_run.h"
#include "sys/error.h"
#include "sys/ui.h"
#include "verifier.h"

namespace {

using erase_run::LogVerificationError;
using erase_run::Run;

constexpr char kTitleRecord[] = "ZEL Quillane\r\n=================\r\n\r\n";
constexpr char kFirstPassRecord[] = "=================\r\nStart Pass 1\r\n\r\n";

// The log is 8-bit text: device paths are plain ASCII; anything outside Latin-1 becomes '?'.
std::string Narrow(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text)
        out += c < 0x100 ? static_cast<char>(c) : '?';
    return out;
}

void OpenLog(EraseJob& job) {
    const std::u16string path = job.logPath.empty() ? GetLogPath() : job.logPath;
    if (job.logFile.Open(path.c_str(), sys::CFile::modeCreate | sys::CFile::modeWrite |
                                           sys::CFile::shareExclusive)) {
        job.logEnabled = 1;
        return;
    }
    job.logEnabled = 0;
    const std::u16string message =
        u"Not able to create " + path + u" . Data deletion will continue, without logging.";
    sys::MessageBoxW(nullptr, message.c_str(), kEraseMessageCaption,
                     sys::MB_OK | sys::MB_ICONEXCLAMATION);
}

void WriteDeviceRecord(EraseJob& job) {
    const std::string record =
        "Erasing " + Narrow(ReadDriveText(*job.drive, &Drive::GetDevicePath)) + "\r\n\r\n";
    WriteLog(&job, record);
}

// One sector per visit: the loop the main window's runs take and the behaviour every other
// transfer size must reproduce byte for byte.
void EraseSectorBySector(Run& run) {
    EraseJob& job = run.job;
    // One buffer for the whole run; never empty, so the scheme always gets a valid address.
    const std::unique_ptr<unsigned char[]> buffer(
        new unsigned char[run.sectorSize ? run.sectorSize : 1]());
    std::uint32_t visits = 0;

    while (job.stop.load() == 0) {
        if (run.scheme.IsWritePass(job.pass)) {
            run.scheme.Fill(job.pass, job.sector, buffer.get(), run.sectorSize);
            if (!run.drive.WriteSector(job.sector, buffer.get()))
                run.SectorFailed("Write error", job.sector, sys::GetLastError());
            else
                run.TransferDone();
            job.sector += 1;
        } else {
            if (!run.drive.ReadSector(job.sector, buffer.get())) {
                run.SectorFailed("Read error", job.sector, sys::GetLastError());
            } else {
                run.TransferDone();
                if (!run.scheme.Verify(job.pass, job.sector, buffer.get(), run.sectorSize))
                    LogVerificationError(job, job.sector);
            }
            job.sector += run.scheme.GetReadStep(job.pass);
        }

        // After the sector's I/O, so that a drive reporting no sectors still has sector 0
        // visited once per pass.
        if (run.PassEndsAt(job.sector))
            run.EndPass();

        // The counter runs on across passes.
        if (++visits == run.progressInterval) {
            run.SendProgress();
            visits = 0;
        } else {
            run.ReportIfDue();
        }
    }
}

}  // namespace

unsigned EraseWorker(void* argument) {
    EraseJob& job = *static_cast<EraseJob*>(argument);
    job.sectorErrors.store(0);
    job.passRecords.clear();
    job.verification = {};
    job.verifyFailure.clear();
    job.verifyingPass.store(-1);
    job.failed = 0;
    job.failedSector = 0;
    job.failedCode = 0;
    // With a read-back the scheme is seen through a keeper that leaves a copy of it with the
    // verifier as each pass to verify begins; without, the worker uses the scheme itself.
    std::unique_ptr<erase_run::Verifier> verifier;
    std::unique_ptr<erase_run::KeepingScheme> keeper;
    if (job.verify != VerifyMode::none) {
        verifier = std::make_unique<erase_run::Verifier>(job, *job.scheme, job.verify);
        keeper = std::make_unique<erase_run::KeepingScheme>(*job.scheme, *verifier);
    }
    Run run{.job = job,
            .drive = *job.drive,
            .scheme = keeper ? static_cast<WipeScheme&>(*keeper) : *job.scheme,
            .jobParam = reinterpret_cast<sys::LPARAM>(&job),
            .sectors = job.drive->GetSectors().QuadPart,
            .sectorSize = job.drive->GetBytesPerSector(),
            .progressInterval = job.progressInterval ? job.progressInterval : 1,
            .verifier = verifier.get()};
    // The passes' kinds are asked here, on one thread, for as many passes as the batched
    // path plans; beyond that the run goes sector by sector and asks as it goes.
    if (job.passCount <= erase_run::kMaxPlannedPasses)
        for (std::uint32_t pass = 0; pass < job.passCount; ++pass)
            run.writes.push_back(run.scheme.IsWritePass(pass) != 0);

    OpenLog(job);
    WriteLog(&job, kTitleRecord, sizeof kTitleRecord - 1);
    WriteDeviceRecord(job);
    WriteLog(&job, kFirstPassRecord, sizeof kFirstPassRecord - 1);
    if (job.pass < job.passCount)
        run.BeginPassRecord();
    run.lastReport = run.Now();

    if (!erase_run::EraseBatched(run, job.transferSectors)) {
        // One sector per transfer, also when the transfer buffers or the filling thread
        // cannot be had: slower, but the same erasure.
        EraseSectorBySector(run);
    }

    const bool completed = job.pass == job.passCount && !job.failed;
    if (!completed)
        run.EndPassRecord(false);
    // An aborted run's last sectors are made to stay as well; a failed run's drive does not
    // respond any more.
    if (!completed && !job.failed && job.pass < job.passCount && job.sector > 0 &&
        run.Writes(job.pass))
        run.FlushPass(job.pass);
    sys::LRESULT ignored = 0;
    if (!sys::DeliverMessage(job.window, WM_ERASE_DONE, completed ? 1 : 0, run.jobParam,
                             &ignored)) {
        // The window has gone (the program is closing): nobody else will finish the log, so the
        // worker does, and the log still tells how the run ended.
        FinishLog(&job, completed);
    }
    return 0;
}
