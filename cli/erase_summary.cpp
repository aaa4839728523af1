#include "cli/erase_summary.h"

#include <cstdio>

#include "cli/progress_display.h"
#include "disklib/digit_grouping.h"
#include "sys/utf.h"

namespace zelwipe {

namespace {

std::string DurationText(double seconds) {
    if (seconds < 60) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f s", seconds);
        return text;
    }
    return ClockText(seconds);
}

}  // namespace

void PrintSummary(const EraseSummary& s, Console& console) {
    const RunOutcome& run = s.outcome;
    const std::uint64_t visited =
        static_cast<std::uint64_t>(run.pass) * static_cast<std::uint64_t>(s.sectors) +
        (run.completed ? 0 : run.sector);
    const double bytes = static_cast<double>(visited) * s.sectorSize;

    std::FILE* out = console.out;
    if (run.completed)
        std::fprintf(out, "Erased %s: all %u passes completed.\n", s.shown.c_str(), s.passCount);
    else
        std::fprintf(out, "Erasure of %s aborted at sector %llu of pass %u.\n", s.shown.c_str(),
                     static_cast<unsigned long long>(run.sector), run.pass + 1);
    std::fprintf(out, "  scheme   %s\n", s.scheme.c_str());
    std::fprintf(out, "  sectors  %s of %u bytes\n",
                 sys::Utf8FromUtf16(GroupedDecimal(s.sectors)).c_str(), s.sectorSize);
    std::fprintf(out, "  passes   %u of %u\n", run.pass, s.passCount);
    std::fprintf(out, "  errors   %llu\n", static_cast<unsigned long long>(s.errors));
    std::fprintf(out, "  time     %s\n", DurationText(s.seconds).c_str());
    std::fprintf(out, "  speed    %.1f MB/s\n",
                 s.seconds > 0 ? bytes / s.seconds / kBytesPerMegabyte : 0.0);
    std::fprintf(out, "  log      %s%s\n", sys::Utf8FromUtf16(run.logPath).c_str(),
                 !run.logOpened   ? " (could not be created)"
                 : run.logWritten ? ""
                                  : " (incomplete: a write failed)");
    std::fflush(out);
    if (s.flushError)
        std::fprintf(console.err,
                     "zelwipe: %s: the image's data could not be written back to its device "
                     "(system error %lu)\n",
                     s.shown.c_str(), static_cast<unsigned long>(s.flushError));
}

int ExitCodeOf(const EraseSummary& s) {
    if (!s.outcome.completed)
        return kExitAborted;
    return s.errors > 0 || s.flushError ? kExitSectorErrors : kExitCompleted;
}

}  // namespace zelwipe
