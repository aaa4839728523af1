// zelwipe's command line, parsed by CLI11. CLI11 reads the words, takes the values and writes
// the help; every refusal is worded here, so the messages (and scripts that look for them)
// stay what they were.
#include "cli/zelwipe_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>

#include "engine/custom_scheme.h"
#include "sys/utf.h"
#include "zel/version.h"

namespace zelwipe {

namespace {

// A fault of the command line in zelwipe's own words. The validators below throw it from
// inside CLI11, which catches only its own exception types and so lets the text through as
// written; CLI11 would put the option's name in front of a text returned the usual way.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "a, b or c"
std::string Alternatives(const std::vector<std::string>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            text += i + 1 == words.size() ? " or " : ", ";
        text += words[i];
    }
    return text;
}

// The text broken into lines of at most `width` characters at blanks (CLI11 writes a text as
// one line, however long).
std::string Wrap(const std::string& text, std::size_t width) {
    std::string out;
    std::size_t lineStart = 0;
    std::size_t lastBlank = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\n') {
            lineStart = out.size();
            lastBlank = std::string::npos;
        } else if (text[i] == ' ') {
            lastBlank = out.size() - 1;
        }
        if (out.size() - lineStart > width && lastBlank != std::string::npos) {
            out[lastBlank] = '\n';
            lineStart = lastBlank + 1;
            lastBlank = std::string::npos;
        }
    }
    return out;
}

// Widths of the help: descriptions of options start at column 32 (30 and the indent of a
// command's options), and no line is longer than 80.
constexpr std::size_t kOptionColumn = 30;
constexpr std::size_t kOptionTextWidth = 80 - kOptionColumn - 4;
constexpr std::size_t kCommandTextWidth = 80 - 2;

// A validator that lets through what `accepts` accepts (with the value as `accepts` rewrote
// it, as CLI11's transformers do) and refuses the rest with `refusal(value)`. `description`
// is what the help shows of the values.
CLI::Validator Refusing(CLI::Validator accepts, std::string description,
                        std::function<std::string(const std::string&)> refusal) {
    return CLI::Validator(
        [accepts = std::move(accepts), refusal = std::move(refusal)](std::string& value) {
            std::string rewritten = value;
            if (!accepts(rewritten).empty())
                throw UsageError(refusal(value));
            value = std::move(rewritten);
            return std::string();
        },
        std::move(description));
}

// Whole decimal numbers only: CLI11's conversion also takes signs, blanks and hexadecimal.
const CLI::Validator kDecimal(
    [](std::string& value) {
        const bool digits = !value.empty() && value.size() <= 20 &&
                            value.find_first_not_of("0123456789") == std::string::npos;
        return digits ? std::string() : std::string("not a decimal number");
    },
    "decimal");

// An option that takes one of the words of `choices`, stored as the word's value.
template <class T>
CLI::Validator Choice(const std::vector<std::pair<std::string, T>>& choices,
                      const std::string& command, const std::string& what) {
    std::vector<std::string> words;
    for (const auto& choice : choices)
        words.push_back(choice.first);
    std::string description = "{";
    for (const std::string& word : words)
        description += (description.size() > 1 ? "," : "") + word;
    description += "}";
    return Refusing(CLI::IsMember(words) & CLI::Transformer(choices), description,
                    [=](const std::string& value) {
                        return command + ": unknown " + what + " '" + value + "' (" +
                               Alternatives(words) + ")";
                    });
}

// "sector", or a byte count with an optional binary K, KiB, M or MiB suffix, up to 64M.
CLI::Validator TransferSize() {
    return Refusing(
        CLI::Validator(
            [](std::string& value) {
                if (value == "sector") {
                    value = "0";  // one sector per transfer
                    return std::string();
                }
                // Digits and a unit only: CLI11's sizes would also take blanks and hexadecimal.
                const std::size_t unit = value.find_first_not_of("0123456789");
                if (unit == 0 || (unit != std::string::npos &&
                                  value.find_first_not_of("KMBikmb", unit) != std::string::npos))
                    return std::string("no size");
                std::string bytes = value;
                if (!CLI::AsSizeValue(false)(bytes).empty())
                    return std::string("no size");
                std::uint64_t count = 0;
                const auto [end, fault] =
                    std::from_chars(bytes.data(), bytes.data() + bytes.size(), count);
                if (fault != std::errc() || end != bytes.data() + bytes.size() || count == 0 ||
                    count > kMaxTransferBytes)
                    return std::string("out of range");
                value = bytes;
                return std::string();
            },
            ""),
        "", [](const std::string& value) {
            return "erase: --transfer must be 'sector' or a size from 1 sector to 64M (bytes, or "
                   "with K or M), not '" +
                   value + "'";
        });
}

