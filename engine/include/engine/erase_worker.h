// The erase worker: the thread procedure that runs every pass of a job over every
// sector of its drive.
#pragma once

/// Runs the erasure described by the EraseJob at job: creates the log (at job.logPath, or
/// GetLogPath() when that is empty), visits every sector of every pass, sends
/// WM_ERASE_PROGRESS every job.progressInterval visits (0 counts as 1) and WM_ERASE_DONE once
/// at the end (wParam 1 when all passes completed). Errors of the disk or the log never end
/// the run; every error record is counted in job.sectorErrors, which starts at 0.
///
/// With job.transferSectors above 1, sectors move in runs of up to that many per transfer;
/// the disk content, the log and the job at every message are what one sector per transfer
/// gives. While a transfer is written, the next ones may be filled by the scheme on a second
/// thread of the worker: the window's handlers must not call the scheme during the run.
///
/// When the job's window is gone by the end, the worker writes the closing record and closes
/// the log itself. Returns 0.
unsigned EraseWorker(void* job);
