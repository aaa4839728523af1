// Why a command does nothing, and how that is told.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "cli/zelwipe.h"

namespace zelwipe {

struct Refusal {
    std::string text;    // the line after "zelwipe: "
    bool usage = false;  // a fault of the command line: "Try 'zelwipe --help'." follows
};

/// Empty when the step may go on; otherwise why not.
using Refused = std::optional<Refusal>;

/// Prints the refusal on the console's error stream; kExitRefused.
inline int Refuse(Console& console, const Refusal& refusal) {
    std::fprintf(console.err, "zelwipe: %s\n%s", refusal.text.c_str(),
                 refusal.usage ? "Try 'zelwipe --help'.\n" : "");
    return kExitRefused;
}

}  // namespace zelwipe
