// `zelwipe erase` of several disks at once: several TARGETs, or --all.
#pragma once

#include <string>

#include "cli/zelwipe.h"
#include "cli/zelwipe_options.h"

namespace zelwipe {

/// Whether an erasure takes the way of several disks: more than one TARGET, --all, or JSON
/// progress (whose stream is the same for one disk as for many).
bool IsShelfErasure(const EraseOptions& options);

/// Erases every named disk (or, with --all, every disk that may be erased) at once, one worker
/// per disk, each with its own hold, log and report; a disk that is refused or fails stops
/// none of the others. One confirmation names every disk. The exit code of the set.
int ShelfCommand(const EraseOptions& options, Environment& environment);

/// The name a disk's own log takes: "ZelWipe-<device>.txt" with the device's last path
/// component, characters other than letters, digits, '.', '-' and '_' as '_'.
std::string LogNameFor(const std::string& device);

}  // namespace zelwipe
