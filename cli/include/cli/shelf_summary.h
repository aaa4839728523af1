// What zelwipe tells at the end of an erasure of several disks: one table row per disk, and
// the exit code of the set.
#pragma once

#include <vector>

#include "cli/disk_run.h"
#include "cli/zelwipe.h"

namespace zelwipe {

/// How grave a disk's exit code is, for the exit code of a set: higher is graver. Graver
/// first: failed (the disk stopped answering), refused, aborted, verification failed, sector
/// errors, log or report not written, completed. A code not known here is graver than all.
int Severity(int exitCode);

/// The exit code of a set of disks: kExitCompleted only when every disk completed cleanly
/// (and there is at least one), else the gravest of their codes.
int SetExitCode(const std::vector<int>& exitCodes);

/// The table on the console's output stream: disk, model, serial, scheme, result, errors,
/// time and rate of every disk in order, then the reasons of refusals, the logs and the
/// reports.
void PrintShelfSummary(const std::vector<const DiskRun*>& runs, Console& console);

}  // namespace zelwipe
