// The erase log: path, appending, closing records.
#include "engine/erase_log.h"

#include <cinttypes>
#include <cstdio>

#include "engine/erase_job.h"
#include "sys/fileapi.h"
#include "sys/ui.h"

namespace {

constexpr char16_t kDefaultLogPath[] = u"C:\\ZelWipe.txt";
constexpr char16_t kPosixLogPath[] = u"/ZelWipe.txt";

}  // namespace

std::u16string LogPathFor(const sys::WCHAR* windowsDirectory) {
    std::u16string path = kDefaultLogPath;
    if (!windowsDirectory || windowsDirectory[0] == 0)
        return path;
    // Linux has no drive letters: the root of the file system holding the Windows directory
    // ("/" on the host) is the root itself.
    if (windowsDirectory[0] == u'/')
        return kPosixLogPath;
    path[0] = windowsDirectory[0];
    return path;
}

std::u16string GetLogPath() {
    sys::WCHAR directory[sys::MAX_PATH] = {};
    const sys::UINT length = sys::GetWindowsDirectoryW(directory, sys::MAX_PATH);
    // 0 is a failure and a length that does not fit means nothing was written.
    if (length == 0 || length >= sys::MAX_PATH)
        return kDefaultLogPath;
    return LogPathFor(directory);
}

void WriteLog(EraseJob* job, const char* text, std::size_t length) {
    if (job->logEnabled != 1)
        return;
    try {
        job->logFile.Write(text, static_cast<sys::UINT>(length));
    } catch (const sys::CFileException& e) {
        const std::u16string message =
            u"Could not write to " + e.m_strFileName + u". Erasure will continue without logging.";
        // Off before the box: the box may take a while, and nothing else may try the log.
        job->logEnabled = 0;
        sys::MessageBoxW(nullptr, message.c_str(), kEraseMessageCaption,
                         sys::MB_OK | sys::MB_ICONEXCLAMATION);
    }
}

void WriteLog(EraseJob* job, std::string_view text) {
    WriteLog(job, text.data(), text.size());
}

std::string AbortRecord(SectorNumber sector, std::uint32_t pass) {
    char record[80];
    const int length = std::snprintf(
        record, sizeof record, "Erasure aborted at Secctor %" PRIu64 ", Pass %" PRIu32 "\r\n",
        static_cast<std::uint64_t>(sector), static_cast<std::uint32_t>(pass + 1));
    return std::string(record, static_cast<std::size_t>(length));
}

std::string FailureRecord(SectorNumber sector, std::uint32_t pass) {
    char record[120];
    const int length = std::snprintf(
        record, sizeof record,
        "Erasure failed at Secctor %" PRIu64 ", Pass %" PRIu32 ": the drive stopped responding\r\n",
        static_cast<std::uint64_t>(sector), static_cast<std::uint32_t>(pass + 1));
    return std::string(record, static_cast<std::size_t>(length));
}

std::string FlushErrorRecord(std::uint32_t pass, sys::DWORD code) {
    char record[64];
    const int length =
        std::snprintf(record, sizeof record, "Flush error\tPass %" PRIu32 "\t(%" PRIu32 ")\r\n",
                      static_cast<std::uint32_t>(pass + 1), static_cast<std::uint32_t>(code));
    return std::string(record, static_cast<std::size_t>(length));
}

std::string ClosingRecord(const EraseJob& job, bool completed) {
    if (completed)
        return std::string(kDeletionFinishedRecord);
    return job.failed ? FailureRecord(job.failedSector, job.pass)
                      : AbortRecord(job.sector, job.pass);
}

void FinishLog(EraseJob* job, bool completed) {
    WriteLog(job, ClosingRecord(*job, completed));
    try {
        job->logFile.Close();
    } catch (const sys::CFileException&) {
        // Every record went out in its own write; a failing close loses nothing.
    }
    job->logEnabled = 0;  // the log of this run is over
}
