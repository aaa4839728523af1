#include "cli/zelwipe_options.h"

#include <cctype>
#include <cstring>

#include "engine/custom_scheme.h"

namespace zelwipe {

namespace {

// The words an option takes, with what each one means.
template <class T>
struct Named {
    const char* name;
    T value;
};

template <class T, std::size_t N>
bool Lookup(const Named<T> (&table)[N], const std::string& word, T* value) {
    for (const Named<T>& entry : table)
        if (word == entry.name) {
            *value = entry.value;
            return true;
        }
    return false;
}

constexpr Named<int> kModes[] = {
    {"ones", CustomScheme::FillOnes},
    {"zeros", CustomScheme::FillZeros},
    {"random", CustomScheme::FillRandom},
    {"text", CustomScheme::FillText},
};

constexpr Named<ProgressMode> kProgressModes[] = {
    {"auto", ProgressMode::Auto},
    {"bar", ProgressMode::Bar},
    {"lines", ProgressMode::Lines},
    {"none", ProgressMode::None},
};

// A decimal number without sign, blanks or leading '+', at most `limit`.
bool ParseUnsigned(const std::string& text, std::uint64_t limit, std::uint64_t* value) {
    if (text.empty() || text.size() > 20)
        return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (v > (limit - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

// "sector" or a byte count with an optional K/KiB or M/MiB suffix (binary multiples).
bool ParseTransfer(const std::string& text, std::uint32_t* bytes) {
    if (text == "sector") {
        *bytes = 0;
        return true;
    }
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
    std::string suffix = text.substr(digits);
    for (char& c : suffix)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::uint64_t unit = 1;
    if (suffix == "k" || suffix == "kib")
        unit = 1024;
    else if (suffix == "m" || suffix == "mib")
        unit = 1024 * 1024;
    else if (!suffix.empty())
        return false;
    std::uint64_t count = 0;
    if (!ParseUnsigned(text.substr(0, digits), kMaxTransferBytes, &count) || count == 0 ||
        count * unit > kMaxTransferBytes)
        return false;
    *bytes = static_cast<std::uint32_t>(count * unit);
    return true;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* line, std::string* error) {
    *line = CommandLine{};
    if (args.empty()) {
        *error = "no command given (list, erase or help)";
        return false;
    }
    const std::string& command = args[0];
    if (command == "help" || command == "--help" || command == "-h") {
        line->command = Command::Help;
        return true;
    }
    // A help request anywhere wins, so `zelwipe erase --help` shows the usage.
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            line->command = Command::Help;
            return true;
        }

    if (command == "list") {
        line->command = Command::List;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--json") {
                line->json = true;
                continue;
            }
            *error = "list: unknown argument '" + args[i] + "'";
            return false;
        }
        return true;
    }
    if (command != "erase") {
        *error = "unknown command '" + command + "' (list, erase or help)";
        return false;
    }

    line->command = Command::Erase;
    EraseOptions& o = line->erase;
    bool schemeGiven = false;
    bool targetGiven = false;
    bool optionsEnded = false;
    std::vector<std::string> customOnly;  // custom-scheme options seen, for the check below

    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            if (targetGiven) {
                *error = "erase: more than one TARGET ('" + o.target + "' and '" + arg + "')";
                return false;
            }
            o.target = arg;
            targetGiven = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // --name=value or --name value
        std::string name = arg;
        std::optional<std::string> inlineValue;
        if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        const auto flag = [&](bool* target) {
            if (inlineValue) {
                *error = "erase: " + name + " takes no value";
                return false;
            }
            *target = true;
            return true;
        };
        std::string value;
        const auto takeValue = [&]() {
            if (inlineValue) {
                value = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                *error = "erase: " + name + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };

        if (name == "--yes") {
            if (!flag(&o.yes))
                return false;
        } else if (name == "--signature-at-end") {
            if (!flag(&o.signatureAtEnd))
                return false;
            customOnly.push_back(name);
        } else if (name == "--sector-number") {
            if (!flag(&o.sectorNumber))
                return false;
            customOnly.push_back(name);
        } else if (name == "--scheme") {
            if (!takeValue())
                return false;
            const SchemeEntry* scheme = FindScheme(value);
            if (!scheme) {
                *error = "erase: unknown scheme '" + value +
                         "' (custom, dod, vsitr, schneier, gutmann or dsx)";
                return false;
            }
            o.scheme = scheme->kind;
            schemeGiven = true;
        } else if (name == "--mode") {
            if (!takeValue())
                return false;
            int mode = 0;
            if (!Lookup(kModes, value, &mode)) {
                *error = "erase: unknown mode '" + value + "' (ones, zeros, random or text)";
                return false;
            }
            o.mode = mode;
            customOnly.push_back(name);
        } else if (name == "--passes") {
            if (!takeValue())
                return false;
            std::uint64_t passes = 0;
            if (!ParseUnsigned(value, 1000000, &passes) || passes < 1 || passes > 35) {
                *error = "erase: --passes must be a whole number from 1 to 35, not '" + value + "'";
                return false;
            }
            o.passes = static_cast<std::uint32_t>(passes);
            customOnly.push_back(name);
        } else if (name == "--text") {
            if (!takeValue())
                return false;
            o.text = value;
            customOnly.push_back(name);
        } else if (name == "--signature") {
            if (!takeValue())
                return false;
            o.signature = value;
            customOnly.push_back(name);
        } else if (name == "--log") {
            if (!takeValue())
                return false;
            if (value.empty()) {
                *error = "erase: --log needs a path";
                return false;
            }
            o.logPath = value;
        } else if (name == "--clock") {
            if (!takeValue())
                return false;
            std::uint64_t clock = 0;
            if (!ParseUnsigned(value, 0xFFFFFFFFu, &clock)) {
                *error = "erase: --clock must be seconds since 1970 from 0 to 4294967295, not '" +
                         value + "'";
                return false;
            }
            o.clock = static_cast<std::uint32_t>(clock);
        } else if (name == "--transfer") {
            if (!takeValue())
                return false;
            if (!ParseTransfer(value, &o.transferBytes)) {
                *error =
                    "erase: --transfer must be 'sector' or a size from 1 sector to 64M "
                    "(bytes, or with K or M), not '" +
                    value + "'";
                return false;
            }
        } else if (name == "--sector-size") {
            if (!takeValue())
                return false;
            if (value != "512" && value != "4096") {
                *error = "erase: --sector-size must be 512 or 4096, not '" + value + "'";
                return false;
            }
            o.sectorSize = value == "512" ? 512u : 4096u;
        } else if (name == "--progress") {
            if (!takeValue())
                return false;
            if (!Lookup(kProgressModes, value, &o.progress)) {
                *error = "erase: unknown progress '" + value + "' (auto, bar, lines or none)";
                return false;
            }
        } else {
            *error = "erase: unknown option '" + name + "'";
            return false;
        }
    }

    if (!targetGiven || o.target.empty()) {
        *error = "erase: no TARGET given (a disk as `zelwipe list` names it, or an image file)";
        return false;
    }
    if (!schemeGiven) {
        *error = "erase: no --scheme given (custom, dod, vsitr, schneier, gutmann or dsx)";
        return false;
    }
    if (o.scheme != SchemeKind::Custom && !customOnly.empty()) {
        *error = "erase: " + customOnly.front() + " belongs to --scheme custom, not --scheme " +
                 SchemeOf(o.scheme).name;
        return false;
    }
    return true;
}

const char* UsageText() {
    return R"(Usage:
  zelwipe list [--json]
  zelwipe erase TARGET --scheme SCHEME [options]
  zelwipe help | --help

list        Every disk with its device type, model, location, serial number, sectors,
            capacity (MB = 1,048,576 bytes), adapter, volumes and mount points, and
            whether it holds the running system or is in use. Disks are opened for
            reading only. --json prints one JSON array of objects with the keys
            path, device_type, model, location, serial, sectors, sector_size,
            capacity_mb, adapter, volumes, mount_points, system_disk, in_use,
            opened, open_error.

erase       Overwrites every sector of TARGET, pass after pass, and writes the erase
            log. TARGET is a disk's device path as `zelwipe list` prints it, or a
            regular image file, which is erased as a disk of its own (its size must
            be a whole number of sectors). The disk holding the running system and
            disks in use (mounted, swap, held by another program) are refused.

Schemes (--scheme):
  custom      your own pattern, see the custom options below (default: zeros, 1 pass)
  dod         US DoD 5220.22-M: 0xAA, 0x55, random (3 passes)
  vsitr       German VSITR: 0x00/0xFF by turns, then 0xAA (7 passes)
  schneier    Bruce Schneier: 0xFF, 0x00, five random passes (7 passes)
  gutmann     Peter Gutmann: random and fixed patterns (35 passes)
  dsx         RCMP DSX: zeros, ones, a stamp text, each pass read back and verified
              (3 write passes + 3 verification passes)

Custom scheme options (only with --scheme custom):
  --mode ones|zeros|random|text   what every pass writes (default zeros)
  --passes N                      1 to 35 passes (default 1)
  --text T                        the text of --mode text (default: the program's own
                                  pattern of dots and colons)
  --signature S                   the signature text (default "ZEL")
  --signature-at-end              write the signature into the last bytes of every sector
  --sector-number                 write "Sector N" at the start of every sector
  Texts are taken as UTF-8 and stored as Windows-1252 bytes; characters it lacks
  become '?'.

Other options:
  --log PATH          where the erase log goes (default: the program's usual log,
                      /ZelWipe.txt)
  --yes               no confirmation; without it zelwipe shows the disk and asks you
                      to type "yes", and refuses when standard input is no terminal
  --clock SECONDS     use this calendar time (seconds since 1970) instead of the current
                      one for the random seeds and the DSX stamp, so a run can be
                      repeated and checked
  --transfer SIZE     bytes per transfer: 'sector' for single sectors, or a size with
                      an optional K or M suffix (binary), rounded down to whole sectors,
                      up to 64M (default 1M). The content of the disk and the log do not
                      depend on it.
  --sector-size 512|4096   sector size of an image file (default 512)
  --progress auto|bar|lines|none   on standard error: a bar redrawn in place (auto on
                      a terminal), a line per pass and per 10 % (auto otherwise), or
                      nothing until the end
  --                  ends the options (for a TARGET starting with "--")

At the end a summary goes to standard output: sectors, passes, errors, time, speed
(MB/s = 1,000,000 bytes per second) and the log's path. Ctrl-C (SIGINT) or SIGTERM
aborts the erasure as the program's abort button does: the current transfer is finished,
the abort record is written and the log closed.

Exit codes: 0 all passes completed without a sector error; 1 completed with sector
errors; 2 refused or bad usage; 3 aborted.
)";
}

}  // namespace zelwipe
