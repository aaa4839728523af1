// The sanitize runner on simulated disks: every action of every command set to its end with
// progress, the refusals, failures, a sanitize resumed after a power cycle, the security erase
// with its temporary password, and the Host Protected Area made addressable for one run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "case_name.h"
#include "disklib/ata_commands.h"
#include "disklib/sanitize.h"
#include "drive_fixture.h"
#include "sim_sanitize_clock.h"
#include "test_data.h"

using namespace zel_disklib;
using sys::BYTE;

using zeltest::PrintTo;

namespace {

constexpr std::uint64_t kSectors = 256;

std::vector<BYTE> Content(std::uint64_t sector) {
    std::vector<BYTE> bytes(512);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<BYTE>(sector * 7 + i * 13 + 1);
    return bytes;
}

sim::IdentifyData AtaSsd() {
    sim::IdentifyData id;
    id.Model("ZEL SIM SSD").Serial("SSD0001").Lba48Sectors(kSectors).Word(217, 0x0001);
    return id;
}

struct Followed {
    std::vector<SanitizeProgress> progress;
    std::vector<std::string> notes;
    SanitizeOptions Options() {
        SanitizeOptions o;
        o.progress = [this](const SanitizeProgress& p) { progress.push_back(p); };
        o.note = [this](const std::string& n) { notes.push_back(n); };
        return o;
    }
};

bool AllZero(const std::vector<BYTE>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](BYTE b) { return b == 0; });
}

}  // namespace

class SanitizeTest : public DriveTest {
  protected:
    sim::SimDisk AddFilled(std::u16string path) {
        sim::SimDisk disk = m_machine.AddDisk(std::move(path)).Sectors(kSectors);
        for (std::uint64_t s = 0; s < kSectors; ++s)
            disk.Fill(s, Content(s));
        return disk;
    }

    zeltest::SimSanitizeClock m_clock{m_machine};
};

// --- every action to its end ---------------------------------------------------------------

enum class After { Zeros, Scrambled };

struct ActionCase {
    const char* name;
    std::function<void(sim::SimDisk&)> model;
    SanitizeAction action;
    std::string command;  // the command text and the first command recorded
    After after;
    bool polled = true;  // progress is polled (not one command that runs to its end)
};

const ActionCase kActions[] = {
    {.name = "AtaCrypto",
     .model = [](sim::SimDisk& d) { d.Identify(AtaSsd()).AtaSanitize({.seconds = 60}); },
     .action = SanitizeAction::Crypto,
     .command = "ATA SANITIZE CRYPTO SCRAMBLE EXT",
     .after = After::Scrambled},
    {.name = "AtaBlock",
     .model = [](sim::SimDisk& d) { d.Identify(AtaSsd()).AtaSanitize({.seconds = 60}); },
     .action = SanitizeAction::Block,
     .command = "ATA SANITIZE BLOCK ERASE EXT",
     .after = After::Zeros},
    {.name = "AtaOverwrite",
     .model = [](sim::SimDisk& d) { d.Identify(AtaSsd()).AtaSanitize({.seconds = 60}); },
     .action = SanitizeAction::Overwrite,
     .command = "ATA SANITIZE OVERWRITE EXT",
     .after = After::Zeros},
    {.name = "ScsiCrypto",
     .model = [](sim::SimDisk& d) { d.Inquiry(testdata::ScsiDisk()).ScsiSanitize({}); },
     .action = SanitizeAction::Crypto,
     .command = "SCSI SANITIZE CRYPTOGRAPHIC ERASE",
     .after = After::Scrambled},
    {.name = "ScsiBlock",
     .model = [](sim::SimDisk& d) { d.Inquiry(testdata::ScsiDisk()).ScsiSanitize({}); },
     .action = SanitizeAction::Block,
     .command = "SCSI SANITIZE BLOCK ERASE",
     .after = After::Zeros},
    {.name = "ScsiOverwrite",
     .model = [](sim::SimDisk& d) { d.Inquiry(testdata::ScsiDisk()).ScsiSanitize({}); },
     .action = SanitizeAction::Overwrite,
     .command = "SCSI SANITIZE OVERWRITE",
     .after = After::Zeros},
    {.name = "NvmeCrypto",
     .model = [](sim::SimDisk& d) { d.Nvme({}); },
     .action = SanitizeAction::Crypto,
     .command = "NVMe Sanitize (crypto erase)",
     .after = After::Scrambled},
    {.name = "NvmeBlock",
     .model = [](sim::SimDisk& d) { d.Nvme({}); },
     .action = SanitizeAction::Block,
     .command = "NVMe Sanitize (block erase)",
     .after = After::Zeros},
    {.name = "NvmeOverwrite",
     .model = [](sim::SimDisk& d) { d.Nvme({}); },
     .action = SanitizeAction::Overwrite,
     .command = "NVMe Sanitize (overwrite)",
     .after = After::Zeros},
    {.name = "NvmeFormatCrypto",
     .model = [](sim::SimDisk& d) { d.Nvme({.formatSeconds = 20}); },
     .action = SanitizeAction::FormatCrypto,
     .command = "NVMe Format NVM (Secure Erase Settings 2, cryptographic erase)",
     .after = After::Zeros,
     .polled = false},
    {.name = "NvmeFormatUserDataReadingBackUndefined",
     .model = [](sim::SimDisk& d) { d.Nvme({.deallocatedReadsZero = false}); },
     .action = SanitizeAction::FormatUserData,
     .command = "NVMe Format NVM (Secure Erase Settings 1, user data erase)",
     .after = After::Scrambled,
     .polled = false},
    {.name = "AtaSecurityEraseEnhanced",
     .model =
         [](sim::SimDisk& d) {
             d.Identify(AtaSsd()).AtaSecurity({.enhancedEraseTime = 1, .eraseSeconds = 90});
         },
     .action = SanitizeAction::AtaSecurityErase,
     .command = "ATA SECURITY ERASE UNIT",
     .after = After::Scrambled,
     .polled = false},
};

