// zelwipe's command line: what it accepts, and every refusal, each with its exit code and a
// message that says why, and nothing written to the disk or the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "cli/zelwipe_options.h"
#include "engine/custom_scheme.h"
#include "sim/sim_machine.h"
#include "sys/forwarding_platform.h"
#include "temp_dir.h"
#include "zelwipe_test_util.h"

namespace {

using zeltest::PrintTo;
using zelwipe::CommandLine;
using zelwipe::ParseCommandLine;

// --- parsing ------------------------------------------------------------------------------

struct ParseCase {
    const char* name;
    std::vector<std::string> args;
    const char* error;  // a part of the message; null: accepted
};

const ParseCase kParseCases[] = {
    {.name = "NoCommand", .args = {}, .error = "no command"},
    {.name = "UnknownCommand", .args = {"wipe"}, .error = "unknown command 'wipe'"},
    {.name = "Help", .args = {"help"}, .error = nullptr},
    {.name = "HelpOption", .args = {"--help"}, .error = nullptr},
    {.name = "HelpInsideErase", .args = {"erase", "--help"}, .error = nullptr},
    {.name = "List", .args = {"list"}, .error = nullptr},
    {.name = "ListJson", .args = {"list", "--json"}, .error = nullptr},
    {.name = "ListUnknownOption", .args = {"list", "--all"}, .error = "unknown argument '--all'"},
    {.name = "EraseMinimal", .args = {"erase", "d.img", "--scheme", "dod"}, .error = nullptr},
    {.name = "EraseNoTarget", .args = {"erase", "--scheme", "dod"}, .error = "no TARGET"},
    {.name = "EraseTwoTargets", .args = {"erase", "a", "b", "--scheme", "dod"}, .error = nullptr},
    {.name = "EraseAll", .args = {"erase", "--all", "--scheme", "dod"}, .error = nullptr},
    {.name = "EraseAllWithLoops",
     .args = {"erase", "--all", "--include-loop", "--scheme", "dod"},
     .error = nullptr},
    {.name = "AllWithATarget",
     .args = {"erase", "--all", "a", "--scheme", "dod"},
     .error = "--all takes no TARGET ('a')"},
    {.name = "IncludeLoopWithoutAll",
     .args = {"erase", "a", "--include-loop", "--scheme", "dod"},
     .error = "--include-loop belongs to --all"},
    {.name = "EmptySecondTarget",
     .args = {"erase", "a", "", "--scheme", "dod"},
     .error = "no TARGET given"},
    {.name = "ProgressJson",
     .args = {"erase", "a", "--scheme", "dod", "--progress", "json"},
     .error = nullptr},
    {.name = "EraseNoScheme", .args = {"erase", "d.img"}, .error = "no --scheme"},
    {.name = "UnknownScheme",
     .args = {"erase", "d.img", "--scheme", "quick"},
     .error = "unknown scheme 'quick'"},
    {.name = "SchemeWithoutValue",
     .args = {"erase", "d.img", "--scheme"},
     .error = "needs a value"},
    {.name = "UnknownOption",
     .args = {"erase", "d.img", "--scheme", "dod", "--force"},
     .error = "unknown option '--force'"},
    {.name = "FlagWithValue",
     .args = {"erase", "d.img", "--scheme", "dod", "--yes=no"},
     .error = "--yes takes no value"},
    {.name = "PassesZero",
     .args = {"erase", "d.img", "--scheme", "custom", "--passes", "0"},
     .error = "--passes must be a whole number from 1 to 35"},
    {.name = "Passes36",
     .args = {"erase", "d.img", "--scheme", "custom", "--passes", "36"},
     .error = "from 1 to 35, not '36'"},
    {.name = "PassesNotANumber",
     .args = {"erase", "d.img", "--scheme", "custom", "--passes", "3x"},
     .error = "from 1 to 35"},
    {.name = "Passes35",
     .args = {"erase", "d.img", "--scheme", "custom", "--passes", "35"},
     .error = nullptr},
    {.name = "UnknownMode",
     .args = {"erase", "d.img", "--scheme", "custom", "--mode", "twos"},
     .error = "unknown mode 'twos'"},
    {.name = "PassesWithDod",
     .args = {"erase", "d.img", "--scheme", "dod", "--passes", "2"},
     .error = "--passes belongs to --scheme custom, not --scheme dod"},
    {.name = "ModeWithGutmann",
     .args = {"erase", "d.img", "--mode", "ones", "--scheme", "gutmann"},
     .error = "--mode belongs to --scheme custom"},
    {.name = "TextWithDsx",
     .args = {"erase", "d.img", "--scheme", "dsx", "--text", "x"},
     .error = "--text belongs to --scheme custom"},
    {.name = "SignatureWithVsitr",
     .args = {"erase", "d.img", "--scheme", "vsitr", "--signature-at-end"},
     .error = "--signature-at-end belongs to --scheme custom"},
    {.name = "SectorNumberWithSchneier",
     .args = {"erase", "d.img", "--scheme", "schneier", "--sector-number"},
     .error = "--sector-number belongs to --scheme custom"},
    {.name = "TransferZero",
     .args = {"erase", "d.img", "--scheme", "dod", "--transfer", "0"},
     .error = "--transfer must be"},
    {.name = "TransferTooLarge",
     .args = {"erase", "d.img", "--scheme", "dod", "--transfer", "65M"},
     .error = "--transfer must be"},
    {.name = "TransferUnknownSuffix",
     .args = {"erase", "d.img", "--scheme", "dod", "--transfer", "1G"},
     .error = "--transfer must be"},
    {.name = "Transfer64M",
     .args = {"erase", "d.img", "--scheme", "dod", "--transfer", "64M"},
     .error = nullptr},
    {.name = "SectorSize1024",
     .args = {"erase", "d.img", "--scheme", "dod", "--sector-size", "1024"},
     .error = "--sector-size must be 512 or 4096"},
    {.name = "ClockNegative",
     .args = {"erase", "d.img", "--scheme", "dod", "--clock", "-1"},
     .error = "--clock must be"},
    {.name = "ClockTooLarge",
     .args = {"erase", "d.img", "--scheme", "dod", "--clock", "4294967296"},
     .error = "--clock must be"},
    {.name = "UnknownProgress",
     .args = {"erase", "d.img", "--scheme", "dod", "--progress", "dots"},
     .error = "unknown progress 'dots'"},
    {.name = "UnknownGenerator",
     .args = {"erase", "d.img", "--scheme", "dod", "--generator", "isaac"},
     .error = "unknown generator 'isaac'"},
    {.name = "FastGenerator",
     .args = {"erase", "d.img", "--scheme", "gutmann", "--generator", "fast"},
     .error = nullptr},
    {.name = "EmptyLog",
     .args = {"erase", "d.img", "--scheme", "dod", "--log="},
     .error = "--log needs a path"},
    {.name = "TargetAfterDoubleDash",
     .args = {"erase", "--scheme", "dod", "--", "--odd-name"},
     .error = nullptr},
    {.name = "SecondTargetAfterDoubleDash",
     .args = {"erase", "a", "--scheme", "dod", "--", "b"},
     .error = nullptr},
    {.name = "FlagWithTrue",
     .args = {"erase", "d.img", "--scheme", "dod", "--yes=true"},
     .error = "--yes takes no value"},
    {.name = "ListFlagWithValue", .args = {"list", "--json=1"}, .error = "--json takes no value"},
    {.name = "UnknownCommandBeforeACommand",
     .args = {"wipe", "erase", "d.img", "--scheme", "dod"},
     .error = "unknown command 'wipe'"},
    {.name = "HelpWinsOverAFault",
     .args = {"erase", "d.img", "--passes", "0", "--help"},
     .error = nullptr},
    // CLI11 would take the next word as the value whatever it is: "--log --yes" would log to a
    // file named "--yes" and drop the --yes. Refused for every option that takes a value.
    {.name = "OptionAsTheValueOfAnOption",
     .args = {"erase", "d.img", "--scheme", "--yes"},
     .error = "--scheme needs a value, not '--yes'"},
    {.name = "OptionAsTheLogPath",
     .args = {"erase", "d.img", "--scheme", "dod", "--log", "--yes"},
     .error = "--log needs a value, not '--yes'; a value that starts with \"--\" is given as "
              "--log=--yes, a file of that name as ./--yes"},
    {.name = "DoubleDashAsAValue",
     .args = {"erase", "d.img", "--scheme", "dod", "--operator", "--", "x"},
     .error = "--operator needs a value, not '--'"},
    {.name = "OptionAsTheReportFolder",
     .args = {"sanitize", "/dev/simsda", "--action", "crypto", "--report", "--yes"},
     .error = "sanitize: --report needs a value, not '--yes'"},
    {.name = "OptionAsTheKey",
     .args = {"verify-report", "r.json", "--public-key", "--help-me"},
     .error = "verify-report: --public-key needs a value, not '--help-me'"},
    {.name = "DashedValueWithEquals",
     .args = {"erase", "d.img", "--scheme", "dod", "--log=--yes"},
     .error = nullptr},
    {.name = "DashedFileAsRelativePath",
     .args = {"erase", "d.img", "--scheme", "dod", "--log", "./--yes"},
     .error = nullptr},
    {.name = "SingleDashValue",
     .args = {"erase", "d.img", "--scheme", "dod", "--operator", "-"},
     .error = nullptr},
    // An operator's name goes into reports people sign: nothing in it may forge or hide a line.
    {.name = "OperatorWithALineBreak",
     .args = {"erase", "d.img", "--scheme", "dod", "--operator", "Ann\nResult: completed"},
     .error = "erase: --operator takes a name of at most 100 characters"},
    {.name = "OperatorWithATerminalEscape",
     .args = {"sanitize", "/dev/simsda", "--action", "crypto", "--operator", "Ann\x1b[2K"},
     .error = "sanitize: --operator takes a name"},
    {.name = "OperatorWithADirectionOverride",
     .args = {"erase", "d.img", "--scheme", "dod", "--operator", "Ann \xE2\x80\xAEnoB"},
     .error = "--operator takes a name"},
    {.name = "OperatorNotUtf8",
     .args = {"erase", "d.img", "--scheme", "dod", "--operator", "Ann\xff"},
     .error = "in UTF-8"},
    {.name = "OperatorTooLong",
     .args = {"erase", "d.img", "--scheme", "dod", "--operator", std::string(101, 'a')},
     .error = "at most 100 characters"},
    {.name = "OperatorOfAHundredWideCharacters",
     .args = {"erase", "d.img", "--scheme", "dod", "--operator",
              [] {
                  std::string name;
                  for (int i = 0; i < 100; ++i)
                      name += "\xC3\xA4";  // ä: two bytes, one character
                  return name;
              }()},
     .error = nullptr},
    // Custom texts that would be written as something else than given, or not at all.
    {.name = "EmptyText",
     .args = {"erase", "d.img", "--scheme", "custom", "--mode", "text", "--text", ""},
     .error = "--text is empty, which would write zeros"},
    {.name = "EmptyTextWithEquals",
     .args = {"erase", "d.img", "--scheme", "custom", "--mode", "text", "--text="},
     .error = "--text is empty"},
    {.name = "TextWithoutTextMode",
     .args = {"erase", "d.img", "--scheme", "custom", "--text", "abc"},
     .error = "--text belongs to --mode text, not --mode zeros"},
    {.name = "TextWithRandomMode",
     .args = {"erase", "d.img", "--scheme", "custom", "--mode", "random", "--text", "abc"},
     .error = "--text belongs to --mode text, not --mode random"},
    {.name = "TextModeWithoutText",
     .args = {"erase", "d.img", "--scheme", "custom", "--mode", "text"},
     .error = nullptr},
    {.name = "EmptySignatureAtEnd",
     .args = {"erase", "d.img", "--scheme", "custom", "--signature", "", "--signature-at-end"},
     .error = "--signature is empty, so --signature-at-end would write nothing"},
    {.name = "SignatureWithoutAtEnd",
     .args = {"erase", "d.img", "--scheme", "custom", "--signature", "S"},
     .error = "--signature is written only with --signature-at-end"},
};

class ParseTable : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, AcceptsOrNamesTheFault) {
    const ParseCase& c = GetParam();
    CommandLine line;
    std::string error;
    const bool ok = ParseCommandLine(c.args, &line, &error);
    if (!c.error) {
        EXPECT_TRUE(ok) << error;
        return;
    }
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseTable, testing::ValuesIn(kParseCases), zeltest::CaseName{});

