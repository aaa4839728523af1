// The operator's go-ahead before a disk is written to.
#pragma once

#include <string>
#include <vector>

#include "cli/erase_target.h"
#include "cli/zelwipe.h"

class Drive;

namespace zelwipe {

/// With `yes`, nothing to ask. Otherwise shows the disk (or image file) and `method` ("with
/// <method>.") on the console's error stream and asks for "yes" on its input. Refused: the
/// input is no terminal, or the answer is anything but "yes". `warnings` (what the erasure
/// cannot reach) are shown before the question, and on their own with `yes`.
/// Reads one line of the console's input: true when it is exactly `word` (the line break
/// aside), false for anything else or none.
bool Answered(Console& console, const std::string& word);

Refused Confirm(Drive& drive, const Target& target, const std::string& method, bool yes,
                Console& console, const std::vector<std::string>& warnings = {});

}  // namespace zelwipe
