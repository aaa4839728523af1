// The erase worker: the thread procedure that runs every pass of a job over every
// sector of its drive.
#pragma once

/// Runs the erasure described by the EraseJob at job: creates the log, visits every sector of
/// every pass, sends WM_ERASE_PROGRESS every 256 visits and WM_ERASE_DONE once at the end
/// (wParam 1 when all passes completed). Errors of the disk or the log never end the run.
/// When the job's window is gone by the end, the worker writes the closing record and closes
/// the log itself. Returns 0.
unsigned EraseWorker(void* job);