TEST(Parse, TakesEveryEraseSetting) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(ParseCommandLine({"erase",
                                  "--scheme=custom",
                                  "--mode",
                                  "text",
                                  "--passes",
                                  "7",
                                  "--text",
                                  "abc",
                                  "--signature",
                                  "S",
                                  "--signature-at-end",
                                  "--sector-number",
                                  "--log",
                                  "/tmp/l.txt",
                                  "--yes",
                                  "--clock",
                                  "4294967295",
                                  "--transfer",
                                  "256k",
                                  "--sector-size",
                                  "4096",
                                  "--progress",
                                  "lines",
                                  "img"},
                                 &line, &error))
        << error;
    const zelwipe::EraseOptions& o = line.erase;
    EXPECT_EQ(o.target, "img");
    EXPECT_EQ(o.scheme, zelwipe::SchemeKind::Custom);
    EXPECT_EQ(o.mode, CustomScheme::FillText);
    EXPECT_EQ(o.passes, 7u);
    EXPECT_EQ(o.text, "abc");
    EXPECT_EQ(o.signature, "S");
    EXPECT_TRUE(o.signatureAtEnd);
    EXPECT_TRUE(o.sectorNumber);
    EXPECT_EQ(o.logPath, "/tmp/l.txt");
    EXPECT_TRUE(o.yes);
    EXPECT_EQ(o.clock, 4294967295u);
    EXPECT_EQ(o.transferBytes, 256u * 1024);
    EXPECT_EQ(o.sectorSize, 4096u);
    EXPECT_EQ(o.progress, zelwipe::ProgressMode::Lines);
    EXPECT_EQ(o.generator, zelwipe::Generator::Default);
}