class SanitizeActionTest : public SanitizeTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(SanitizeActionTest, RunsToItsEndAndTheOldContentIsGone) {
    const ActionCase& c = GetParam();
    sim::SimDisk disk = AddFilled(u"/dev/simsda");
    c.model(disk);
    Drive& drive = First();
    const DriveCapabilities caps = ProbeCapabilities(drive);
    ASSERT_EQ(SanitizeRefusal(caps, c.action), "");
    const std::vector<SectorSample> before =
        TakeSectorSamples(drive, {{0, 1}, {40, 70}, {150, 20}, {kSectors - 1, 1}});
    ASSERT_EQ(before.size(), 4u);
    EXPECT_EQ(before[1].readable, std::vector<bool>(70, true));

    Followed followed;
    const SanitizeReport report = RunSanitize(drive, caps, c.action, m_clock, followed.Options());
    EXPECT_EQ(report.outcome, SanitizeReport::Outcome::Completed) << report.message;
    EXPECT_FALSE(report.resumed);
    EXPECT_EQ(report.commandText, c.command);
    ASSERT_FALSE(report.commands.empty());
    const auto sent =
        std::find_if(report.commands.begin(), report.commands.end(),
                     [&](const SanitizeCommandRecord& r) { return r.command == c.command; });
    ASSERT_NE(sent, report.commands.end());
    EXPECT_EQ(sent->status, "ok");
    EXPECT_GE(report.endTime, report.startTime);

    // Progress: rising, ending at 1; a polled one reports on the way.
    ASSERT_FALSE(followed.progress.empty());
    EXPECT_DOUBLE_EQ(followed.progress.back().fraction, 1.0);
    for (std::size_t i = 1; i < followed.progress.size(); ++i)
        EXPECT_GE(followed.progress[i].fraction, followed.progress[i - 1].fraction);
    if (c.polled) {
        EXPECT_GE(followed.progress.size(), 10u);  // 60 s at one poll every 5 s
    }

    EXPECT_FALSE(disk.SanitizeRunning());
    const SampleCheck check =
        CheckSectorSamples(drive, before, SanitizeLeavesZeros(caps, c.action));
    EXPECT_TRUE(check.Passed()) << "unchanged " << check.unchanged << ", not zero " << check.notZero
                                << ", unreadable " << check.unreadable;
    for (std::uint64_t s : {std::uint64_t{0}, std::uint64_t{100}, kSectors - 1}) {
        const std::vector<BYTE> now = disk.SectorBytes(s);
        EXPECT_NE(now, Content(s)) << s;
        EXPECT_EQ(AllZero(now), c.after == After::Zeros) << s;
    }
}

INSTANTIATE_TEST_SUITE_P(Actions, SanitizeActionTest, ::testing::ValuesIn(kActions),
                         zeltest::CaseName());

// --- commands that run to their end before they return --------------------------------------

TEST(BlockingCommandFraction, TheTimeAgainstTheEstimateNeverReachesTheEnd) {
    struct Case {
        double elapsed, estimate, fraction;
    };
    for (const Case& c : {Case{0, 240, 0}, Case{60, 240, 0.25}, Case{239, 240, 0.99},
                          Case{240, 240, 0.99}, Case{5000, 240, 0.99}, Case{60, 0, -1}})
        EXPECT_DOUBLE_EQ(BlockingCommandFraction(c.elapsed, c.estimate), c.fraction)
            << c.elapsed << " of " << c.estimate;
}