// A value that must not be empty, such as a path.
CLI::Validator NotEmpty(const std::string& refusal) {
    return Refusing(
        CLI::Validator([](std::string& value) { return value.empty() ? "empty" : ""; }, ""), "",
        [refusal](const std::string&) { return refusal; });
}

// An operator's name as reports and certificates carry it: valid UTF-8 of at most 100
// characters with no control or formatting characters (line breaks, terminal escapes,
// direction overrides, zero-width characters), which would forge or hide lines of a report
// someone signs; blanks at either end are dropped.
CLI::Validator OperatorName(const std::string& command) {
    return Refusing(
        CLI::Validator(
            [](std::string& value) {
                const std::u16string wide = sys::Utf16FromUtf8(value);
                if (sys::Utf8FromUtf16(wide) != value)
                    return std::string("not UTF-8");
                std::size_t characters = 0;
                for (const char16_t c : wide) {
                    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
                    const bool format = (c >= 0x200B && c <= 0x200F) ||
                                        (c >= 0x2028 && c <= 0x202E) ||
                                        (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
                    if (control || format)
                        return std::string("control");
                    if (c < 0xDC00 || c > 0xDFFF)  // a surrogate pair is one character
                        ++characters;
                }
                if (characters > 100)
                    return std::string("too long");
                const std::size_t first = value.find_first_not_of(' ');
                value = first == std::string::npos
                            ? std::string()
                            : value.substr(first, value.find_last_not_of(' ') - first + 1);
                return std::string();
            },
            ""),
        "", [command](const std::string&) {
            return command +
                   ": --operator takes a name of at most 100 characters, in UTF-8, without "
                   "line breaks, tabs or other control or formatting characters";
        });
}

// The custom fill modes by their names on the command line.
const std::vector<std::pair<std::string, int>> kModes = {{"ones", CustomScheme::FillOnes},
                                                         {"zeros", CustomScheme::FillZeros},
                                                         {"random", CustomScheme::FillRandom},
                                                         {"text", CustomScheme::FillText}};

const char* ModeName(int mode) {
    for (const auto& [name, value] : kModes)
        if (value == mode)
            return name.c_str();
    return "?";
}

// The texts of the help around CLI11's option lists.
constexpr char kDescription[] =
    "zelwipe lists the disks and erases a disk or a disk image with the program's erase "
    "schemes.";

constexpr char kListDescription[] =
    "Every disk with its device type, model, location, serial number, sectors, capacity (MB = "
    "1,048,576 bytes), adapter, volumes and mount points, and whether it holds the running "
    "system or is in use. Disks are opened for reading only.";

constexpr char kEraseDescription[] =
    "Overwrites every sector of TARGET, pass after pass, and writes the erase log. TARGET is a "
    "disk's device path as `zelwipe list` prints it, or a regular image file, which is erased "
    "as a disk of its own (its size must be a whole number of sectors). The disk holding the "
    "running system and disks in use (mounted, swap, held by another program) are refused. "
    "Several TARGETs (or --all) are erased all at once, each with its own log (--log then names "
    "a folder) and report, and a table of them follows at the end; the exit code of the set is "
    "0 when every disk completed cleanly, else the gravest disk's.";

constexpr char kSanitizeDescription[] =
    "Has the drive's firmware erase every block of TARGET, the remapped and spare ones too "
    "(Purge where an overwrite is only Clear), and follows it to its end with the drive's "
    "progress. TARGET is a disk's device path as `zelwipe list` prints it. A sanitize the "
    "drive is already running (one interrupted by a power cycle, say) is followed instead of "
    "starting another. Refused as erase refuses, and for a drive whose firmware cannot do the "
    "action or whose security state is frozen. Once started, a sanitize cannot be stopped: "
    "Ctrl-C only stops the watching, and the drive carries on.";

constexpr char kSanitizeFooter[] =
    "Progress goes to standard error; at the end a summary goes to standard output: the\n"
    "command, the time, what the sampled sectors read back, the result (Purge) and the\n"
    "report's path.\n"
    "\n"
    "Exit codes: 0 the drive completed the sanitize and the samples show the old content\n"
    "gone; 2 refused or bad usage; 3 the following was stopped by SIGINT or SIGTERM (the\n"
    "drive carries on); 4 the samples disagree; 5 the sanitize failed; 6 the report could\n"
    "not be written.\n";

constexpr char kCustomGroup[] = "Custom scheme options (only with --scheme custom)";

constexpr char kFooter[] =
    "Custom scheme texts are taken as UTF-8 and stored as Windows-1252 bytes; characters it\n"
    "lacks become '?'.\n"
    "\n"
    "At the end a summary goes to standard output: sectors, passes, errors, time, speed\n"
    "(MB/s = 1,000,000 bytes per second) and the log's path. Ctrl-C (SIGINT), SIGTERM,\n"
    "SIGHUP or SIGPIPE aborts the erasure as the program's abort button does: the current\n"
    "transfer is finished, the abort record is written and the log closed.\n"
    "\n"
    "A value that starts with \"--\" is taken only when joined to its option with \"=\";\n"
    "give a file of such a name with ./ in front.\n"
    "\n"
    "Every erasure also writes a report (JSON, and a PDF certificate) into\n"
    "/var/log/zel-quillane unless --report says otherwise.\n"
    "\n"
    "Exit codes: 0 all passes completed without a sector error; 1 completed with sector\n"
    "errors; 2 refused or bad usage; 3 aborted; 4 verification failed; 5 failed (the disk\n"
    "stopped answering); 6 erased, but the log or the report could not be written.\n"
    "verify-report: 0 the report checks out; 1 it does not (changed, or signed by another\n"
    "key); 2 it is no report or cannot be read.\n";

// The schemes, one paragraph each, for the help of --scheme.
std::string SchemesText() {
    constexpr std::size_t kIndent = 10;
    std::string text = "the erase scheme:";
    for (const SchemeEntry& scheme : kSchemes) {
        std::string summary = Wrap(scheme.summary, kOptionTextWidth - kIndent);
        for (std::size_t at = 0; (at = summary.find('\n', at)) != std::string::npos; at += kIndent)
            summary.insert(++at, kIndent, ' ');
        text += "\n" + std::string(scheme.name) +
                std::string(kIndent - std::strlen(scheme.name), ' ') + summary;
    }
    return text;
}

// CLI11's help with our usage lines in place of its generic one.
class Formatter : public CLI::Formatter {
  public:
    std::string make_usage(const CLI::App* app, std::string) const override {
        const std::string& name = app->get_name();
        if (name == "list")
            return "Usage: zelwipe list [--json]\n";
        if (name == "erase")
            return "Usage: zelwipe erase TARGET --scheme SCHEME [options]\n"
                   "       zelwipe erase TARGET... | --all [--include-loop] --scheme SCHEME "
                   "[options]\n";
        if (name == "verify-report")
            return "Usage: zelwipe verify-report REPORT.json [--public-key FILE]\n";
        if (name == "help")
            return "Usage: zelwipe help\n";
        if (name == "sanitize")
            return "Usage: zelwipe sanitize TARGET --action ACTION [options]\n";
        return "Usage:\n"
               "  zelwipe list [--json]\n"
               "  zelwipe erase TARGET --scheme SCHEME [options]\n"
               "  zelwipe erase TARGET... | --all [--include-loop] --scheme SCHEME [options]\n"
               "  zelwipe verify-report REPORT.json [--public-key FILE]\n"
               "  zelwipe sanitize TARGET --action ACTION [options]\n"
               "  zelwipe help | --help\n"
               "  zelwipe --version\n";
    }
};

// The parser, with the places its values go to.
struct Parser {
    CLI::App app{kDescription, "zelwipe"};
    CLI::App* list = nullptr;
    CLI::App* erase = nullptr;
    CLI::App* help = nullptr;
    CLI::App* verifyReport = nullptr;
    CLI::App* sanitize = nullptr;
    std::vector<std::string> targets;
    std::vector<std::string> reportFiles;
    std::string reportDirectory;
    std::string sanitizeReportDirectory;
    const CLI::Option* action = nullptr;
    const CLI::Option* scheme = nullptr;
    std::vector<const CLI::Option*> customOnly;

    explicit Parser(CommandLine& line);

    // The words as CLI11 should read them. CLI11 reads "--name=" as "--name" alone, which then
    // takes the next word as its value, and lets a flag take a value ("--yes=true"); here
    // "--name=" gives the option an empty value, and a flag given a value is refused.
    std::vector<std::string> Normalized(const std::vector<std::string>& args) const;

    // The help asked for anywhere before a "--": it wins over any fault of the line.
    bool WantsHelp(const std::vector<std::string>& args) const;

    // The checks CLI11 leaves to us, once it has parsed `args`.
    void Check(const std::vector<std::string>& args, CommandLine& line);
};

CLI::Option* Flag(CLI::App* command, const std::string& name, bool& target,
                  const std::string& help) {
    return command->add_flag(name, target, help);
}

Parser::Parser(CommandLine& line) {
    app.formatter(std::make_shared<Formatter>());
    app.get_formatter()->column_width(kOptionColumn);
    app.footer(kFooter);
    // The one version number of the program and its package.
    app.set_version_flag("--version", std::string("zelwipe (ZEL Quillane) ") + zel::kVersion,
                         "print the version");
    // The words after a command that CLI11 cannot place are ours to refuse.
    app.allow_extras();
    // The same words on every system: on Windows CLI11 would take "/name" for an option.
    app.allow_windows_style_options(false);
    app.require_subcommand(0, 1);

    list = app.add_subcommand("list", kListDescription);
    list->allow_extras();
    Flag(list, "--json", line.json,
         "print one JSON array of objects with the keys path, device_type, model, location, "
         "serial, sectors, sector_size, capacity_mb, adapter, volumes, mount_points, "
         "system_disk, in_use, opened, open_error");

    erase = app.add_subcommand("erase", kEraseDescription);
    erase->allow_extras();
    EraseOptions& o = line.erase;
    // Every word that is no option is a TARGET; "--" ends the options (for a TARGET starting
    // with "--"). More than one is refused below.
    erase->add_option("TARGET", targets, "the disks or image files to erase, all at once")
        ->type_name("");

    std::vector<std::pair<std::string, SchemeKind>> schemes;
    for (const SchemeEntry& entry : kSchemes)
        schemes.emplace_back(entry.name, entry.kind);
    scheme = erase->add_option("--scheme", o.scheme, SchemesText())
                 ->type_name("SCHEME")
                 ->transform(Choice(schemes, "erase", "scheme"));

    const auto custom = [this](CLI::Option* option) {
        customOnly.push_back(option->group(kCustomGroup));
    };
    custom(erase->add_option("--mode", o.mode, "what every pass writes (default zeros)")
               ->type_name("MODE")
               ->transform(Choice<int>(kModes, "erase", "mode")));
    custom(erase->add_option("--passes", o.passes, "1 to 35 passes (default 1)")
               ->type_name("N")
               ->transform(Refusing(kDecimal & CLI::Range(1u, 35u), "[1 - 35]",
                                    [](const std::string& value) {
                                        return "erase: --passes must be a whole number from 1 to "
                                               "35, not '" +
                                               value + "'";
                                    })));
    custom(erase
               ->add_option("--text", o.text,
                            "the text of --mode text (default: the program's own pattern of "
                            "dots and colons)")
               ->type_name("T"));
    custom(erase
               ->add_option("--signature", o.signature,
                            "the signature text of --signature-at-end (default \"ZEL\")")
               ->type_name("S"));
    custom(Flag(erase, "--signature-at-end", o.signatureAtEnd,
                "write the signature into the last bytes of every sector"));
    custom(Flag(erase, "--sector-number", o.sectorNumber,
                "write \"Sector N\" at the start of every sector"));

    erase
        ->add_option("--log", o.logPath,
                     "where the erase log goes (default: the program's usual log, /ZelWipe.txt)")
        ->type_name("PATH")
        ->transform(NotEmpty("erase: --log needs a path"));
    Flag(erase, "--all", o.all,
         "erase every disk that may be erased, all at once: never the disk holding the running "
         "system, one in use or a read-only one; prints the disks it chose first");
    Flag(erase, "--include-loop", o.includeLoop, "--all takes loop devices too");
    Flag(erase, "--yes", o.yes,
         "no confirmation; without it zelwipe shows the disk and asks you to type \"yes\", and "
         "refuses when standard input is no terminal");
    erase
        ->add_option("--clock", o.clock,
                     "use this calendar time (seconds since 1970) instead of the current one "
                     "for the random seeds and the DSX stamp, so a run can be repeated and "
                     "checked")
        ->type_name("SECONDS")
        ->transform(Refusing(kDecimal & CLI::Range(std::uint64_t{0}, std::uint64_t{0xFFFFFFFFu}),
                             "[0 - 4294967295]", [](const std::string& value) {
                                 return "erase: --clock must be seconds since 1970 from 0 to "
                                        "4294967295, not '" +
                                        value + "'";
                             }));
    erase
        ->add_option("--transfer", o.transferBytes,
                     "bytes per transfer: 'sector' for single sectors, or a size with an "
                     "optional K or M suffix (binary), rounded down to whole sectors, up to 64M "
                     "(default 1M). The content of the disk and the log do not depend on it.")
        ->type_name("SIZE")
        ->transform(TransferSize());
    erase->add_option("--sector-size", o.sectorSize, "sector size of an image file (default 512)")
        ->type_name("512|4096")
        ->transform(Refusing(CLI::IsMember({512u, 4096u}), "", [](const std::string& value) {
            return "erase: --sector-size must be 512 or 4096, not '" + value + "'";
        }));
    erase
        ->add_option("--progress", o.progress,
                     "on standard error: a bar redrawn in place (auto on a terminal; one line "
                     "per disk), a line per pass and per 10 % (auto otherwise), one JSON object "
                     "per line for programs, or nothing until the end")
        ->type_name("MODE")
        ->transform(Choice<ProgressMode>({{"auto", ProgressMode::Auto},
                                          {"bar", ProgressMode::Bar},
                                          {"lines", ProgressMode::Lines},
                                          {"none", ProgressMode::None},
                                          {"json", ProgressMode::Json}},
                                         "erase", "progress"));

    erase
        ->add_option("--generator", o.generator,
                     "where random passes take their bytes from: 'default' (the default) the "
                     "scheme's own byte generator, 'fast' AES-256-CTR under a key from the "
                     "system's random source, kept in memory for the run only, several times "
                     "faster")
        ->type_name("GENERATOR")
        ->transform(Choice<Generator>({{"default", Generator::Default}, {"fast", Generator::Fast}},
                                      "erase", "generator"));
    erase
        ->add_option("--verify", o.verify,
                     "read the disk back after erasing and compare every sector with what was "
                     "written: 'last' the last write pass, 'all' every write pass, 'sample' the "
                     "last write pass at sampled places (a tenth of the disk), 'off' no read-back "
                     "beyond the scheme's own (default off)")
        ->type_name("WHAT")
        ->transform(Choice<VerifyMode>({{"off", VerifyMode::none},
                                        {"last", VerifyMode::last},
                                        {"all", VerifyMode::all},
                                        {"sample", VerifyMode::sample}},
                                       "erase", "verification"));
    erase
        ->add_option("--report", reportDirectory,
                     "the folder for the run's report (JSON) and certificate (PDF), or 'none' "
                     "(default /var/log/zel-quillane)")
        ->type_name("DIR|none")
        ->transform(NotEmpty("erase: --report needs a folder or 'none'"));
    erase->add_option("--operator", o.operatorName, "the operator's name for the report")
        ->type_name("NAME")
        ->transform(OperatorName("erase"));
    erase
        ->add_option("--sign-key", o.signKey,
                     "sign the report with this Ed25519 private key (PEM, as `openssl genpkey "
                     "-algorithm ed25519` writes it)")
        ->type_name("FILE")
        ->transform(NotEmpty("erase: --sign-key needs a key file"));

    verifyReport = app.add_subcommand(
        "verify-report",
        "Checks an erase report: that it is a report of this program, that its signature (the "
        ".sig file beside it) was made over its exact bytes, and with --public-key that it was "
        "made with that key; then prints what the report certifies.");
    verifyReport->allow_extras();
    verifyReport->add_option("REPORT", reportFiles, "the report's JSON file")->type_name("");
    verifyReport
        ->add_option("--public-key", line.verifyReport.publicKey,
                     "the key the signature must be made with (PEM, public or private)")
        ->type_name("FILE")
        ->transform(NotEmpty("verify-report: --public-key needs a key file"));
    erase
        ->add_option("--hpa", o.hpaRestore,
                     "restore: make the sectors a Host Protected Area hides addressable for this "
                     "run (until the next power cycle) and erase them too; without it a disk "
                     "with such an area is refused")
        ->type_name("restore")
        ->transform(Choice<bool>({{"restore", true}}, "erase", "--hpa value"));

    sanitize = app.add_subcommand("sanitize", kSanitizeDescription);
    sanitize->allow_extras();
    sanitize->footer(kSanitizeFooter);
    SanitizeOptions& so = line.sanitize;
    sanitize->add_option("TARGET", targets, "the disk to sanitize")->type_name("");
    action = sanitize
                 ->add_option("--action", so.action,
                              "crypto, block or overwrite: the drive's own SANITIZE (ATA, SCSI or "
                              "NVMe); format-crypto or format-user-data: NVMe Format NVM with "
                              "Secure Erase Settings 2 or 1; ata-security-erase: ATA SECURITY "
                              "ERASE UNIT, only for ATA drives without SANITIZE. Only actions "
                              "the drive reports as supported are run (see zelwipe list).")
                 ->type_name("ACTION")
                 ->transform(Choice<std::string>({{"crypto", "crypto"},
                                                  {"block", "block"},
                                                  {"overwrite", "overwrite"},
                                                  {"format-crypto", "format-crypto"},
                                                  {"format-user-data", "format-user-data"},
                                                  {"ata-security-erase", "ata-security-erase"}},
                                                 "sanitize", "action"));
    Flag(sanitize, "--yes", so.yes,
         "no confirmation; without it zelwipe shows the disk and asks you to type \"yes\", and "
         "refuses when standard input is no terminal");
    Flag(sanitize, "--confirm-security-erase", so.confirmSecurityErase,
         "answers the own question of --action ata-security-erase (which sets a temporary "
         "password on the drive) for scripts; --yes alone does not");
    sanitize
        ->add_option("--report", sanitizeReportDirectory,
                     "the folder for the run's report (JSON) and certificate (PDF), or 'none' "
                     "(default /var/log/zel-quillane)")
        ->type_name("DIR|none")
        ->transform(NotEmpty("sanitize: --report needs a folder or 'none'"));
    sanitize->add_option("--operator", so.operatorName, "the operator's name for the report")
        ->type_name("NAME")
        ->transform(OperatorName("sanitize"));
    sanitize
        ->add_option("--sign-key", so.signKey,
                     "sign the report with this Ed25519 private key (PEM)")
        ->type_name("FILE")
        ->transform(NotEmpty("sanitize: --sign-key needs a key file"));

    help = app.add_subcommand("help", "this text");
    help->allow_extras();

    for (CLI::App* command : {list, erase, sanitize, verifyReport, help}) {
        command->description(Wrap(command->get_description(), kCommandTextWidth));
        for (CLI::Option* option : command->get_options()) {
            option->description(Wrap(option->get_description(), kOptionTextWidth));
            // A later value of an option replaces an earlier one.
            option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        }
    }
}

std::vector<std::string> Parser::Normalized(const std::vector<std::string>& args) const {
    std::vector<std::string> words;
    const CLI::App* command = nullptr;
    bool optionsEnded = false;
    for (std::size_t at = 0; at < args.size(); ++at) {
        const std::string& arg = args[at];
        if (words.empty() &&
            (arg == "list" || arg == "erase" || arg == "sanitize" || arg == "verify-report"))
            command = arg == "list"       ? list
                      : arg == "erase"    ? erase
                      : arg == "sanitize" ? sanitize
                                          : verifyReport;
        optionsEnded = optionsEnded || arg == "--";
        const std::size_t eq = arg.find('=');
        const CLI::Option* option =
            command && !optionsEnded && arg.compare(0, 2, "--") == 0 && eq != std::string::npos
                ? command->get_option_no_throw(arg.substr(0, eq))
                : nullptr;
        if (!option) {
            // CLI11 gives an option the next word as its value whatever it is, so "--log --yes"
            // would log to a file named "--yes" and drop the --yes.
            const CLI::Option* takesValue =
                command && !optionsEnded && arg.compare(0, 2, "--") == 0 && eq == std::string::npos
                    ? command->get_option_no_throw(arg)
                    : nullptr;
            if (takesValue && takesValue->get_expected_min() > 0 && at + 1 < args.size() &&
                args[at + 1].compare(0, 2, "--") == 0) {
                const std::string& next = args[at + 1];
                throw UsageError(command->get_name() + ": " + arg + " needs a value, not '" + next +
                                 "'; a value that starts with \"--\" is given as " + arg + "=" +
                                 next + ", a file of that name as ./" + next);
            }
            words.push_back(arg);
        } else if (option->get_expected_min() == 0) {
            throw UsageError(command->get_name() + ": " + option->get_name() + " takes no value");
        } else {
            words.push_back(arg.substr(0, eq));
            words.push_back(arg.substr(eq + 1));
        }
    }
    return words;
}

bool Parser::WantsHelp(const std::vector<std::string>& args) const {
    for (const std::string& arg : args) {
        if (arg == "--")
            return false;
        if (arg == "-h" || arg == "--help")
            return true;
    }
    return false;
}

// The words CLI11 could not place in a command, without the "--" it keeps among them.
std::vector<std::string> Words(const CLI::App& command) {
    std::vector<std::string> words = command.remaining();
    words.erase(std::remove(words.begin(), words.end(), "--"), words.end());
    return words;
}

void Parser::Check(const std::vector<std::string>& args, CommandLine& line) {
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    // Words CLI11 handed back to the program level: before a command, or (for erase) after a
    // "--" that followed a TARGET.
    const std::vector<std::string> stray = Words(app);
    if (chosen.empty() || (!stray.empty() && args.front() != chosen.front()->get_name())) {
        if (args.empty())
            throw UsageError("no command given (list, erase, sanitize, verify-report or help)");
        throw UsageError("unknown command '" + args.front() +
                         "' (list, erase, sanitize, verify-report or help)");
    }
    const CLI::App* command = chosen.front();
    if (command == help) {
        line.command = Command::Help;
        line.help = UsageText();
        return;
    }
    if (command == list) {
        line.command = Command::List;
        std::vector<std::string> extra = Words(*list);
        extra.insert(extra.end(), stray.begin(), stray.end());
        if (!extra.empty())
            throw UsageError("list: unknown argument '" + extra.front() + "'");
        return;
    }

    if (command == verifyReport) {
        line.command = Command::VerifyReport;
        std::vector<std::string> files = reportFiles;
        if (const std::vector<std::string> unknown = Words(*verifyReport); !unknown.empty()) {
            if (unknown.front().compare(0, 1, "-") == 0)
                throw UsageError("verify-report: unknown option '" + unknown.front() + "'");
            files.insert(files.end(), unknown.begin(), unknown.end());
        }
        files.insert(files.end(), stray.begin(), stray.end());
        if (files.size() != 1 || files.front().empty())
            throw UsageError("verify-report: give exactly one REPORT (a report's .json file)");
        line.verifyReport.report = files.front();
        return;
    }

    if (command == sanitize) {
        line.command = Command::Sanitize;
        if (const std::vector<std::string> unknown = Words(*sanitize); !unknown.empty())
            throw UsageError("sanitize: unknown option '" + unknown.front() + "'");
        targets.insert(targets.end(), stray.begin(), stray.end());
        if (targets.size() > 1)
            throw UsageError("sanitize: more than one TARGET ('" + targets[0] + "' and '" +
                             targets[1] + "')");
        if (targets.empty() || targets.front().empty())
            throw UsageError("sanitize: no TARGET given (a disk as `zelwipe list` names it)");
        line.sanitize.target = targets.front();
        if (sanitizeReportDirectory == "none")
            line.sanitize.noReport = true;
        else if (!sanitizeReportDirectory.empty())
            line.sanitize.reportDirectory = sanitizeReportDirectory;
        if (line.sanitize.noReport && !line.sanitize.signKey.empty())
            throw UsageError(
                "sanitize: --sign-key signs the report, which --report none turns off");
        if (action->count() == 0)
            throw UsageError(
                "sanitize: no --action given (crypto, block, overwrite, format-crypto, "
                "format-user-data or ata-security-erase)");
        return;
    }

    line.command = Command::Erase;
    if (reportDirectory == "none")
        line.erase.noReport = true;
    else if (!reportDirectory.empty())
        line.erase.reportDirectory = reportDirectory;
    if (line.erase.noReport && !line.erase.signKey.empty())
        throw UsageError("erase: --sign-key signs the report, which --report none turns off");
    if (const std::vector<std::string> unknown = Words(*erase); !unknown.empty())
        throw UsageError("erase: unknown option '" + unknown.front() + "'");
    targets.insert(targets.end(), stray.begin(), stray.end());
    if (line.erase.all && !targets.empty())
        throw UsageError("erase: --all takes no TARGET ('" + targets.front() + "')");
    if (line.erase.includeLoop && !line.erase.all)
        throw UsageError("erase: --include-loop belongs to --all");
    if (!line.erase.all &&
        (targets.empty() || std::find(targets.begin(), targets.end(), "") != targets.end()))
        throw UsageError(
            "erase: no TARGET given (a disk as `zelwipe list` names it, or an image file)");
    line.erase.targets = targets;
    if (!targets.empty())
        line.erase.target = targets.front();
    if (scheme->count() == 0)
        throw UsageError("erase: no --scheme given (" + Alternatives([] {
                             std::vector<std::string> names;
                             for (const SchemeEntry& entry : kSchemes)
                                 names.push_back(entry.name);
                             return names;
                         }()) +
                         ")");
    if (line.erase.scheme != SchemeKind::Custom) {
        // The first custom option on the command line is named.
        for (const CLI::Option* option : erase->parse_order())
            if (std::find(customOnly.begin(), customOnly.end(), option) != customOnly.end())
                throw UsageError("erase: " + option->get_name() +
                                 " belongs to --scheme custom, not --scheme " +
                                 SchemeOf(line.erase.scheme).name);
        return;
    }
    // Custom texts that would be written as something else than given, or not at all.
    const EraseOptions& o = line.erase;
    const int mode = o.mode.value_or(CustomScheme::FillZeros);
    if (o.text && o.text->empty())
        throw UsageError(
            "erase: --text is empty, which would write zeros; give a text, or leave --text out "
            "for the program's own pattern");
    if (o.text && mode != CustomScheme::FillText)
        throw UsageError("erase: --text belongs to --mode text, not --mode " +
                         std::string(ModeName(mode)));
    if (o.signatureAtEnd && o.signature && o.signature->empty())
        throw UsageError("erase: --signature is empty, so --signature-at-end would write nothing");
    if (o.signature && !o.signatureAtEnd)
        throw UsageError("erase: --signature is written only with --signature-at-end");
}

// CLI11's refusals of the words themselves, in zelwipe's words: a value missing after an
// option ("--scheme: 1 required SCHEME missing"); any other in CLI11's own.
std::string Reword(const CLI::ParseError& e, const std::string& command) {
    const std::string what = e.what();
    const std::string prefix = command.empty() ? std::string() : command + ": ";
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
        if (const std::size_t colon = what.find(": "); colon != std::string::npos &&
                                                       what.compare(0, 2, "--") == 0 &&
                                                       what.find(" missing") != std::string::npos) {
            return prefix + what.substr(0, colon) + " needs a value";
        }
    }
    return prefix + what;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* line, std::string* error) {
    *line = CommandLine{};
    Parser parser(*line);
    // The help of the command it was asked for, or of everything.
    const auto help = [&] {
        *line = CommandLine{};
        line->command = Command::Help;
        line->help = parser.app.help("", CLI::AppFormatMode::All);
        return true;
    };
    try {
        // CLI11 takes the words last first.
        std::vector<std::string> words = parser.Normalized(args);
        std::reverse(words.begin(), words.end());
        parser.app.parse(words);
        parser.Check(args, *line);
        return true;
    } catch (const CLI::CallForHelp&) {
        return help();
    } catch (const CLI::CallForVersion& e) {
        *line = CommandLine{};
        line->command = Command::Help;
        line->help = std::string(e.what()) + "\n";
        return true;
    } catch (const CLI::ParseError& e) {
        if (parser.WantsHelp(args))
            return help();
        const std::vector<CLI::App*> chosen = parser.app.get_subcommands();
        *error = Reword(e, chosen.empty() ? std::string() : chosen.front()->get_name());
    } catch (const UsageError& e) {
        if (parser.WantsHelp(args))
            return help();
        *error = e.what();
    }
    return false;
}

std::string UsageText() {
    CommandLine line;
    Parser parser(line);
    return parser.app.help("", CLI::AppFormatMode::All);
}

}  // namespace zelwipe
