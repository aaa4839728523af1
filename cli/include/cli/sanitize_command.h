// `zelwipe sanitize`: the drive's firmware erases the disk (ATA, SCSI or NVMe sanitize, NVMe
// format, or ATA SECURITY ERASE UNIT), followed to its end, read back by samples and recorded
// in a report.
#pragma once

#include "cli/zelwipe.h"
#include "cli/zelwipe_options.h"

namespace zelwipe {

/// Runs the sanitize of `o`; the exit code: 0 the drive completed it and the samples show the
/// old content gone, 2 refused, 3 the following was stopped (the drive carries on), 4 the
/// samples disagree, 5 the sanitize failed, 6 the report could not be written.
int SanitizeCommand(const SanitizeOptions& o, Environment& environment);

}  // namespace zelwipe