TEST(SecurityEraseEstimate, FromWord89OrWord90) {
    AtaSecurityState s;
    s.eraseMinutes = 4;
    s.enhancedEraseMinutes = 6;
    EXPECT_DOUBLE_EQ(SecurityEraseEstimateSeconds(s, false), 240);
    EXPECT_DOUBLE_EQ(SecurityEraseEstimateSeconds(s, true), 360);
    s.enhancedEraseMinutesAtLeast = true;  // "longer than 508 minutes" is no estimate
    EXPECT_DOUBLE_EQ(SecurityEraseEstimateSeconds(s, true), 0);
    EXPECT_DOUBLE_EQ(SecurityEraseEstimateSeconds(AtaSecurityState{}, false), 0);
}

struct BlockingCase {
    const char* name;
    std::function<void(sim::SimDisk&)> model;
    SanitizeAction action;
    double runs;      // seconds the drive takes
    double estimate;  // the drive's own estimate; 0: none
};

const BlockingCase kBlocking[] = {
    {.name = "SecurityEraseWithinItsEstimate",
     .model =
         [](sim::SimDisk& d) {
             d.Identify(AtaSsd()).AtaSecurity({.enhancedErase = false,
                                               .eraseTime = 2,
                                               .eraseSeconds = 180,
                                               .eraseWaitsForClock = true});
         },
     .action = SanitizeAction::AtaSecurityErase,
     .runs = 180,
     .estimate = 240},
    {.name = "SecurityEraseBeyondItsEstimate",
     .model =
         [](sim::SimDisk& d) {
             d.Identify(AtaSsd()).AtaSecurity({.enhancedErase = false,
                                               .eraseTime = 1,
                                               .eraseSeconds = 300,
                                               .eraseWaitsForClock = true});
         },
     .action = SanitizeAction::AtaSecurityErase,
     .runs = 300,
     .estimate = 120},
    {.name = "EnhancedEraseByWord90",
     .model =
         [](sim::SimDisk& d) {
             d.Identify(AtaSsd()).AtaSecurity({.eraseTime = 1,
                                               .enhancedEraseTime = 3,
                                               .eraseSeconds = 180,
                                               .eraseWaitsForClock = true});
         },
     .action = SanitizeAction::AtaSecurityErase,
     .runs = 180,
     .estimate = 360},
    {.name = "NvmeFormatHasNoEstimate",
     .model = [](sim::SimDisk& d) { d.Nvme({.formatSeconds = 20, .formatWaitsForClock = true}); },
     .action = SanitizeAction::FormatUserData,
     .runs = 20,
     .estimate = 0},
};

class BlockingCommandTest : public SanitizeTest,
                            public ::testing::WithParamInterface<BlockingCase> {};