// "--name=" is an empty value, not "--name" waiting for the next word; a later value of an
// option replaces an earlier one.
TEST(Parse, EmptyValuesAndRepeatedOptions) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(ParseCommandLine({"erase", "img", "--scheme=dod", "--operator=", "--scheme",
                                  "custom", "--passes=2", "--passes=3", "--yes"},
                                 &line, &error))
        << error;
    EXPECT_EQ(line.erase.target, "img");
    EXPECT_EQ(line.erase.scheme, SchemeKind::Custom);
    EXPECT_EQ(line.erase.operatorName, "");
    EXPECT_EQ(line.erase.passes, 3u);
    EXPECT_TRUE(line.erase.yes);
}

// Every TARGET in order, the words after "--" among them.
// Blanks around an operator's name are not part of it.
TEST(Parse, TheOperatorsNameWithoutBlanksAround) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(ParseCommandLine({"erase", "img", "--scheme", "dod", "--operator", "  Ann Lee "},
                                 &line, &error))
        << error;
    EXPECT_EQ(line.erase.operatorName, "Ann Lee");
}

TEST(Parse, TakesEveryTarget) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(
        ParseCommandLine({"erase", "a", "--scheme", "dod", "b", "--", "--c"}, &line, &error))
        << error;
    EXPECT_EQ(line.erase.targets, (std::vector<std::string>{"a", "b", "--c"}));
    EXPECT_EQ(line.erase.target, "a");
    EXPECT_FALSE(line.erase.all);
    ASSERT_TRUE(
        ParseCommandLine({"erase", "--all", "--include-loop", "--scheme", "dod"}, &line, &error));
    EXPECT_TRUE(line.erase.all);
    EXPECT_TRUE(line.erase.includeLoop);
    EXPECT_TRUE(line.erase.targets.empty());
}

