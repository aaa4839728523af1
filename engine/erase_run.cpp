// The records of the erase worker's sector loop.
#include "erase_run.h"

#include <cinttypes>
#include <cstddef>
#include <cstdio>

#include "disklib/drive.h"
#include "engine/erase_log.h"
#include "sys/error.h"
#include "verifier.h"

namespace erase_run {

// Records are formatted only when they are written, into a buffer on the stack. Errors are
// counted whether or not the log is still being written.
void LogSectorError(EraseJob& job, const char* what, SectorNumber sector, sys::DWORD code) {
    job.sectorErrors.fetch_add(1);
    char record[96];
    const int length =
        std::snprintf(record, sizeof record, "%s\tSector %" PRIu64 "\t(%" PRIu32 ")\r\n", what,
                      static_cast<std::uint64_t>(sector), code);
    WriteLog(&job, record, static_cast<std::size_t>(length));
}

void LogVerificationError(EraseJob& job, SectorNumber sector) {
    job.sectorErrors.fetch_add(1);
    char record[64];
    const int length =
        std::snprintf(record, sizeof record, "Verification Error\tSector %" PRIu64 "\r\n",
                      static_cast<std::uint64_t>(sector));
    WriteLog(&job, record, static_cast<std::size_t>(length));
}

void LogNextPass(EraseJob& job, std::uint32_t pass) {
    char record[64];
    const int length =
        std::snprintf(record, sizeof record, "=================\r\nStart Pass %" PRIu32 "\r\n\r\n",
                      static_cast<std::uint32_t>(pass + 1));
    WriteLog(&job, record, static_cast<std::size_t>(length));
}

namespace {

// Codes that say the drive is not there to take any more requests: removed, out of its
// medium, or turned read-only under the run.
bool DriveIsGone(sys::DWORD code) {
    return code == sys::ERROR_DEVICE_NOT_CONNECTED || code == sys::ERROR_NOT_READY ||
           code == sys::ERROR_WRITE_PROTECT;
}

}  // namespace

void Run::SectorFailed(const char* what, SectorNumber sector, sys::DWORD code) {
    LogSectorError(job, what, sector, code);
    if (failedInARow++ == 0)
        firstFailed = sector;
    if (job.failed || (!DriveIsGone(code) && failedInARow < kFailedSectorsInARow))
        return;
    // Going on would only add a record per sector, to the end of the disk and of every pass.
    job.failed = 1;
    job.failedSector = firstFailed;
    job.failedCode = code;
    job.stop.store(1);
}

void Run::FlushPass(std::uint32_t pass) {
    if (drive.FlushBuffers())
        return;
    const sys::DWORD code = sys::GetLastError();
    job.sectorErrors.fetch_add(1);
    WriteLog(&job, FlushErrorRecord(pass, code));
}

void Run::EndPass() {
    if (job.failed)
        return;  // the run ends where the drive stopped responding
    EndPassRecord(true);
    // Before the read-back: what is read must come from the medium, not from a cache.
    if (Writes(job.pass))
        FlushPass(job.pass);
    if (verifier && !verifier->AfterPass(*this, job.pass))
        return;
    job.sector = 0;
    job.pass += 1;
    if (job.pass >= job.passCount) {
        job.stop.store(1);
    } else {
        LogNextPass(job, job.pass);
        BeginPassRecord();
    }
}

void Run::BeginPassRecord() {
    PassRecord record;
    record.pass = job.pass;
    record.started = PassRecord::TimePoint::clock::now();
    record.errors = job.sectorErrors.load();  // until the end: the count at the start
    job.passRecords.push_back(record);
}

void Run::EndPassRecord(bool completed) {
    for (auto it = job.passRecords.rbegin(); it != job.passRecords.rend(); ++it) {
        if (it->verification || it->pass != job.pass || it->ended != PassRecord::TimePoint{})
            continue;
        it->ended = PassRecord::TimePoint::clock::now();
        it->errors = job.sectorErrors.load() - it->errors;
        it->completed = completed;
        it->sectorsDone = completed && sectors > 0 ? static_cast<std::uint64_t>(sectors)
                                                   : static_cast<std::uint64_t>(job.sector);
        return;
    }
}

}  // namespace erase_run