TEST_P(BlockingCommandTest, TellsTheTimeAgainstTheEstimateAndNeverTheEndBeforeItReturns) {
    const BlockingCase& c = GetParam();
    sim::SimDisk disk = AddFilled(u"/dev/simsda");
    c.model(disk);
    Drive& drive = First();
    const DriveCapabilities caps = ProbeCapabilities(drive);
    Followed followed;
    const SanitizeReport report = RunSanitize(drive, caps, c.action, m_clock, followed.Options());
    ASSERT_EQ(report.outcome, SanitizeReport::Outcome::Completed) << report.message;
    EXPECT_GE(report.endTime - report.startTime, c.runs);
    EXPECT_NE(disk.SectorBytes(100), Content(100));

    // One report every poll while the command runs, the time against the estimate; the end
    // only once it has returned.
    const std::vector<SanitizeProgress>& p = followed.progress;
    ASSERT_GE(p.size(), static_cast<std::size_t>(c.runs / 5) + 1);
    EXPECT_DOUBLE_EQ(p.back().fraction, 1.0);
    EXPECT_FALSE(p.back().estimated);
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        SCOPED_TRACE(i);
        const double elapsed = 5.0 * static_cast<double>(i);
        EXPECT_DOUBLE_EQ(p[i].elapsedSeconds, elapsed);
        EXPECT_LT(p[i].fraction, 1.0);
        EXPECT_EQ(p[i].estimated, c.estimate > 0);
        EXPECT_DOUBLE_EQ(p[i].fraction, c.estimate > 0 ? std::min(elapsed / c.estimate, 0.99) : -1);
        if (c.estimate > elapsed) {
            ASSERT_TRUE(p[i].secondsLeft.has_value());
            EXPECT_DOUBLE_EQ(*p[i].secondsLeft, c.estimate - elapsed);
        } else {
            EXPECT_FALSE(p[i].secondsLeft.has_value());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, BlockingCommandTest, ::testing::ValuesIn(kBlocking),
                         zeltest::CaseName());

// Giving up the waiting cannot stop a security erase: the reports end, the command is still
// waited for and the temporary password is cleared after it.
TEST_F(SanitizeTest, AStoppedSecurityEraseIsStillWaitedForAndItsPasswordCleared) {
    sim::SimDisk disk = AddFilled(u"/dev/simsda");
    disk.Identify(AtaSsd()).AtaSecurity(
        {.enhancedErase = false, .eraseTime = 2, .eraseSeconds = 180, .eraseWaitsForClock = true});
    Drive& drive = First();
    const DriveCapabilities caps = ProbeCapabilities(drive);
    std::atomic<bool> stopped{false};
    m_clock.beforeWait = [&stopped](int waits) {
        stopped = waits >= 3;
        return !stopped;
    };
    // Once the waiting is given up, the drive's time goes on without the runner.
    std::jthread onItsOwn([&](std::stop_token end) {
        while (!end.stop_requested()) {
            if (stopped)
                m_machine.AdvanceClock(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    Followed followed;
    const SanitizeReport report =
        RunSanitize(drive, caps, SanitizeAction::AtaSecurityErase, m_clock, followed.Options());
    onItsOwn.request_stop();
    EXPECT_EQ(report.outcome, SanitizeReport::Outcome::Completed) << report.message;
    EXPECT_TRUE(report.passwordCleared);
    EXPECT_EQ(followed.progress.size(), 4u);  // three polls, then the end
    EXPECT_NE(std::find(followed.notes.begin(), followed.notes.end(),
                        "the drive's command cannot be stopped; waiting for it to return"),
              followed.notes.end());
    EXPECT_NE(disk.SectorBytes(100), Content(100));
}

// --- refusals ---------------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::function<void(sim::SimDisk&)> model;
    SanitizeAction action;
    std::string refusal;  // a part of the text; empty: not refused
};

const RefusalCase kRefusals[] = {
    {.name = "VirtualDisk",
     .model = [](sim::SimDisk& d) { d.BusType(sys::BusTypeFileBackedVirtual); },
     .action = SanitizeAction::Block,
     .refusal = "the drive does not support sanitize"},
    {.name = "ActionTheDiskLacks",
     .model = [](sim::SimDisk& d) { d.Identify(AtaSsd()).AtaSanitize({.block = false}); },
     .action = SanitizeAction::Block,
     .refusal = "the drive does not support the action 'block' (supported: crypto, overwrite)"},
    {.name = "FormatOnAnAtaDisk",
     .model = [](sim::SimDisk& d) { d.Identify(AtaSsd()).AtaSanitize({}); },
     .action = SanitizeAction::FormatCrypto,
     .refusal = "does not support the action 'format-crypto'"},
    {.name = "AtaSanitizeFrozen",
     .model = [](sim::SimDisk& d) { d.Identify(AtaSsd()).AtaSanitize({.frozen = true}); },
     .action = SanitizeAction::Crypto,
     .refusal = "sanitize commands are frozen (SANITIZE FREEZE LOCK"},
    {.name = "SecurityEraseWhereSanitizeExists",
     .model = [](sim::SimDisk& d) { d.Identify(AtaSsd()).AtaSanitize({}).AtaSecurity({}); },
     .action = SanitizeAction::AtaSecurityErase,
     .refusal = "supports SANITIZE, which is safer"},
    {.name = "SecurityEraseFrozen",
     .model = [](sim::SimDisk& d) { d.Identify(AtaSsd()).AtaSecurity({.frozen = true}); },
     .action = SanitizeAction::AtaSecurityErase,
     .refusal = "security state is frozen"},
    {.name = "SecurityEraseLocked",
     .model =
         [](sim::SimDisk& d) {
             d.Identify(AtaSsd()).AtaSecurity({.userPassword = "owner", .locked = true});
         },
     .action = SanitizeAction::AtaSecurityErase,
     .refusal = "locked by a password"},
    {.name = "SecurityEraseWithTheOwnersPassword",
     .model = [](sim::SimDisk& d) { d.Identify(AtaSsd()).AtaSecurity({.userPassword = "owner"}); },
     .action = SanitizeAction::AtaSecurityErase,
     .refusal = "already has a user password"},
    {.name = "SanitizeOnASecurityOnlyDisk",
     .model = [](sim::SimDisk& d) { d.Identify(AtaSsd()).AtaSecurity({}); },
     .action = SanitizeAction::Crypto,
     .refusal = "its only firmware erase is ATA SECURITY ERASE UNIT (--action ata-security-erase)"},
    {.name = "NvmeSanitizeOverSeveralNamespaces",
     .model = [](sim::SimDisk& d) { d.Nvme({.activeNamespaces = 3}); },
     .action = SanitizeAction::Block,
     .refusal = "would erase all 3 namespaces of the drive"},
    {.name = "NvmeFormatOfEveryNamespace",
     .model = [](sim::SimDisk& d) { d.Nvme({.formatAllNamespaces = true, .activeNamespaces = 2}); },
     .action = SanitizeAction::FormatUserData,
     .refusal = "would erase all 2 namespaces"},
    {.name = "NvmeFormatOfItsOwnNamespaceOnly",
     .model = [](sim::SimDisk& d) { d.Nvme({.activeNamespaces = 2}); },
     .action = SanitizeAction::FormatUserData,
     .refusal = ""},
    {.name = "NvmeFormatCryptoWithoutSupport",
     .model = [](sim::SimDisk& d) { d.Nvme({.formatCrypto = false}); },
     .action = SanitizeAction::FormatCrypto,
     .refusal = "does not support the action 'format-crypto'"},
};

class SanitizeRefusalTest : public SanitizeTest,
                            public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SanitizeRefusalTest, RefusesBeforeSendingAnything) {
    const RefusalCase& c = GetParam();
    sim::SimDisk disk = AddFilled(u"/dev/simsda");
    c.model(disk);
    Drive& drive = First();
    const DriveCapabilities caps = ProbeCapabilities(drive);
    const std::string refusal = SanitizeRefusal(caps, c.action);
    if (c.refusal.empty()) {
        EXPECT_EQ(refusal, "");
        return;
    }
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;

    disk.ResetRecords();
    Followed followed;
    const SanitizeReport report = RunSanitize(drive, caps, c.action, m_clock, followed.Options());
    EXPECT_EQ(report.outcome, SanitizeReport::Outcome::StartFailed);
    EXPECT_EQ(report.message, refusal);
    EXPECT_TRUE(report.commands.empty());
    EXPECT_TRUE(disk.AtaPassThroughs().empty());
    EXPECT_TRUE(disk.NvmeCommands().empty());
    EXPECT_TRUE(disk.PassThroughs().empty());
    EXPECT_EQ(disk.SectorBytes(5), Content(5));
}

INSTANTIATE_TEST_SUITE_P(Cases, SanitizeRefusalTest, ::testing::ValuesIn(kRefusals),
                         zeltest::CaseName());

TEST(SanitizeActionNameTest, WordsRoundTrip) {
    for (SanitizeAction a : {SanitizeAction::Crypto, SanitizeAction::Block,
                             SanitizeAction::Overwrite, SanitizeAction::FormatCrypto,
                             SanitizeAction::FormatUserData, SanitizeAction::AtaSecurityErase})
        EXPECT_EQ(SanitizeActionFromName(SanitizeActionName(a)), a);
    EXPECT_EQ(SanitizeActionFromName("Crypto"), std::nullopt);
    EXPECT_EQ(SanitizeActionFromName(""), std::nullopt);
}

// --- failures, stopping and resuming ------------------------------------------------------------

TEST_F(SanitizeTest, AFailedSanitizeIsReportedAndTheMediaStayClosed) {
    sim::SimDisk disk = AddFilled(u"/dev/simsda");
    disk.Identify(AtaSsd()).AtaSanitize({.seconds = 60, .failAt = 0.5});
    Drive& drive = First();
    Followed followed;
    const SanitizeReport report = RunSanitize(drive, ProbeCapabilities(drive),
                                              SanitizeAction::Block, m_clock, followed.Options());
    EXPECT_EQ(report.outcome, SanitizeReport::Outcome::Failed);
    EXPECT_EQ(report.message, "the drive reports that the sanitize failed");
    std::vector<BYTE> sector(512);
    EXPECT_EQ(drive.ReadSector(0, sector.data()), 0);
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_IO_DEVICE);
    EXPECT_EQ(ProbeCapabilities(drive).sanitizeState, SanitizeState::Failed);
}

TEST_F(SanitizeTest, ADiskThatRefusesTheCommandIsNoStart) {
    sim::SimDisk disk = AddFilled(u"/dev/simnvme0n1");
    disk.Nvme({}).NvmeCommandFails(0x84, 0x0002);
    Drive& drive = First();
    Followed followed;
    const SanitizeReport report = RunSanitize(drive, ProbeCapabilities(drive),
                                              SanitizeAction::Crypto, m_clock, followed.Options());
    EXPECT_EQ(report.outcome, SanitizeReport::Outcome::StartFailed);
    EXPECT_EQ(report.message, "the drive refused the command");
    ASSERT_EQ(report.commands.size(), 1u);
    EXPECT_EQ(report.commands[0].status, "status type 0, code 02h");
    EXPECT_EQ(disk.SectorBytes(3), Content(3));
}

TEST_F(SanitizeTest, ADiskThatStopsAnsweringEndsTheFollowing) {
    sim::SimDisk disk = AddFilled(u"/dev/simsda");
    disk.Identify(AtaSsd()).AtaSanitize({.seconds = 600});
    m_clock.beforeWait = [&](int waits) {
        if (waits == 2)
            disk.AtaCommandFails(0xB4, sys::ERROR_IO_DEVICE);
        return true;
    };
    Drive& drive = First();
    Followed followed;
    const SanitizeReport report = RunSanitize(drive, ProbeCapabilities(drive),
                                              SanitizeAction::Block, m_clock, followed.Options());
    EXPECT_EQ(report.outcome, SanitizeReport::Outcome::Failed);
    EXPECT_EQ(report.message, "the drive stopped answering the status request");
    EXPECT_EQ(m_clock.waits, 4);  // two answered polls, then three unanswered ones
}

TEST_F(SanitizeTest, AnInterruptedSanitizeIsFollowedAfterAPowerCycleNotStartedAgain) {
    sim::SimDisk disk = AddFilled(u"/dev/simsda");
    disk.Identify(AtaSsd()).AtaSanitize({.seconds = 100});
    m_clock.beforeWait = [](int waits) { return waits < 3; };  // the operator stops watching
    {
        std::unique_ptr<Drive> drive = Fresh(0);
        Followed followed;
        const SanitizeReport report = RunSanitize(
            *drive, ProbeCapabilities(*drive), SanitizeAction::Crypto, m_clock, followed.Options());
        EXPECT_EQ(report.outcome, SanitizeReport::Outcome::StoppedFollowing);
        EXPECT_NE(report.message.find("carries on with the sanitize by itself"), std::string::npos);
    }
    ASSERT_TRUE(disk.SanitizeRunning());
    disk.PowerCycle();
    ASSERT_TRUE(disk.SanitizeRunning());  // the drive resumes it by itself

    m_clock.beforeWait = nullptr;
    disk.ResetRecords();
    std::unique_ptr<Drive> drive = Fresh(0);
    const DriveCapabilities caps = ProbeCapabilities(*drive);
    ASSERT_EQ(caps.sanitizeState, SanitizeState::InProgress);
    Followed followed;
    // Whatever action is asked for, the running one is followed.
    const SanitizeReport report =
        RunSanitize(*drive, caps, SanitizeAction::Overwrite, m_clock, followed.Options());
    EXPECT_EQ(report.outcome, SanitizeReport::Outcome::Completed);
    EXPECT_TRUE(report.resumed);
    ASSERT_EQ(followed.notes.size(), 1u);
    EXPECT_NE(followed.notes[0].find("already in progress"), std::string::npos);
    for (const sim::AtaPassThroughRecord& r : disk.AtaPassThroughs())
        EXPECT_TRUE(r.current[6] != 0xB4 || r.current[0] == 0x00)
            << "only SANITIZE STATUS EXT after the power cycle";
    EXPECT_NE(disk.SectorBytes(9), Content(9));
    EXPECT_FALSE(AllZero(disk.SectorBytes(9)));  // the crypto scramble that was started
}

TEST_F(SanitizeTest, TimeLeftFollowsTheProgress) {
    sim::SimDisk disk = AddFilled(u"/dev/simsda");
    disk.Identify(AtaSsd()).AtaSanitize({.seconds = 100});
    Drive& drive = First();
    Followed followed;
    RunSanitize(drive, ProbeCapabilities(drive), SanitizeAction::Block, m_clock,
                followed.Options());
    int estimates = 0;
    for (const SanitizeProgress& p : followed.progress) {
        if (p.fraction < 0 || p.fraction >= 1 || !p.secondsLeft)
            continue;
        ++estimates;
        EXPECT_NEAR(*p.secondsLeft, 100 - p.elapsedSeconds, 1.0) << p.elapsedSeconds;
    }
    EXPECT_GE(estimates, 15);
}

// --- security erase
// -------------------------------------------------------------------------------

TEST_F(SanitizeTest, SecurityEraseSetsATemporaryPasswordAndLeavesNoneBehind) {
    sim::SimDisk disk = AddFilled(u"/dev/simsda");
    disk.Identify(AtaSsd()).AtaSecurity({.enhancedErase = false, .eraseTime = 2});
    Drive& drive = First();
    const DriveCapabilities caps = ProbeCapabilities(drive);
    disk.ResetRecords();
    Followed followed;
    SanitizeOptions options = followed.Options();
    options.temporaryPassword = "tmp-pass";
    const SanitizeReport report =
        RunSanitize(drive, caps, SanitizeAction::AtaSecurityErase, m_clock, options);
    EXPECT_EQ(report.outcome, SanitizeReport::Outcome::Completed) << report.message;
    EXPECT_TRUE(report.passwordCleared);
    ASSERT_FALSE(followed.notes.empty());
    EXPECT_NE(followed.notes[0].find("\"tmp-pass\""), std::string::npos);

    std::vector<BYTE> commands;
    for (const sim::AtaPassThroughRecord& r : disk.AtaPassThroughs())
        commands.push_back(r.current[6]);
    EXPECT_EQ(commands, (std::vector<BYTE>{0xF1, 0xF3, 0xF4, 0xEC}));
    const sim::AtaPassThroughRecord erase = disk.AtaPassThroughs()[2];
    ASSERT_EQ(erase.dataOut.size(), 512u);
    EXPECT_EQ(erase.dataOut[0], 0x00);  // user password, normal erase
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&erase.dataOut[2]), 8), "tmp-pass");
    EXPECT_GE(erase.timeOutValue, 2u * 3600);
    EXPECT_TRUE(AllZero(disk.SectorBytes(7)));  // the normal erase writes zeros
    EXPECT_FALSE(ProbeCapabilities(drive).security.enabled);
}