TEST(Parse, TransferSizes) {
    const struct {
        const char* text;
        std::uint32_t bytes;
    } sizes[] = {{"sector", 0},    {"512", 512},       {"4K", 4096},  {"4KiB", 4096},
                 {"1M", 1u << 20}, {"2mib", 2u << 20}, {"1000", 1000}};
    for (const auto& s : sizes) {
        CommandLine line;
        std::string error;
        ASSERT_TRUE(ParseCommandLine({"erase", "x", "--scheme", "dod", "--transfer", s.text}, &line,
                                     &error))
            << s.text << ": " << error;
        EXPECT_EQ(line.erase.transferBytes, s.bytes) << s.text;
    }
    CommandLine line;
    std::string error;
    ASSERT_TRUE(ParseCommandLine({"erase", "x", "--scheme", "dod"}, &line, &error));
    EXPECT_EQ(line.erase.transferBytes, zelwipe::kDefaultTransferBytes);
}

TEST(Usage, HelpPrintsTheFullUsage) {
    for (const char* help : {"help", "--help"}) {
        const zeltest::RunResult r = zeltest::RunZelwipe({help});
        EXPECT_EQ(r.code, 0);
        for (const char* part : {"zelwipe list [--json]", "zelwipe erase TARGET --scheme",
                                 "--signature-at-end", "--transfer SIZE", "Exit codes"})
            EXPECT_NE(r.out.find(part), std::string::npos) << part;
    }
}

