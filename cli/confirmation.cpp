#include "cli/confirmation.h"

#include <cstdio>

#include "cli/disk_listing.h"
#include "sys/utf.h"

namespace zelwipe {

namespace {

// True when the operator typed "yes" after being shown the disk.
bool AskYes(const DiskEntry& disk, bool image, const std::string& method,
            const std::vector<std::string>& warnings, Console& console) {
    std::FILE* err = console.err;
    std::fprintf(err, "zelwipe will overwrite every sector of this %s:\n  %s\n%s",
                 image ? "image file" : "disk", sys::Utf8FromUtf16(disk.path).c_str(),
                 FormatDiskDetails(disk).c_str());
    std::fprintf(err, "with %s.\n", method.c_str());
    for (const std::string& warning : warnings)
        std::fprintf(err, "Warning: %s.\n", warning.c_str());
    std::fprintf(err, "Type yes to erase it: ");
    std::fflush(err);
    return Answered(console, "yes");
}

}  // namespace

bool Answered(Console& console, const std::string& word) {
    char answer[64] = {};
    if (!std::fgets(answer, sizeof answer, console.in))
        return false;
    std::string reply = answer;
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
        reply.pop_back();
    return reply == word;
}

Refused Confirm(Drive& drive, const Target& target, const std::string& method, bool yes,
                Console& console, const std::vector<std::string>& warnings) {
    if (yes) {
        for (const std::string& warning : warnings)
            std::fprintf(console.err, "zelwipe: warning: %s: %s\n", target.shown.c_str(),
                         warning.c_str());
        return std::nullopt;
    }
    if (!console.inIsTerminal)
        return Refusal{"standard input is no terminal to confirm on; give --yes to erase " +
                       target.shown + " without confirmation"};
    if (!AskYes(DescribeTarget(drive), target.image != nullptr, method, warnings, console))
        return Refusal{"not confirmed; nothing was written to " + target.shown};
    return std::nullopt;
}

}  // namespace zelwipe