TEST_F(SanitizeTest, AFailedSecurityEraseStillClearsThePassword) {
    sim::SimDisk disk = AddFilled(u"/dev/simsda");
    disk.Identify(AtaSsd()).AtaSecurity({.eraseFails = true});
    Drive& drive = First();
    Followed followed;
    const SanitizeReport report =
        RunSanitize(drive, ProbeCapabilities(drive), SanitizeAction::AtaSecurityErase, m_clock,
                    followed.Options());
    EXPECT_EQ(report.outcome, SanitizeReport::Outcome::Failed);
    EXPECT_EQ(report.message, "the drive reports that the security erase failed");
    EXPECT_TRUE(report.passwordCleared);
    EXPECT_FALSE(ProbeCapabilities(drive).security.enabled);
    disk.PowerCycle();
    EXPECT_FALSE(ProbeCapabilities(drive).security.locked);  // nothing to lock it
}

TEST_F(SanitizeTest, APasswordThatCannotBeClearedIsToldWithThePassword) {
    sim::SimDisk disk = AddFilled(u"/dev/simsda");
    disk.Identify(AtaSsd()).AtaSecurity({.eraseFails = true, .disableFails = true});
    Drive& drive = First();
    Followed followed;
    SanitizeOptions options = followed.Options();
    options.temporaryPassword = "tmp-pass";
    const SanitizeReport report = RunSanitize(drive, ProbeCapabilities(drive),
                                              SanitizeAction::AtaSecurityErase, m_clock, options);
    EXPECT_EQ(report.outcome, SanitizeReport::Outcome::Failed);
    EXPECT_FALSE(report.passwordCleared);
    EXPECT_NE(report.message.find("\"tmp-pass\" could not be cleared"), std::string::npos);
}

