// The firmware's own erase: ATA SANITIZE, SCSI SANITIZE, NVMe Sanitize and Format NVM, and
// as a last resort ATA SECURITY ERASE UNIT; with the checks that come first, the status
// polling while the disk works, and the following of a sanitize that is already running.
//
// A sanitize cannot be stopped once the disk has accepted it: the disk finishes it even
// across a power cycle. Giving up the waiting (SanitizeClock::Wait returning false) only
// stops watching.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disklib/disklib_export.h"
#include "disklib/drive_capabilities.h"

class Drive;

namespace zel_disklib {

enum class SanitizeAction {
    Crypto,            // cryptographic erase: the media encryption key is replaced
    Block,             // block erase: every block is erased
    Overwrite,         // the firmware overwrites every block (with zeros here)
    FormatCrypto,      // NVMe Format NVM, Secure Erase Settings 2
    FormatUserData,    // NVMe Format NVM, Secure Erase Settings 1
    AtaSecurityErase,  // ATA SECURITY ERASE UNIT (enhanced where supported)
};

/// The word of the action on the command line: "crypto", "block", "overwrite",
/// "format-crypto", "format-user-data", "ata-security-erase".
ZELDISKLIB_API const char* SanitizeActionName(SanitizeAction action);
/// The action of a command-line word; nullopt for anything else.
ZELDISKLIB_API std::optional<SanitizeAction> SanitizeActionFromName(std::string_view name);
/// The disk command the action becomes on this command set, such as "ATA SANITIZE BLOCK ERASE
/// EXT" or "NVMe Format NVM (Secure Erase Settings 2)".
ZELDISKLIB_API std::string SanitizeCommandText(SanitizeAction action, CommandSet commandSet);
/// The actions the disk supports, in the order of SanitizeAction (ATA SECURITY ERASE UNIT
/// only when the disk has no SANITIZE).
ZELDISKLIB_API std::vector<SanitizeAction> SupportedSanitizeActions(const DriveCapabilities& caps);
/// Why the action cannot be run on this disk now; empty when it can. A sanitize that is
/// already in progress is no refusal: it is followed instead.
ZELDISKLIB_API std::string SanitizeRefusal(const DriveCapabilities& caps, SanitizeAction action);

/// Time for the runner: the current time in seconds and a wait between polls.
class ZELDISKLIB_API SanitizeClock {
  public:
    virtual ~SanitizeClock() = default;
    /// Seconds since some fixed point.
    virtual double Now() = 0;
    /// Waits `seconds`; false when the waiting was given up (the operator stopped it).
    virtual bool Wait(double seconds) = 0;
};

/// The clock of the running system (steady clock, real sleeps). `stop` (may be null) is
/// checked about ten times a second while waiting; non-zero gives the waiting up.
ZELDISKLIB_API std::unique_ptr<SanitizeClock> SystemSanitizeClock(const volatile int* stop);

struct SanitizeProgress {
    double fraction = -1;  // 0..1; -1 when the disk tells no progress
    double elapsedSeconds = 0;
    std::optional<double> secondsLeft;  // estimated from the progress so far
    /// The fraction is no report of the drive's but the time the command has taken against the
    /// drive's own estimate of it ("about n %"): a command that returns only when it is done
    /// (SECURITY ERASE UNIT) tells nothing while it runs.
    bool estimated = false;
    /// The drive's estimate of the whole command, seconds; 0 when it gives none.
    double estimateSeconds = 0;
};

/// "About how far" a command that tells nothing until it returns has come: `elapsed` seconds
/// against the drive's estimate of `estimate` seconds, never 1 (the command has not returned
/// yet), so at most 0.99; -1 without an estimate.
ZELDISKLIB_API double BlockingCommandFraction(double elapsed, double estimate);

/// The drive's estimate of its SECURITY ERASE UNIT (IDENTIFY word 89, or 90 for the enhanced
/// erase) in seconds; 0 when it gives none or says only "longer than".
ZELDISKLIB_API double SecurityEraseEstimateSeconds(const AtaSecurityState& security, bool enhanced);

struct SanitizeOptions {
    /// Between status polls, and between the progress reports of a command that runs to its end
    /// before it returns (SECURITY ERASE UNIT, Format NVM).
    double pollSeconds = 5;
    /// Called after every poll.
    std::function<void(const SanitizeProgress&)> progress;
    /// Called with plain texts worth telling the operator as they happen (the temporary
    /// password of a security erase before it is set, a resumed sanitize).
    std::function<void(const std::string&)> note;
    /// ATA security erase: the temporary password (empty: one is made up).
    std::string temporaryPassword;
};

/// One command sent during the run and how it ended.
struct SanitizeCommandRecord {
    std::string command;  // "ATA SANITIZE STATUS EXT"
    std::string status;   // "ok", "aborted (error 04h)", "not sent (error 1)", ...
    double time = 0;      // clock seconds when it ended
};

struct SanitizeReport {
    enum class Outcome {
        Completed,         // the disk reports the sanitize done without error
        Failed,            // the disk reports it failed, or stopped answering
        StartFailed,       // the disk did not accept the command
        StoppedFollowing,  // the waiting was given up; the disk carries on
    };
    Outcome outcome = Outcome::StartFailed;
    SanitizeAction action = SanitizeAction::Block;
    std::string commandText;
    bool resumed = false;  // a sanitize already in progress was followed, none was started
    std::string message;   // plain English: what went wrong, or what is left to do
    double startTime = 0, endTime = 0;
    std::vector<SanitizeCommandRecord> commands;
    /// ATA security erase: the temporary password was cleared again (or never set).
    bool passwordCleared = true;
};

/// Runs `action` on the disk (which must pass SanitizeRefusal; otherwise StartFailed with the
/// refusal as message), or follows the sanitize that is in progress, polling its status every
/// options.pollSeconds until it ends.
ZELDISKLIB_API SanitizeReport RunSanitize(Drive& drive, const DriveCapabilities& caps,
                                          SanitizeAction action, SanitizeClock& clock,
                                          const SanitizeOptions& options);

// --- Host Protected Area -------------------------------------------------------------------

struct HpaRestoreResult {
    bool ok = false;
    std::string message;  // why not, in plain English
    std::uint64_t nativeSectors = 0;
};
/// Makes every native sector addressable until the next power cycle: READ NATIVE MAX ADDRESS
/// (EXT) followed at once by a volatile SET MAX ADDRESS (EXT) to the native max. Refused for
/// disks with the Accessible Max Address feature, whose change would last.
ZELDISKLIB_API HpaRestoreResult RestoreNativeMaxAddress(Drive& drive,
                                                        const DriveCapabilities& caps);

// --- reading back ---------------------------------------------------------------------------

/// Consecutive sectors of a sample.
struct SectorRange {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
};

/// What the sectors of one range held. Only a fingerprint of each sector is kept, so a sample
/// of many sectors costs little memory; two sectors of one fingerprint are taken as unchanged
/// (a chance agreement could only fail the check, never pass it).
struct SectorSample {
    std::uint64_t sector = 0;  // the range's first sector
    std::uint64_t count = 0;
    std::vector<bool> readable;              // by sector
    std::vector<std::uint64_t> fingerprint;  // by sector; 0 where unreadable
    std::vector<bool> blank;                 // by sector: one repeated byte
};
/// Reads the sectors of `plan` (ranges in ascending order, within the disk).
ZELDISKLIB_API std::vector<SectorSample> TakeSectorSamples(Drive& drive,
                                                           const std::vector<SectorRange>& plan);

struct SampleCheck {
    std::uint64_t sampled = 0;      // sectors read again
    std::uint64_t ranges = 0;       // the ranges they lie in
    std::uint64_t unreadable = 0;   // after the sanitize
    std::uint64_t unchanged = 0;    // still hold what they held before (and that was not blank)
    std::uint64_t notZero = 0;      // when zeros were expected
    std::uint64_t blankBefore = 0;  // held one repeated byte before, so a change may not show
    std::uint64_t compared = 0;     // had an old content to compare with
    bool expectZeros = false;
    /// Every sample was readable, none kept its old content, and zeros were found where the
    /// action defines them.
    bool Passed() const { return sampled > 0 && unreadable == 0 && unchanged == 0 && notZero == 0; }
};
/// Reads the sectors of `before` again and compares. A sector unreadable before (the sanitize
/// was already running when the program came, and keeps the media closed) has nothing to be
/// compared with: then only readability and zeros are checked.
ZELDISKLIB_API SampleCheck CheckSectorSamples(Drive& drive, const std::vector<SectorSample>& before,
                                              bool expectZeros);
/// Whether the action leaves defined content (zeros) behind on this disk.
ZELDISKLIB_API bool SanitizeLeavesZeros(const DriveCapabilities& caps, SanitizeAction action);

}  // namespace zel_disklib
