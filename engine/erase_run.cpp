// The records of the erase worker's sector loop.
#include "erase_run.h"

#include <cinttypes>
#include <cstddef>
#include <cstdio>

#include "engine/erase_log.h"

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

}  // namespace erase_run