TEST(Usage, HelpOfOneCommandShowsItsOptions) {
    const zeltest::RunResult r = zeltest::RunZelwipe({"erase", "--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* part : {"zelwipe erase TARGET --scheme", "--signature-at-end", "--transfer",
                             "dsx       RCMP DSX"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    EXPECT_EQ(r.out.find("--json"), std::string::npos) << "the list command's option";
}

TEST(Usage, VersionIsTheProjectVersion) {
    const zeltest::RunResult r = zeltest::RunZelwipe({"--version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "zelwipe (ZEL Quillane) " ZEL_PROJECT_VERSION "\n");
}

TEST(Usage, BadUsageExitsWithTwoAndPointsToHelp) {
    const zeltest::RunResult r = zeltest::RunZelwipe({"erase", "x", "--scheme", "nope"});
    EXPECT_EQ(r.code, zelwipe::kExitRefused);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("zelwipe: erase: unknown scheme 'nope'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Try 'zelwipe --help'."), std::string::npos);
}

// --- refusals of erase --------------------------------------------------------------------

// Every refusal leaves the target as it was and creates no log.
class Refusal : public testing::Test {
  protected:
    void SetUp() override {
        m_image = (m_dir.Path() / "disk.img").string();
        m_log = (m_dir.Path() / "log.txt").string();
    }
    void MakePatternImage(std::uint64_t bytes) {
        std::ofstream(m_image, std::ios::binary) << std::string(bytes, 'Z');
    }
    void ExpectUntouched(std::uint64_t bytes) {
        EXPECT_EQ(zeltest::ReadText(m_image), std::string(bytes, 'Z'));
        EXPECT_FALSE(std::filesystem::exists(m_log));
    }
    std::vector<std::string> Erase(std::vector<std::string> more) {
        std::vector<std::string> args = {"erase",      m_image, "--scheme", "vsitr",
                                         "--progress", "none",  "--log",    m_log};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    zeltest::TempDir m_dir;
    std::string m_image;
    std::string m_log;
};

TEST_F(Refusal, ImageNotAWholeNumberOfSectors) {
    MakePatternImage(1000);
    const zeltest::RunResult r = zeltest::RunZelwipe(Erase({"--yes"}));
    EXPECT_EQ(r.code, zelwipe::kExitRefused);
    EXPECT_NE(r.err.find("size (1000 bytes) is not a whole number of 512-byte sectors"),
              std::string::npos)
        << r.err;
    ExpectUntouched(1000);
}

TEST_F(Refusal, ImageNotAWholeNumberOf4096ByteSectors) {
    MakePatternImage(3 * 512);
    const zeltest::RunResult r = zeltest::RunZelwipe(Erase({"--yes", "--sector-size", "4096"}));
    EXPECT_EQ(r.code, zelwipe::kExitRefused);
    EXPECT_NE(r.err.find("not a whole number of 4096-byte sectors"), std::string::npos) << r.err;
    ExpectUntouched(3 * 512);
}

TEST_F(Refusal, EmptyImage) {
    MakePatternImage(0);
    const zeltest::RunResult r = zeltest::RunZelwipe(Erase({"--yes"}));
    EXPECT_EQ(r.code, zelwipe::kExitRefused);
    EXPECT_NE(r.err.find("the image file is empty"), std::string::npos) << r.err;
}

TEST_F(Refusal, TransferSmallerThanASector) {
    MakePatternImage(8192);
    const zeltest::RunResult r =
        zeltest::RunZelwipe(Erase({"--yes", "--sector-size", "4096", "--transfer", "1K"}));
    EXPECT_EQ(r.code, zelwipe::kExitRefused);
    EXPECT_NE(r.err.find("--transfer 1024 is smaller than one sector"), std::string::npos) << r.err;
    ExpectUntouched(8192);
}

TEST_F(Refusal, NoTerminalAndNoYes) {
    MakePatternImage(4096);
    const zeltest::RunResult r = zeltest::RunZelwipe(Erase({}), nullptr, "yes\n", false);
    EXPECT_EQ(r.code, zelwipe::kExitRefused);
    EXPECT_NE(r.err.find("standard input is no terminal to confirm on; give --yes"),
              std::string::npos)
        << r.err;
    ExpectUntouched(4096);
}

TEST_F(Refusal, AnswerOtherThanYes) {
    MakePatternImage(4096);
    for (const char* answer : {"no\n", "y\n", "YES\n", ""}) {
        const zeltest::RunResult r = zeltest::RunZelwipe(Erase({}), nullptr, answer, true);
        EXPECT_EQ(r.code, zelwipe::kExitRefused) << answer;
        EXPECT_NE(r.err.find("not confirmed; nothing was written"), std::string::npos) << r.err;
        ExpectUntouched(4096);
    }
}

TEST_F(Refusal, ConfirmedWithYesErases) {
    MakePatternImage(4096);
    const zeltest::RunResult r = zeltest::RunZelwipe(Erase({}), nullptr, "yes\n", true);
    ASSERT_EQ(r.code, zelwipe::kExitCompleted) << r.err;
    // The question shows the disk first.
    for (const std::string& part :
         {"overwrite every sector of this image file:\n  " + m_image, std::string("Model"),
          std::string("ZEL Image file"), std::string("Sectors       8 x 512 bytes"),
          std::string("Capacity      4,096 bytes"), std::string("German VSITR Standard (7 Passes)"),
          std::string("Type yes to erase it")})
        EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
    EXPECT_EQ(zeltest::ReadText(m_image), std::string(4096, '\xAA'));
    EXPECT_EQ(zeltest::ReadText(m_log), zeltest::CompletedLog(m_image, 7));
}

// Disks of a simulated machine: the refusals of the main window's Start.
struct DiskCase {
    const char* name;
    void (*build)(sim::SimMachine&, sim::SimDisk&);
    std::vector<std::string> extra;
    const char* message;
};

const DiskCase kDiskCases[] = {
    {.name = "SystemDisk",
     .build = [](sim::SimMachine& m, sim::SimDisk&) { m.AddVolume().Extent(0).Path(u"C:\\"); },
     .extra = {},
     .message = "/dev/simsd0: Drive cannot be erased if it contains an active Windows "
                "installation."},
    // Where the system has no drive letters, the refusal says the running system, not Windows.
    {.name = "RunningSystemDisk",
     .build =
         [](sim::SimMachine& m, sim::SimDisk&) {
             m.WindowsDirectory(u"/");
             m.AddVolume().Extent(0).Path(u"/");
         },
     .extra = {"--log", "/ZelWipe.txt"},
     .message = "/dev/simsd0: This drive holds the running system and cannot be erased."},
    {.name = "InUse",
     .build = [](sim::SimMachine&, sim::SimDisk& d) { d.InUse(); },
     .extra = {},
     .message = "/dev/simsd0: The drive is in use: a file system on it is mounted, it is used as "
                "swap, or another program holds it. Unmount it and try again."},
    {.name = "CannotBeOpened",
     .build = [](sim::SimMachine&, sim::SimDisk& d) { d.OpenFails(sys::ERROR_ACCESS_DENIED); },
     .extra = {},
     .message = "/dev/simsd0: The drive cannot be opened for erasure: erasing a disk needs "
                "administrator rights."},
    {.name = "WriteProtected",
     .build = [](sim::SimMachine&, sim::SimDisk& d) { d.ReadOnly(); },
     .extra = {},
     .message = "/dev/simsd0: The drive is write-protected (read-only)"},
    {.name = "NoSuchDisk",
     .build = [](sim::SimMachine&, sim::SimDisk&) {},
     .extra = {"/dev/simsd7"},
     .message = "/dev/simsd7: no such disk"},
    {.name = "SectorSizeOnADisk",
     .build = [](sim::SimMachine&, sim::SimDisk&) {},
     .extra = {"--sector-size", "4096"},
     .message = "erase: --sector-size applies to image files only"},
    {.name = "NoSectors",
     .build = [](sim::SimMachine&, sim::SimDisk& d) { d.ReadCapacity10Fails(); },
     .extra = {},
     .message = "/dev/simsd0: the disk reports no sectors"},
    // READ CAPACITY answered with what the system's size of the disk contradicts.
    {.name = "SectorCountDiffersFromTheSystems",
     .build = [](sim::SimMachine&,
                 sim::SimDisk& d) { d.ReadCapacity10Fails(sys::ERROR_INVALID_DATA); },
     .extra = {},
     .message = "/dev/simsd0: The drive reports a sector count that differs from the size the "
                "system reports for it"},
};

class DiskRefusal : public testing::TestWithParam<DiskCase> {};

TEST_P(DiskRefusal, RefusesWithTheReasonAndWritesNothing) {
    const DiskCase& c = GetParam();
    zeltest::TempDir root;
    sim::SimMachine machine;
    machine.WindowsDriveRoot(root.Path());
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsd0").Sectors(64);
    machine.AddDisk(u"/dev/simsd1").Sectors(64);
    c.build(machine, disk);
    std::vector<std::string> args = {"erase", "--scheme", "dod",
                                     "--yes", "--log",    "C:\\ZelWipe.txt"};
    bool targetGiven = false;
    for (const std::string& e : c.extra)
        targetGiven |= e.rfind("/dev/", 0) == 0;
    if (!targetGiven)
        args.push_back("/dev/simsd0");
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const zeltest::RunResult r = zeltest::RunZelwipe(args, &machine);
    EXPECT_EQ(r.code, zelwipe::kExitRefused);
    EXPECT_NE(r.err.find(std::string("zelwipe: ") + c.message), std::string::npos) << r.err;
    EXPECT_EQ(machine.Disk(0).WriteCount(), 0u);
    EXPECT_EQ(machine.Disk(1).WriteCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(root.Path() / "ZelWipe.txt"));
    EXPECT_EQ(machine.Disk(0).ExclusiveHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DiskRefusal, testing::ValuesIn(kDiskCases), zeltest::CaseName{});

// The question shows what the run will erase: the disk's own sector count and its capacity,
// also for a disk on an unknown bus, which the list counts in the geometry's whole cylinders
// (none for a disk this small).
TEST(DiskErase, TheQuestionShowsTheSectorsThatWillBeErased) {
    zeltest::TempDir root;
    sim::SimMachine machine;
    machine.WindowsDriveRoot(root.Path());
    machine.AddDisk(u"/dev/simsd0").AdapterQueryFails().Sectors(2048, 4096);
    const zeltest::RunResult r =
        zeltest::RunZelwipe({"erase", "/dev/simsd0", "--scheme", "dod", "--log", "C:\\ZelWipe.txt"},
                            &machine, "no\n", true);
    EXPECT_EQ(r.code, zelwipe::kExitRefused) << r.err;
    for (const char* part : {"Device Type   Hard Drive on unknown interface\n",
                             "Sectors       2,048 x 4096 bytes\n", "Capacity      8 MB\n"})
        EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
    EXPECT_EQ(machine.Disk(0).WriteCount(), 0u);
}

// Only the target is ever opened for writing; the other disks are looked at read-only.
TEST(DiskErase, OpensNoOtherDiskForWriting) {
    zeltest::TempDir root;
    sim::SimMachine machine;
    machine.WindowsDriveRoot(root.Path());
    machine.AddDisk(u"/dev/simsd0").Sectors(64);
    machine.AddDisk(u"/dev/simsd1").Sectors(64);
    // A disk opened for writing cannot be opened here: the erasure must still go ahead.
    class Watch : public sys::ForwardingPlatform {
      public:
        using ForwardingPlatform::ForwardingPlatform;
        sys::HANDLE CreateFile(sys::LPCWSTR path, sys::DWORD access, sys::DWORD share,
                               sys::DWORD disposition, sys::DWORD attributes) override {
            if (std::u16string_view(path) == u"/dev/simsd0" && (access & sys::GENERIC_WRITE))
                ++writableOpensOfOther;
            return ForwardingPlatform::CreateFile(path, access, share, disposition, attributes);
        }
        int writableOpensOfOther = 0;
    } watch(machine);
    const zeltest::RunResult r =
        zeltest::RunZelwipe({"erase", "/dev/simsd1", "--scheme", "vsitr", "--yes", "--progress",
                             "none", "--log", "C:\\ZelWipe.txt"},
                            &watch);
    ASSERT_EQ(r.code, zelwipe::kExitCompleted) << r.err;
    EXPECT_EQ(watch.writableOpensOfOther, 0);
    EXPECT_EQ(machine.Disk(0).WriteCount(), 0u);
    EXPECT_EQ(machine.Disk(1).SectorBytes(63), std::vector<sys::BYTE>(512, 0xAA));
    EXPECT_EQ(zeltest::ReadText(root.Path() / "ZelWipe.txt"),
              zeltest::CompletedLog("/dev/simsd1", 7));
}

}  // namespace
