// The runs of an erasure of several disks, all at once: one worker per disk, progress on the
// multi-line display, stop signals for every run, and each run's end handled as it comes.
#pragma once

#include <functional>
#include <vector>

#include "cli/disk_run.h"
#include "cli/multi_progress.h"

namespace zelwipe {

/// Starts a worker for each run (prepared: job, scheme and log path set, the disk held) at
/// once, each reaching the machine through its run's platform, and waits until every worker
/// has returned. runs[i] is disk i of `display`. A run whose worker cannot be started is left
/// as it was (not started, its drive still held). SIGINT and SIGTERM set every job's stop
/// flag, as the abort button does. As each run ends (its log closed and its hold released
/// by its worker), `ended(i)` is called on this thread for runs[i]; the other runs go on
/// meanwhile.
void RunShelf(const std::vector<DiskRun*>& runs, MultiProgress& display,
              const std::function<void(std::size_t)>& ended);

}  // namespace zelwipe
