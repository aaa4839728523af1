#include "cli/confirmation.h"

#include <cstdio>

#include "cli/disk_listing.h"
#include "sys/utf.h"

namespace zelwipe {

namespace {

// True when the operator typed "yes" after being shown the disk.
bool AskYes(const DiskEntry& disk, bool image, const std::string& method, Console& console) {
    std::FILE* err = console.err;
    std::fprintf(err, "zelwipe will overwrite every sector of this %s:\n  %s\n%s",
                 image ? "image file" : "disk", sys::Utf8FromUtf16(disk.path).c_str(),
                 FormatDiskDetails(disk).c_str());
    std::fprintf(err, "with %s.\nType yes to erase it: ", method.c_str());
    std::fflush(err);
    char answer[64] = {};
    if (!std::fgets(answer, sizeof answer, console.in))
        return false;
    std::string reply = answer;
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
        reply.pop_back();
    return reply == "yes";
}

}  // namespace

Refused Confirm(Drive& drive, const Target& target, const std::string& method, bool yes,
                Console& console) {
    if (yes)
        return std::nullopt;
    if (!console.inIsTerminal)
        return Refusal{"standard input is no terminal to confirm on; give --yes to erase " +
                       target.shown + " without confirmation"};
    if (!AskYes(DescribeDrive(drive, false), target.image != nullptr, method, console))
        return Refusal{"not confirmed; nothing was written to " + target.shown};
    return std::nullopt;
}

}  // namespace zelwipe
