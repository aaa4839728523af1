// What zelwipe tells at the end of an erasure, and the exit code that goes with it.
#pragma once

#include <cstdint>
#include <string>

#include "cli/erase_report.h"
#include "cli/erase_session.h"
#include "cli/zelwipe.h"
#include "sys/types.h"

namespace zelwipe {

struct EraseSummary {
    std::string shown;      // the target as the messages show it
    std::string scheme;     // the scheme's list text
    std::string generator;  // the fast generator's name when random passes took it; else empty
    std::int64_t sectors = 0;
    std::uint32_t sectorSize = 0;
    std::uint32_t passCount = 0;
    std::uint64_t errors = 0;   // error records of the run
    sys::DWORD flushError = 0;  // an image's data that could not be written back; 0: none
    double seconds = 0;         // from the start to the end of the run
    RunOutcome outcome;
    VerifyMode verify = VerifyMode::none;
    VerificationCounts verification;
    std::string verifyFailure;  // why the read-back could not be done
    double verifySeconds = 0;   // spent reading back
    bool reportWanted = false;
    WrittenReport report;

    /// The read-back was asked for and found (or could not rule out) a sector other than
    /// written.
    bool VerificationFailed() const {
        return verify != VerifyMode::none && (verification.mismatches || verification.readErrors ||
                                              verification.stopped || !verifyFailure.empty());
    }
};

/// The summary on the console's output stream (how the run ended, scheme, sectors, passes,
/// errors, time, speed, log), and a failed write-back of an image on its error stream.
void PrintSummary(const EraseSummary& summary, Console& console);

/// kExitAborted, kExitVerificationFailed, kExitSectorErrors (completed with sector errors or a
/// failed write-back), kExitRecordFailed (the report could not be written) or kExitCompleted,
/// the first that applies.
int ExitCodeOf(const EraseSummary& summary);

}  // namespace zelwipe
