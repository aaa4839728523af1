// `zelwipe erase`: the erasure of one disk or image, as the main window's Start runs it.
#pragma once

#include "cli/zelwipe.h"
#include "cli/zelwipe_options.h"

namespace zelwipe {

/// Checks the target, asks for confirmation, runs the erase worker with the chosen scheme,
/// shows its progress and summary; the exit code (kExit*).
int EraseCommand(const EraseOptions& options, Environment& environment);

}  // namespace zelwipe