TEST_F(SanitizeTest, AMadeUpPasswordDiffersBetweenRuns) {
    std::vector<std::string> passwords;
    for (int run = 0; run < 2; ++run) {
        sim::SimDisk disk = AddFilled(run ? u"/dev/simsdb" : u"/dev/simsda");
        disk.Identify(AtaSsd()).AtaSecurity({});
        std::unique_ptr<Drive> drive = Fresh(static_cast<std::uint32_t>(run));
        Followed followed;
        RunSanitize(*drive, ProbeCapabilities(*drive), SanitizeAction::AtaSecurityErase, m_clock,
                    followed.Options());
        for (const sim::AtaPassThroughRecord& r : disk.AtaPassThroughs())
            if (r.current[6] == 0xF1 && r.dataOut.size() == 512)
                passwords.emplace_back(reinterpret_cast<const char*>(&r.dataOut[2]));
    }
    ASSERT_EQ(passwords.size(), 2u);
    EXPECT_NE(passwords[0], passwords[1]);
    EXPECT_EQ(passwords[0].rfind("ZelWipe-", 0), 0u);
}

// --- the Host Protected Area ---------------------------------------------------------------------

TEST_F(SanitizeTest, NativeMaxRestoredForTheRunComesBackAfterAPowerCycle) {
    sim::SimDisk disk =
        m_machine.AddDisk(u"/dev/simsda").Sectors(4096).Identify(AtaSsd()).HostProtectedArea(3000);
    Drive& drive = First();
    const DriveCapabilities caps = ProbeCapabilities(drive);
    ASSERT_EQ(caps.hidden.HpaSectors(), 1096u);
    disk.ResetRecords();

    const HpaRestoreResult r = RestoreNativeMaxAddress(drive, caps);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.nativeSectors, 4096u);
    const auto records = disk.AtaPassThroughs();
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0].current[6], 0x27);  // READ NATIVE MAX ADDRESS EXT
    EXPECT_EQ(records[1].current[6], 0x37);  // then at once SET MAX ADDRESS EXT
    EXPECT_EQ(records[1].current[1], 0x00);  // volatile
    EXPECT_EQ(records[1].current[2], 0xFF);  // LBA 4095
    EXPECT_EQ(records[1].current[3], 0x0F);

    EXPECT_EQ(disk.AccessibleSectors(), 4096u);
    EXPECT_EQ(Fresh(0)->GetSectors().QuadPart, 4096);
    std::vector<BYTE> sector(512, 0xAB);
    ASSERT_EQ(drive.AcquireExclusive(), 1);                // as an erasure holds it
    EXPECT_EQ(drive.WriteSector(4095, sector.data()), 1);  // the hidden sectors are reachable

    disk.PowerCycle();
    EXPECT_EQ(disk.AccessibleSectors(), 3000u);
    EXPECT_EQ(Fresh(0)->GetSectors().QuadPart, 3000);
}

