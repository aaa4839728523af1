#include "cli/shelf_summary.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/progress_display.h"
#include "sys/utf.h"

namespace zelwipe {

int Severity(int exitCode) {
    // Graver last.
    static constexpr int kOrder[] = {kExitCompleted, kExitSectorErrors, kExitAborted, kExitRefused};
    for (std::size_t i = 0; i < std::size(kOrder); ++i)
        if (kOrder[i] == exitCode)
            return static_cast<int>(i);
    return static_cast<int>(std::size(kOrder));
}

int SetExitCode(const std::vector<int>& exitCodes) {
    if (exitCodes.empty())
        return kExitRefused;
    int worst = exitCodes.front();
    for (int code : exitCodes)
        if (Severity(code) > Severity(worst))
            worst = code;
    return worst;
}

std::string ResultWords(int exitCode) {
    switch (exitCode) {
        case kExitCompleted:
            return "completed";
        case kExitSectorErrors:
            return "completed with errors";
        case kExitRefused:
            return "refused";
        case kExitAborted:
            return "aborted";
        case kExitVerificationFailed:
            return "verification failed";
        case kExitFailed:
            return "failed";
        case kExitRecordFailed:
            return "completed, not recorded";
    }
    return "exit code " + std::to_string(exitCode);
}

namespace {

std::string OrDash(const std::string& text) {
    return text.empty() ? "-" : text;
}

// Width of a text on a terminal, counting characters rather than UTF-8 bytes.
std::size_t Columns(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

std::string Padded(const std::string& text, std::size_t width, bool right = false) {
    const std::size_t have = Columns(text);
    const std::string pad(width > have ? width - have : 0, ' ');
    return right ? pad + text : text + pad;
}

}  // namespace

void PrintShelfSummary(const std::vector<const DiskRun*>& runs, Console& console) {
    struct Row {
        std::string cells[8];
    };
    static const char* const kHeads[8] = {"DISK",   "MODEL",  "SERIAL", "SCHEME",
                                          "RESULT", "ERRORS", "TIME",   "RATE"};
    static constexpr bool kRight[8] = {false, false, false, false, false, true, true, true};
    std::vector<Row> rows;
    std::size_t erased = 0;
    for (const DiskRun* run : runs) {
        Row row;
        row.cells[0] = run->target.shown.empty() ? run->name : run->target.shown;
        row.cells[1] = OrDash(sys::Utf8FromUtf16(run->identity.model));
        row.cells[2] = OrDash(sys::Utf8FromUtf16(run->identity.serial));
        row.cells[3] = OrDash(run->schemeName);
        row.cells[4] = run->result;
        if (run->started) {
            const EraseSummary& s = run->summary;
            const RunOutcome& o = s.outcome;
            const std::uint64_t visited =
                static_cast<std::uint64_t>(o.pass) * static_cast<std::uint64_t>(s.sectors) +
                (o.completed ? 0 : o.sector);
            const double bytes = static_cast<double>(visited) * s.sectorSize;
            char rate[32];
            std::snprintf(rate, sizeof rate, "%.1f MB/s",
                          s.seconds > 0 ? bytes / s.seconds / kBytesPerMegabyte : 0.0);
            row.cells[5] = std::to_string(s.errors);
            row.cells[6] = ClockText(s.seconds);
            row.cells[7] = rate;
            erased += o.completed;
        } else {
            row.cells[5] = row.cells[6] = row.cells[7] = "-";
        }
        rows.push_back(row);
    }
    std::size_t widths[8];
    for (int c = 0; c < 8; ++c) {
        widths[c] = Columns(kHeads[c]);
        for (const Row& row : rows)
            widths[c] = std::max(widths[c], Columns(row.cells[c]));
    }
    std::string out = "Erased " + std::to_string(erased) + " of " + std::to_string(runs.size()) +
                      (runs.size() == 1 ? " disk" : " disks") + ".\n";
    const auto line = [&](const std::string* cells) {
        std::string text;
        for (int c = 0; c < 8; ++c)
            text += (c ? "  " : "") + Padded(cells[c], widths[c], kRight[c]);
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out += text + "\n";
    };
    const std::string heads[8] = {kHeads[0], kHeads[1], kHeads[2], kHeads[3],
                                  kHeads[4], kHeads[5], kHeads[6], kHeads[7]};
    line(heads);
    for (const Row& row : rows)
        line(row.cells);

    std::string notes;
    for (const DiskRun* run : runs) {
        const std::string& disk = run->target.shown.empty() ? run->name : run->target.shown;
        if (run->refusal)
            notes += "  " + run->refusal->text + "\n";
        if (run->started) {
            const RunOutcome& o = run->summary.outcome;
            notes += "  " + disk + ": log " + sys::Utf8FromUtf16(o.logPath) +
                     (!o.logOpened   ? " (could not be created)"
                      : o.logWritten ? ""
                                     : " (incomplete: a write failed)") +
                     "\n";
            if (!run->reportPath.empty())
                notes += "  " + disk + ": report " + run->reportPath + "\n";
            else if (!run->reportError.empty())
                notes += "  " + disk + ": no report: " + run->reportError + "\n";
            if (o.failed)
                notes += "  " + disk + ": failed at sector " + std::to_string(o.failedSector) +
                         " of pass " + std::to_string(o.pass + 1) +
                         ": the drive stopped responding (system error " +
                         std::to_string(o.failedCode) + ")\n";
            else if (!o.completed)
                notes += "  " + disk + ": aborted at sector " + std::to_string(o.sector) +
                         " of pass " + std::to_string(o.pass + 1) + "\n";
        }
    }
    out += notes;
    std::fputs(out.c_str(), console.out);
    std::fflush(console.out);
}

}  // namespace zelwipe
