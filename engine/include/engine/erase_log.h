// The erase log: where it lies, the one function that appends to it, and the
// closing records that the main window writes at the end of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/wipe_scheme.h"
#include "sys/types.h"

struct EraseJob;

/// Caption of the message boxes of the erase engine.
inline constexpr char16_t kEraseMessageCaption[] = u"ZEL Quillane";

/// The closing record of a run that completed all its passes.
inline constexpr std::string_view kDeletionFinishedRecord = "Deletion finished\r\n";

/// The erase log's path for a Windows directory: "X:\ZelWipe.txt" with X the directory's first
/// character, or "/ZelWipe.txt" when the directory is a POSIX path (starts with '/'). A null
/// or empty directory leaves the default "C:\ZelWipe.txt".
std::u16string LogPathFor(const sys::WCHAR* windowsDirectory);

/// The erase log's path on this machine, from sys::GetWindowsDirectoryW (a 260-character
/// buffer); "C:\ZelWipe.txt" when the Windows directory cannot be obtained.
std::u16string GetLogPath();

/// Appends length bytes of 8-bit text to the job's log in one write when logEnabled is 1;
/// does nothing otherwise. A failed write shows "Could not write to <path>. Erasure will
/// continue without logging." and turns logging off for the rest of the run; it never throws.
void WriteLog(EraseJob* job, const char* text, std::size_t length);
/// WriteLog for a text whose length the view knows.
void WriteLog(EraseJob* job, std::string_view text);

/// "Erasure aborted at Secctor <sector>, Pass <pass + 1>\r\n", sector as an unsigned decimal.
std::string AbortRecord(SectorNumber sector, std::uint32_t pass);

/// "Erasure failed at Secctor <sector>, Pass <pass + 1>: the drive stopped responding\r\n":
/// the closing record of a run that ended because the drive stopped responding.
std::string FailureRecord(SectorNumber sector, std::uint32_t pass);

/// "Flush error\tPass <pass + 1>\t(<code>)\r\n": what the drive still held of a pass could
/// not be written to its medium.
std::string FlushErrorRecord(std::uint32_t pass, sys::DWORD code);

/// The closing record of a run: kDeletionFinishedRecord when completed, the failure record
/// (job.failedSector, job.pass) when the run failed, else the abort record with the job's
/// sector and pass.
std::string ClosingRecord(const EraseJob& job, bool completed);

/// Writes the closing record through WriteLog, closes the log (ignoring a failing close: the
/// bytes are written already) and clears logEnabled. What the receiver of WM_ERASE_DONE does
/// with the log.
void FinishLog(EraseJob* job, bool completed);