TEST_F(SanitizeTest, NativeMaxIsNotChangedWhereTheChangeWouldLast) {
    m_machine.AddDisk(u"/dev/simsda")
        .Sectors(4096)
        .Identify(AtaSsd())
        .HostProtectedArea(3000)
        .AccessibleMaxAddress();
    Drive& drive = First();
    const HpaRestoreResult r = RestoreNativeMaxAddress(drive, ProbeCapabilities(drive));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("only permanently"), std::string::npos);
    EXPECT_EQ(m_machine.Disk(0).AccessibleSectors(), 3000u);
}

TEST_F(SanitizeTest, SetMaxAloneIsAbortedByTheDisk) {
    sim::SimDisk disk =
        m_machine.AddDisk(u"/dev/simsda").Sectors(4096).Identify(AtaSsd()).HostProtectedArea(3000);
    Drive& drive = First();
    EXPECT_TRUE(drive.AtaCommand(AtaSetMaxAddressExt(4095, false), nullptr, 0).Aborted());
    EXPECT_TRUE(drive.AtaCommand(AtaReadNativeMaxAddressExt(), nullptr, 0).Ok());
    std::array<BYTE, 512> identify{};
    EXPECT_TRUE(drive.AtaCommand(AtaIdentifyDevice(), identify.data(), 512).Ok());  // between
    EXPECT_TRUE(drive.AtaCommand(AtaSetMaxAddressExt(4095, false), nullptr, 0).Aborted());
    EXPECT_EQ(disk.AccessibleSectors(), 3000u);
}

