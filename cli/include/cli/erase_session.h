// The run of a prepared erase job from the command line: the erase worker on a thread of its
// own, its reports on the progress display, stop signals as the abort button, and what the run
// left behind.
#pragma once

#include <cstdint>
#include <string>

#include "cli/progress_display.h"

struct EraseJob;

namespace zelwipe {

/// How a run ended.
struct RunOutcome {
    bool started = false;    // a worker ran the job; nothing else below holds otherwise
    bool completed = false;  // all passes completed
    bool failed = false;     // the drive stopped responding (EraseJob::failed)
    std::uint64_t failedSector = 0;
    std::uint32_t failedCode = 0;
    std::uint32_t pass = 0;  // where the job stood when the worker reported its end
    std::uint64_t sector = 0;
    std::u16string logPath;   // where the log was written
    bool logOpened = false;   // the log could be created
    bool logWritten = false;  // and every record reached it
    ProgressDisplay::Clock::time_point end;
};

/// Runs `job` (prepared for its run; its window is set here) on a worker thread and waits
/// until the worker has returned. Progress goes to `display`: every report at once with
/// `linesFromReports` (the lines mode, whose marks must not fall between two looks), else
/// redrawn a few times a second. SIGINT, SIGTERM, SIGHUP (the terminal closed) and SIGPIPE
/// (standard output or error lost its reader) set the stop flag, as the abort button does; a
/// failing write to standard output or error never ends the run; the worker's message boxes become
/// lines of the display. When the worker reports its end, the closing record is written, the log
/// closed and the drive's exclusive hold released. Not started (no thread): the job is left as it
/// was, its drive still held.
RunOutcome RunErasure(EraseJob& job, ProgressDisplay& display, bool linesFromReports,
                      ProgressDisplay::Clock::time_point start);

}  // namespace zelwipe
