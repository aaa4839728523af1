// The command line of zelwipe: what to do and with which settings. Parsing checks every
// option and value; what it cannot know yet (whether TARGET is a disk or an image, the
// sector size a transfer size rounds to) is checked when the erasure is prepared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/scheme_catalogue.h"
#include "engine/verification.h"

namespace zelwipe {

enum class Command { Help, List, Erase, VerifyReport, Sanitize };
using ::SchemeKind;  // the catalogue's
enum class ProgressMode { Auto, Bar, Lines, None, Json };
// Where random passes take their bytes from: the schemes' own byte generator, or the fast
// generator (AES-256-CTR under a key from the system's random source).
enum class Generator { Default, Fast };

struct EraseOptions {
    std::string target;                // the first TARGET
    std::vector<std::string> targets;  // every TARGET, in order
    bool all = false;                  // --all: every disk that may be erased
    bool includeLoop = false;          // --all takes loop devices too
    SchemeKind scheme = SchemeKind::Custom;
    // Custom scheme only; unset values keep the scheme's defaults (zeros, one pass).
    std::optional<int> mode;  // a CustomScheme fill mode
    std::optional<std::uint32_t> passes;
    std::optional<std::string> text;       // UTF-8 as given
    std::optional<std::string> signature;  // UTF-8 as given
    bool signatureAtEnd = false;
    bool sectorNumber = false;

    std::string logPath;  // empty: the program's usual log path
    bool yes = false;
    std::optional<std::uint32_t> clock;       // calendar time for seeds and stamp
    std::uint32_t transferBytes = 1u << 20;   // bytes per transfer; 0: one sector
    std::optional<std::uint32_t> sectorSize;  // image files only
    ProgressMode progress = ProgressMode::Auto;
    Generator generator = Generator::Default;

    // Proof of the run.
    VerifyMode verify = VerifyMode::none;
    std::optional<std::string> reportDirectory;  // --report DIR; unset: the usual folder
    bool noReport = false;                       // --report none
    std::string operatorName;
    std::string signKey;  // PEM Ed25519 private key; empty: unsigned
    /// --hpa restore: the sectors of a Host Protected Area are made addressable for the run
    /// and erased too; without it a disk with such an area is refused.
    bool hpaRestore = false;
};

struct SanitizeOptions {
    std::string target;
    std::string action;  // one of the --action words
    bool yes = false;
    bool confirmSecurityErase = false;  // stands in for the security erase's own question
    // The report, as erase makes it.
    std::optional<std::string> reportDirectory;  // --report DIR; unset: the usual folder
    bool noReport = false;                       // --report none
    std::string operatorName;
    std::string signKey;
};

struct VerifyReportOptions {
    std::string report;     // the JSON file
    std::string publicKey;  // PEM public (or private) key the signature must be made with
};

struct CommandLine {
    Command command = Command::Help;
    std::string help;   // Help: the text to show (the usage, one command's, or the version)
    bool json = false;  // list --json
    EraseOptions erase;
    VerifyReportOptions verifyReport;
    SanitizeOptions sanitize;
};

/// The default transfer size of an erasure, 1 MiB.
constexpr std::uint32_t kDefaultTransferBytes = 1u << 20;
/// The largest transfer size accepted, 64 MiB.
constexpr std::uint32_t kMaxTransferBytes = 64u << 20;

/// Parses argv[1..]; false with a one-line reason in *error for any unknown command, option
/// or value, a missing TARGET or scheme, or custom-scheme options given with another scheme.
/// A help request (help, -h or --help) gives Command::Help with the text to show, --version
/// the same with the version line.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* line, std::string* error);

/// The full usage text of `zelwipe --help`.
std::string UsageText();

}  // namespace zelwipe
