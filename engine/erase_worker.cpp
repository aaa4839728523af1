// The erase worker's sector loop.
#include "erase_worker.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "drive.h"
#include "erase_job.h"
#include "erase_log.h"
#include "sys/error.h"
#include "sys/ui.h"

namespace {

constexpr unsigned kVisitsPerProgress = 256;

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

std::u16string DevicePathOf(Drive& drive) {
    unsigned long length = 0;
    drive.GetDevicePath(nullptr, 0, &length);
    if (length == 0)
        return {};
    std::u16string path(length, u'\0');
    if (!drive.GetDevicePath(path.data(), static_cast<sys::DWORD>(length), &length))
        return {};
    path.resize(std::char_traits<char16_t>::length(path.c_str()));
    return path;
}

void OpenLog(EraseJob& job) {
    const std::u16string path = GetLogPath();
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
    const std::string record = "Erasing " + Narrow(DevicePathOf(*job.drive)) + "\r\n\r\n";
    WriteLog(&job, record);
}

// Records are formatted only when they are written, into a buffer on the stack.
void LogSectorError(EraseJob& job, const char* what, SectorNumber sector, sys::DWORD code) {
    char record[96];
    const int length =
        std::snprintf(record, sizeof record, "%s\tSector %" PRIu64 "\t(%" PRIu32 ")\r\n", what,
                      static_cast<std::uint64_t>(sector), code);
    WriteLog(&job, record, static_cast<std::size_t>(length));
}

void LogVerificationError(EraseJob& job, SectorNumber sector) {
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

}  // namespace

unsigned EraseWorker(void* argument) {
    EraseJob& job = *static_cast<EraseJob*>(argument);
    Drive& drive = *job.drive;
    WipeScheme& scheme = *job.scheme;
    const sys::LPARAM jobParam = reinterpret_cast<sys::LPARAM>(&job);

    const std::int64_t sectors = drive.GetSectors().QuadPart;
    const std::uint32_t sectorSize = drive.GetBytesPerSector();
    // One buffer for the whole run; never empty, so the scheme always gets a valid address.
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[sectorSize ? sectorSize : 1]());
    unsigned visits = 0;

    OpenLog(job);
    WriteLog(&job, kTitleRecord, sizeof kTitleRecord - 1);
    WriteDeviceRecord(job);
    WriteLog(&job, kFirstPassRecord, sizeof kFirstPassRecord - 1);

    while (job.stop.load() == 0) {
        if (scheme.IsWritePass(job.pass)) {
            scheme.Fill(job.pass, job.sector, buffer.get(), sectorSize);
            if (!drive.WriteSector(job.sector, buffer.get()))
                LogSectorError(job, "Write error", job.sector, sys::GetLastError());
            job.sector += 1;
        } else {
            if (!drive.ReadSector(job.sector, buffer.get()))
                LogSectorError(job, "Read error", job.sector, sys::GetLastError());
            else if (!scheme.Verify(job.pass, job.sector, buffer.get(), sectorSize))
                LogVerificationError(job, job.sector);
            job.sector += scheme.GetReadStep(job.pass);
        }

        // After the sector's I/O, so that a drive reporting no sectors still has sector 0
        // visited once per pass. A negative count ends each pass after its first sector too.
        if (sectors <= 0 || job.sector >= static_cast<std::uint64_t>(sectors)) {
            job.sector = 0;
            job.pass += 1;
            // ">=" rather than "==": a job started with no passes still ends.
            if (job.pass >= job.passCount)
                job.stop.store(1);
            else
                LogNextPass(job, job.pass);
        }

        // The counter runs on across passes.
        if (++visits == kVisitsPerProgress) {
            sys::SendMessageW(job.window, WM_ERASE_PROGRESS, 0, jobParam);
            visits = 0;
        }
    }

    const bool completed = job.pass == job.passCount;
    sys::LRESULT ignored = 0;
    if (!sys::DeliverMessage(job.window, WM_ERASE_DONE, completed ? 1 : 0, jobParam, &ignored)) {
        // The window has gone (the program is closing): nobody else will finish the log, so the
        // worker does, and the log still tells how the run ended.
        FinishLog(&job, completed);
    }
    return 0;
}
