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
    if (run.completed && s.VerificationFailed())
        std::fprintf(out, "Erased %s: all %u passes completed, but verification failed.\n",
                     s.shown.c_str(), s.passCount);
    else if (run.completed)
        std::fprintf(out, "Erased %s: all %u passes completed.\n", s.shown.c_str(), s.passCount);
    else if (run.failed)
        std::fprintf(out,
                     "Erasure of %s failed at sector %llu of pass %u: the drive stopped "
                     "responding (system error %u).\n",
                     s.shown.c_str(), static_cast<unsigned long long>(run.failedSector),
                     run.pass + 1, run.failedCode);
    else
        std::fprintf(out, "Erasure of %s aborted at sector %llu of pass %u.\n", s.shown.c_str(),
                     static_cast<unsigned long long>(run.sector), run.pass + 1);
    std::fprintf(out, "  scheme   %s\n", s.scheme.c_str());
    if (!s.generator.empty())
        std::fprintf(out, "  random   %s (the fast generator)\n", s.generator.c_str());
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
    if (s.verify != VerifyMode::none) {
        const VerificationCounts& v = s.verification;
        if (!s.verifyFailure.empty())
            std::fprintf(out, "  verify   failed: %s\n", s.verifyFailure.c_str());
        else
            std::fprintf(
                out,
                "  verify   %s: %s sectors checked, %llu mismatched, %llu unreadable%s "
                "in %.2f s (%.1f MB/s)\n",
                s.VerificationFailed() ? "verification failed" : "passed",
                sys::Utf8FromUtf16(GroupedDecimal(static_cast<std::int64_t>(v.sectorsChecked)))
                    .c_str(),
                static_cast<unsigned long long>(v.mismatches),
                static_cast<unsigned long long>(v.readErrors), v.stopped ? " (stopped early)" : "",
                s.verifySeconds,
                s.verifySeconds > 0 ? static_cast<double>(v.sectorsChecked) * s.sectorSize /
                                          s.verifySeconds / kBytesPerMegabyte
                                    : 0.0);
    }
    if (s.report.written) {
        std::fprintf(out, "  report   %s\n", s.report.json.c_str());
        if (!s.report.pdf.empty())
            std::fprintf(out, "  certificate %s\n", s.report.pdf.c_str());
        if (!s.report.fingerprint.empty())
            std::fprintf(out, "  signed   %s\n", s.report.fingerprint.c_str());
    }
    std::fflush(out);
    if (s.reportWanted && !s.report.written)
        std::fprintf(console.err, "zelwipe: the report could not be written: %s\n",
                     s.report.error.c_str());
    if (s.flushError)
        std::fprintf(console.err,
                     "zelwipe: %s: the image's data could not be written back to its device "
                     "(system error %lu)\n",
                     s.shown.c_str(), static_cast<unsigned long>(s.flushError));
}

int ExitCodeOf(const EraseSummary& s) {
    if (s.outcome.failed)
        return kExitFailed;
    if (!s.outcome.completed)
        return kExitAborted;
    if (s.VerificationFailed())
        return kExitVerificationFailed;
    if (s.errors > 0 || s.flushError)
        return kExitSectorErrors;
    // The erasure itself ran as the program's does without a log; scripts still learn that
    // there is no record of it.
    if (!s.outcome.logOpened || !s.outcome.logWritten || (s.reportWanted && !s.report.written))
        return kExitRecordFailed;
    return kExitCompleted;
}

}  // namespace zelwipe
