#include "cli/zelwipe.h"

#include "cli/disk_listing.h"
#include "cli/erase_command.h"
#include "cli/erase_report.h"
#include "cli/sanitize_command.h"
#include "cli/zelwipe_options.h"
#include "sys/forwarding_platform.h"

namespace zelwipe {

namespace {

int ListCommand(bool json, Environment& environment) {
    // Listing only looks: every disk is opened for reading only.
    sys::ReadOnlyDevicesPlatform readOnly(MachineOf(environment));
    sys::ScopedPlatform guard(readOnly);
    std::vector<DiskEntry> disks;
    sys::DWORD error = 0;
    if (!ListDisks(&disks, &error)) {
        std::fprintf(environment.console.err, "zelwipe: the disks cannot be listed (error %lu)\n",
                     static_cast<unsigned long>(error));
        return kExitRefused;
    }
    const std::string text = json ? FormatDisksJson(disks) : FormatDisksText(disks);
    std::fputs(text.c_str(), environment.console.out);
    std::fflush(environment.console.out);
    return kExitCompleted;
}

}  // namespace

int Run(const std::vector<std::string>& args, Environment& environment) {
    CommandLine line;
    std::string error;
    if (!ParseCommandLine(args, &line, &error)) {
        std::fprintf(environment.console.err, "zelwipe: %s\nTry 'zelwipe --help'.\n",
                     error.c_str());
        return kExitRefused;
    }
    switch (line.command) {
        case Command::Help:
            std::fputs(line.help.c_str(), environment.console.out);
            return kExitCompleted;
        case Command::List:
            return ListCommand(line.json, environment);
        case Command::Erase:
            return EraseCommand(line.erase, environment);
        case Command::VerifyReport:
            return VerifyReportCommand(line.verifyReport, environment.console);
        case Command::Sanitize:
            return SanitizeCommand(line.sanitize, environment);
    }
    return kExitRefused;
}

}  // namespace zelwipe
