// `zelwipe sanitize` on simulated disks, followed on the machine's clock: every kind of
// action to its end with the summary and the report, the refusals (those of erase and the
// firmware's own), a sanitize already running, a failed one, and the following stopped.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "case_name.h"
#include "cli/zelwipe.h"
#include "disklib/ata_commands.h"
#include "disklib/drive.h"
#include "sim/sim_machine.h"
#include "sim_sanitize_clock.h"
#include "temp_dir.h"
#include "zelwipe_test_util.h"

namespace {

using zeltest::PrintTo;

constexpr std::uint64_t kSectors = 512;

std::vector<sys::BYTE> Content(std::uint64_t sector) {
    std::vector<sys::BYTE> bytes(512);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<sys::BYTE>(sector + i * 3 + 1);
    return bytes;
}

sim::IdentifyData AtaSsd() {
    sim::IdentifyData id;
    id.Model("ZEL SIM SSD").Serial("SSD0001").Lba48Sectors(kSectors).Word(217, 1);
    return id;
}

class SanitizeCommandTest : public ::testing::Test {
  protected:
    sim::SimDisk AddDisk(std::u16string path = u"/dev/simsda") {
        sim::SimDisk disk = m_machine.AddDisk(std::move(path)).Sectors(kSectors);
        for (std::uint64_t s = 0; s < kSectors; ++s)
            disk.Fill(s, Content(s));
        return disk;
    }

    zeltest::RunResult Run(std::vector<std::string> args, const std::string& input = {},
                           bool terminal = false) {
        args.insert(args.begin(), "sanitize");
        args.push_back("--report");
        args.push_back(m_reports.Path().string());
        std::FILE* out = zeltest::TempStream();
        std::FILE* err = zeltest::TempStream();
        std::FILE* in = zeltest::TempStream();
        std::fputs(input.c_str(), in);
        std::rewind(in);
        zelwipe::Environment environment;
        environment.machine = &m_machine;
        environment.hostFiles = false;
        environment.console = {out, err, in, terminal, false};
        environment.sanitizeClock = &m_clock;
        zeltest::RunResult r;
        r.code = zelwipe::Run(args, environment);
        r.out = zeltest::ReadStream(out);
        r.err = zeltest::ReadStream(err);
        std::fclose(out);
        std::fclose(err);
        std::fclose(in);
        return r;
    }

    // The one report of the run; empty when none was written.
    std::string Report() {
        std::string text;
        for (const auto& file : std::filesystem::directory_iterator(m_reports.Path()))
            if (file.path().extension() == ".json")
                text += zeltest::ReadText(file.path());
        return text;
    }