// --- reading back
// ---------------------------------------------------------------------------------

TEST_F(SanitizeTest, SamplesThatKeptTheirContentFailTheCheck) {
    sim::SimDisk disk = AddFilled(u"/dev/simsda");
    disk.Fill(0, std::vector<BYTE>(512, 0));  // a blank sector tells nothing
    Drive& drive = First();
    // A range longer than one transfer of the sample, and one at the disk's end.
    const std::vector<SectorSample> before =
        TakeSectorSamples(drive, {{0, 1}, {100, 100}, {kSectors - 6, 6}});
    for (std::uint64_t s = 1; s < kSectors / 2; ++s)
        disk.Fill(s, std::vector<BYTE>(512, 0x00));  // only the first half "erased"
    const SampleCheck check = CheckSectorSamples(drive, before, true);
    EXPECT_EQ(check.ranges, 3u);
    EXPECT_EQ(check.sampled, 107u);
    EXPECT_EQ(check.compared, 107u);
    EXPECT_EQ(check.blankBefore, 1u);
    EXPECT_EQ(check.unchanged, 72u + 6u);  // 128..199 and the last six
    EXPECT_EQ(check.notZero, 78u);
    EXPECT_FALSE(check.Passed());

    // A sector unreadable after: the range is read again sector by sector, and only that one
    // counts as unreadable.
    disk.FailRead(150);
    const SampleCheck failing = CheckSectorSamples(drive, before, false);
    EXPECT_EQ(failing.unreadable, 1u);
    EXPECT_EQ(failing.unchanged, 77u);

    // Nothing read before (a sanitize that was already running): nothing to compare.
    std::vector<SectorSample> unread(1);
    unread[0].sector = 100;
    unread[0].count = 100;
    disk.ClearFaults();
    const SampleCheck blind = CheckSectorSamples(drive, unread, true);
    EXPECT_EQ(blind.sampled, 100u);
    EXPECT_EQ(blind.compared, 0u);
    EXPECT_EQ(blind.unchanged, 0u);
    EXPECT_EQ(blind.notZero, 72u);
}