    sim::SimMachine m_machine;
    zeltest::SimSanitizeClock m_clock{m_machine};
    zeltest::TempDir m_reports;
};

// --- to the end --------------------------------------------------------------------------------

struct RunCase {
    const char* name;
    std::function<void(sim::SimDisk&)> model;
    std::vector<std::string> options;
    std::string command;
    bool zeros;  // the samples must read zeros
};

const RunCase kRuns[] = {
    {.name = "AtaBlockErase",
     .model = [](sim::SimDisk& d) { d.Identify(AtaSsd()).AtaSanitize({.seconds = 100}); },
     .options = {"--action", "block"},
     .command = "ATA SANITIZE BLOCK ERASE EXT",
     .zeros = false},
    {.name = "AtaOverwrite",
     .model = [](sim::SimDisk& d) { d.Identify(AtaSsd()).AtaSanitize({.seconds = 100}); },
     .options = {"--action", "overwrite"},
     .command = "ATA SANITIZE OVERWRITE EXT",
     .zeros = true},
    {.name = "ScsiCrypto",
     .model = [](sim::SimDisk& d) { d.ScsiSanitize({.seconds = 100}); },
     .options = {"--action", "crypto"},
     .command = "SCSI SANITIZE CRYPTOGRAPHIC ERASE",
     .zeros = false},
    {.name = "NvmeCrypto",
     .model = [](sim::SimDisk& d) { d.Nvme({.sanitizeSeconds = 100}); },
     .options = {"--action", "crypto"},
     .command = "NVMe Sanitize (crypto erase)",
     .zeros = false},
    {.name = "NvmeFormatUserData",
     .model = [](sim::SimDisk& d) { d.Nvme({}); },
     .options = {"--action", "format-user-data"},
     .command = "NVMe Format NVM (Secure Erase Settings 1, user data erase)",
     .zeros = true},
    {.name = "AtaSecurityErase",
     .model = [](sim::SimDisk& d) { d.Identify(AtaSsd()).AtaSecurity({.enhancedErase = false}); },
     .options = {"--action", "ata-security-erase", "--confirm-security-erase"},
     .command = "ATA SECURITY ERASE UNIT",
     .zeros = true},
};

class SanitizeRunTest : public SanitizeCommandTest,
                        public ::testing::WithParamInterface<RunCase> {};

TEST_P(SanitizeRunTest, CompletesIsReadBackAndReportedAsPurge) {
    const RunCase& c = GetParam();
    sim::SimDisk disk = AddDisk();
    c.model(disk);
    std::vector<std::string> args = {"/dev/simsda", "--yes"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const zeltest::RunResult r = Run(args);
    ASSERT_EQ(r.code, zelwipe::kExitCompleted) << r.out << r.err;
    EXPECT_NE(r.out.find("Sanitized /dev/simsda with " + c.command + " in "), std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find(
            std::string("Read back: 512 sampled sectors in 1 range, none holds its old content") +
            (c.zeros ? ", all read as zeros.\n" : ".\n")),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Result: Purge.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Report: " + (m_reports.Path() / "simsda-").string()), std::string::npos)
        << r.out;
    EXPECT_NE(disk.SectorBytes(100), Content(100));

    const std::string report = Report();
    EXPECT_NE(report.find("\"type\": \"Purge\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"method\": \"" + c.command + "\""), std::string::npos) << report;
    EXPECT_NE(report.find("command " + c.command + ": ok"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(Actions, SanitizeRunTest, ::testing::ValuesIn(kRuns), zeltest::CaseName());

// On a disk large enough for the sampled check's subsections, the read-back takes its ranges
// from the system's random source, and the report names where they lay.
TEST_F(SanitizeCommandTest, TheReadBackIsTheRandomSamplePlan) {
    constexpr std::uint64_t kLarge = 40'000;
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsda").Sectors(kLarge);
    disk.Nvme({.sanitizeSeconds = 10});
    for (std::uint64_t s = 0; s < kLarge; ++s)
        disk.Fill(s, Content(s));
    const zeltest::RunResult r = Run({"/dev/simsda", "--action", "crypto", "--yes"});
    ASSERT_EQ(r.code, zelwipe::kExitCompleted) << r.out << r.err;
    const std::size_t line = r.out.find("Read back: ");
    ASSERT_NE(line, std::string::npos) << r.out;
    unsigned long long sectors = 0, ranges = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str() + line, "Read back: %llu sampled sectors in %llu", &sectors,
                          &ranges),
              2)
        << r.out;
    EXPECT_GE(ranges, 2000u);
    EXPECT_GE(sectors * 10, kLarge);  // two sectors a range: a tenth of this disk
    EXPECT_NE(r.out.find("ranges placed at random, none holds its old content.\n"),
              std::string::npos)
        << r.out;
    const std::string report = Report();
    EXPECT_NE(report.find("\"subsections\": 1000"), std::string::npos) << report;
    EXPECT_NE(report.find("read-back: " + std::to_string(sectors) + " sectors in " +
                          std::to_string(ranges) + " ranges placed by the system's random source"),
              std::string::npos)
        << report;
}

// A security erase tells nothing until it returns: its lines say "about n %" by the drive's
// estimate (IDENTIFY word 89: 4 minutes), never 100 % before it has returned; a format, which
// has no estimate, tells the time only.
TEST_F(SanitizeCommandTest, BlockingCommandsTellTheirTime) {
    AddDisk().Identify(AtaSsd()).AtaSecurity(
        {.enhancedErase = false, .eraseTime = 2, .eraseSeconds = 300, .eraseWaitsForClock = true});
    const zeltest::RunResult r =
        Run({"/dev/simsda", "--action", "ata-security-erase", "--yes", "--confirm-security-erase"});
    ASSERT_EQ(r.code, zelwipe::kExitCompleted) << "out: " << r.out << "err: " << r.err;
    for (const char* line :
         {"zelwipe: sanitize about 0 % by the drive's estimate of 4:00, 0:00 so far, about 4:00 "
          "left\n",
          "zelwipe: sanitize about 25 % by the drive's estimate of 4:00, 1:00 so far, about 3:00 "
          "left\n",
          "zelwipe: sanitize about 99 % by the drive's estimate of 4:00, 4:00 so far, longer than "
          "the estimate\n"})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
    EXPECT_EQ(r.err.find("about 100 %"), std::string::npos) << r.err;
    const std::size_t done = r.err.find("zelwipe: sanitize 100 %");
    ASSERT_NE(done, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("about", done), std::string::npos) << r.err;  // the last line
}

TEST_F(SanitizeCommandTest, AFormatTellsTheTimeOnly) {
    AddDisk().Nvme({.formatSeconds = 130, .formatWaitsForClock = true});
    const zeltest::RunResult r = Run({"/dev/simsda", "--action", "format-user-data", "--yes"});
    ASSERT_EQ(r.code, zelwipe::kExitCompleted) << "out: " << r.out << "err: " << r.err;
    for (const char* line : {"zelwipe: sanitize in progress, 0:00 so far\n",
                             "zelwipe: sanitize in progress, 1:00 so far\n",
                             "zelwipe: sanitize in progress, 2:00 so far\n"})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
    EXPECT_EQ(r.err.find("about"), std::string::npos) << r.err;
}

TEST_F(SanitizeCommandTest, ProgressLinesWithTimeLeft) {
    AddDisk().Identify(AtaSsd()).AtaSanitize({.seconds = 100});
    const zeltest::RunResult r = Run({"/dev/simsda", "--action", "block", "--yes"});
    ASSERT_EQ(r.code, zelwipe::kExitCompleted) << "out: " << r.out << "err: " << r.err;
    EXPECT_NE(r.err.find("zelwipe: sanitize 0 %, 0:00 so far\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("zelwipe: sanitize 50 %, 0:50 so far, about 0:50 left\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("zelwipe: sanitize 100 %, 1:"), std::string::npos) << r.err;
}

// --- refusals -----------------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::function<void(sim::SimMachine&, sim::SimDisk&)> model;
    std::vector<std::string> options;
    std::string input;  // typed on a terminal; none: no terminal
    std::string err;
};

const RefusalCase kRefusals[] = {
    {.name = "VirtualDisk",
     .model = [](sim::SimMachine&, sim::SimDisk& d) { d.BusType(sys::BusTypeFileBackedVirtual); },
     .options = {"--action", "block", "--yes"},
     .input = "",
     .err = "zelwipe: /dev/simsda: the drive does not support sanitize\n"},
    {.name = "UnsupportedAction",
     .model = [](sim::SimMachine&,
                 sim::SimDisk& d) { d.Identify(AtaSsd()).AtaSanitize({.crypto = false}); },
     .options = {"--action", "crypto", "--yes"},
     .input = "",
     .err = "zelwipe: /dev/simsda: the drive does not support the action 'crypto' (supported: "
            "block, overwrite)\n"},
    {.name = "FrozenSecurity",
     .model = [](sim::SimMachine&,
                 sim::SimDisk& d) { d.Identify(AtaSsd()).AtaSecurity({.frozen = true}); },
     .options = {"--action", "ata-security-erase", "--yes", "--confirm-security-erase"},
     .input = "",
     .err = "zelwipe: /dev/simsda: the drive's security state is frozen (the computer's firmware "
            "freezes it at start-up); suspend and resume the computer, or unplug and replug the "
            "drive while the computer runs, to unfreeze it, then try again\n"},
    {.name = "SystemDisk",
     .model =
         [](sim::SimMachine& m, sim::SimDisk& d) {
             d.Nvme({});
             m.AddVolume().Extent(0).Path(u"C:\\");
         },
     .options = {"--action", "block", "--yes"},
     .input = "",
     .err = "zelwipe: /dev/simsda: Drive cannot be erased if it contains an active Windows "
            "installation.\n"},
    {.name = "InUse",
     .model = [](sim::SimMachine&, sim::SimDisk& d) { d.Nvme({}).InUse(); },
     .options = {"--action", "block", "--yes"},
     .input = "",
     .err = "zelwipe: /dev/simsda: The drive is in use: a file system on it is mounted, it is "
            "used as swap, or another program holds it. Unmount it and try again.\n"},
    {.name = "NoTerminalToConfirmOn",
     .model = [](sim::SimMachine&, sim::SimDisk& d) { d.Nvme({}); },
     .options = {"--action", "block"},
     .input = "",
     .err = "zelwipe: standard input is no terminal to confirm on; give --yes to sanitize "
            "/dev/simsda without confirmation\n"},
    {.name = "NotConfirmed",
     .model = [](sim::SimMachine&, sim::SimDisk& d) { d.Nvme({}); },
     .options = {"--action", "block"},
     .input = "no\n",
     .err = "zelwipe: not confirmed; nothing was sent to /dev/simsda\n"},
    {.name = "SecurityEraseNeedsItsOwnGoAhead",
     .model = [](sim::SimMachine&, sim::SimDisk& d) { d.Identify(AtaSsd()).AtaSecurity({}); },
     .options = {"--action", "ata-security-erase", "--yes"},
     .input = "",
     .err = "zelwipe: standard input is no terminal to confirm on; give --yes and "
            "--confirm-security-erase to sanitize /dev/simsda without confirmation\n"},
    {.name = "SecurityEraseAnsweredYesOnly",
     .model = [](sim::SimMachine&, sim::SimDisk& d) { d.Identify(AtaSsd()).AtaSecurity({}); },
     .options = {"--action", "ata-security-erase"},
     .input = "yes\nyes\n",
     .err = "zelwipe: the security erase was not confirmed; nothing was sent to /dev/simsda\n"},
};

class SanitizeRefusalTest : public SanitizeCommandTest,
                            public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SanitizeRefusalTest, RefusedWithNothingChanged) {
    const RefusalCase& c = GetParam();
    sim::SimDisk disk = AddDisk();
    c.model(m_machine, disk);
    std::vector<std::string> args = {"/dev/simsda"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const zeltest::RunResult r = Run(args, c.input, !c.input.empty());
    EXPECT_EQ(r.code, zelwipe::kExitRefused);
    ASSERT_GE(r.err.size(), c.err.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - c.err.size()), c.err) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(disk.WriteCount(), 0u);
    EXPECT_FALSE(disk.SanitizeRunning());
    EXPECT_EQ(disk.SectorBytes(7), Content(7));
    EXPECT_EQ(disk.OpenHandles(), 0);
    EXPECT_EQ(Report(), "");
    for (const sim::AtaPassThroughRecord& a : disk.AtaPassThroughs())
        EXPECT_TRUE(a.current[6] == 0xEC || (a.current[6] == 0xB4 && a.current[0] == 0) ||
                    a.current[6] == 0x27 || a.current[6] == 0xB1)
            << std::hex << unsigned{a.current[6]};
    for (const sim::NvmeCommandRecord& n : disk.NvmeCommands())
        EXPECT_TRUE((n.command.CDW0 & 0xFF) == 0x06 || (n.command.CDW0 & 0xFF) == 0x02);
}

INSTANTIATE_TEST_SUITE_P(Cases, SanitizeRefusalTest, ::testing::ValuesIn(kRefusals),
                         zeltest::CaseName());

TEST_F(SanitizeCommandTest, ConfirmedOnATerminalNamingTheDiskAndCommand) {
    sim::SimDisk disk = AddDisk();
    disk.Identify(AtaSsd()).AtaSecurity({});
    const zeltest::RunResult r =
        Run({"/dev/simsda", "--action", "ata-security-erase"}, "yes\nsecurity-erase\n", true);
    ASSERT_EQ(r.code, zelwipe::kExitCompleted) << r.err;
    EXPECT_NE(r.err.find("zelwipe will have the firmware of this disk erase all of it:\n  "
                         "/dev/simsda\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("with ATA SECURITY ERASE UNIT.\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Type security-erase to go on: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("temporary drive password for the security erase: \"ZelWipe-"),
              std::string::npos)
        << r.err;
}

// --- a sanitize running, failing, followed no longer --------------------------------------------

TEST_F(SanitizeCommandTest, ASanitizeAlreadyRunningIsFollowedWithoutQuestion) {
    sim::SimDisk disk = AddDisk();
    disk.Identify(AtaSsd()).AtaSanitize({.seconds = 100});
    {
        sys::ScopedPlatform guard(m_machine);
        void* set = Drive::GetDeviceInfoSet();
        std::unique_ptr<Drive> drive(Drive::GetDrive(set, 0));
        ASSERT_TRUE(drive
                        ->AtaCommand(zel_disklib::AtaSanitize(
                                         zel_disklib::AtaSanitizeOperation::CryptoScramble),
                                     nullptr, 0)
                        .Ok());
        drive.reset();
        sys::SetupDiDestroyDeviceInfoList(set);
    }
    m_machine.AdvanceClock(30);
    disk.PowerCycle();
    disk.ResetRecords();
    // No --yes and no terminal: following asks nothing.
    const zeltest::RunResult r = Run({"/dev/simsda", "--action", "block"});
    ASSERT_EQ(r.code, zelwipe::kExitCompleted) << r.out << r.err;
    EXPECT_NE(r.err.find("zelwipe: a sanitize is already in progress on the drive; following it "
                         "instead of starting another\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("Sanitized /dev/simsda with the sanitize already in progress in "),
              std::string::npos)
        << r.out;
    for (const sim::AtaPassThroughRecord& a : disk.AtaPassThroughs())
        EXPECT_FALSE(a.current[6] == 0xB4 && a.current[0] != 0) << "a second sanitize";
    EXPECT_NE(Report().find("a sanitize already in progress was followed"), std::string::npos);
}

TEST_F(SanitizeCommandTest, AFailedSanitizeEndsWithCode5) {
    AddDisk().Nvme({.sanitizeSeconds = 100, .failAt = 0.4});
    const zeltest::RunResult r = Run({"/dev/simsda", "--action", "block", "--yes"});
    EXPECT_EQ(r.code, zelwipe::kExitFailed);
    EXPECT_NE(r.out.find("The sanitize of /dev/simsda failed after 0:4"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Result: not sanitized.\n"), std::string::npos) << r.out;
    EXPECT_NE(Report().find("\"outcome\": \"failed\""), std::string::npos) << Report();
}

TEST_F(SanitizeCommandTest, StoppingTheFollowingLeavesTheDriveAtItAndEndsWithCode3) {
    sim::SimDisk disk = AddDisk();
    disk.Identify(AtaSsd()).AtaSanitize({.seconds = 100});
    m_clock.beforeWait = [](int waits) { return waits < 3; };
    const zeltest::RunResult r = Run({"/dev/simsda", "--action", "block", "--yes"});
    EXPECT_EQ(r.code, zelwipe::kExitAborted);
    EXPECT_NE(r.out.find("Stopped following the sanitize of /dev/simsda after 0:10: the drive "
                         "carries on with the sanitize by itself; run the same command again to "
                         "follow it to its end.\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(disk.SanitizeRunning());
}

}  // namespace
