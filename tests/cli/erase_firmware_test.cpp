// `zelwipe erase` and what an overwrite cannot reach: a solid-state disk is warned of, a disk
// whose Host Protected Area hides sectors is refused unless the area is opened for the run,
// which then erases every native sector and leaves the area to come back at the power cycle.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sim/sim_machine.h"
#include "temp_dir.h"
#include "zelwipe_test_util.h"

namespace {

sim::IdentifyData Identify(std::uint64_t sectors, bool solidState) {
    sim::IdentifyData id;
    id.Model("ZEL SIM ATA").Serial("ATA0001").Lba48Sectors(sectors);
    if (solidState)
        id.Word(217, 0x0001);
    return id;
}

class EraseFirmwareTest : public ::testing::Test {
  protected:
    zeltest::RunResult Erase(std::vector<std::string> more, const std::string& input = {},
                             bool terminal = false) {
        std::vector<std::string> args = {"erase",      "/dev/simsda", "--scheme", "custom",
                                         "--mode",     "ones",        "--log",    "C:\\log.txt",
                                         "--progress", "none"};
        args.insert(args.end(), more.begin(), more.end());
        return zeltest::RunZelwipe(args, &m_machine, input, terminal);
    }

    zeltest::TempDir m_dir;
    sim::SimMachine m_machine;
    // The log lies in the simulated Windows drive's root, a folder of the test: a log that
    // cannot be created is a failure of its own (exit code 6).
    bool m_rooted = (m_machine.WindowsDriveRoot(m_dir.Path()), true);
};

TEST_F(EraseFirmwareTest, ASolidStateDiskIsWarnedOf) {
    m_machine.AddDisk(u"/dev/simsda").Sectors(256).Identify(Identify(256, true));
    const zeltest::RunResult quiet = Erase({"--yes"});
    ASSERT_EQ(quiet.code, 0) << quiet.err;
    EXPECT_NE(quiet.err.find("zelwipe: warning: /dev/simsda: an overwrite is Clear only; use "
                             "sanitize for Purge\n"),
              std::string::npos)
        << quiet.err;

    const zeltest::RunResult asked = Erase({}, "yes\n", true);
    ASSERT_EQ(asked.code, 0) << asked.err;
    EXPECT_NE(asked.err.find("Warning: an overwrite is Clear only; use sanitize for Purge.\n"
                             "Type yes to erase it: "),
              std::string::npos)
        << asked.err;
}

TEST_F(EraseFirmwareTest, HiddenSectorsAreRefusedWithoutTheRestore) {
    sim::SimDisk disk =
        m_machine.AddDisk(u"/dev/simsda").Sectors(2048).Identify(Identify(2048, false));
    disk.HostProtectedArea(1000);
    const zeltest::RunResult r = Erase({"--yes"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err,
              "zelwipe: /dev/simsda: 1048 sectors are hidden by a Host Protected Area, which an "
              "overwrite cannot reach; give --hpa restore to make them addressable for this run "
              "(until the next power cycle) and erase them too\n");
    EXPECT_EQ(disk.WriteCount(), 0u);
    EXPECT_EQ(disk.AccessibleSectors(), 1000u);
}

TEST_F(EraseFirmwareTest, TheRestoredAreaIsErasedAndComesBackAtThePowerCycle) {
    sim::SimDisk disk =
        m_machine.AddDisk(u"/dev/simsda").Sectors(2048).Identify(Identify(2048, false));
    disk.HostProtectedArea(1000);
    const zeltest::RunResult r = Erase({"--yes", "--hpa", "restore"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("zelwipe: warning: /dev/simsda: 1048 sectors are hidden by a Host "
                         "Protected Area; they are made addressable for this run and erased "
                         "too\n"),
              std::string::npos)
        << r.err;
    for (std::uint64_t s :
         {std::uint64_t{0}, std::uint64_t{999}, std::uint64_t{1000}, std::uint64_t{2047}})
        EXPECT_EQ(disk.SectorBytes(s), std::vector<sys::BYTE>(512, 0xFF)) << s;
    EXPECT_EQ(disk.WriteCount(), 2048u);
    EXPECT_NE(r.out.find("2,048"), std::string::npos) << r.out;  // the summary's sectors

    // Volatile: the next power cycle brings the area back.
    EXPECT_EQ(disk.AccessibleSectors(), 2048u);
    disk.PowerCycle();
    EXPECT_EQ(disk.AccessibleSectors(), 1000u);
}

TEST_F(EraseFirmwareTest, AnAreaThatWouldStayOpenIsNotTouched) {
    sim::SimDisk disk =
        m_machine.AddDisk(u"/dev/simsda").Sectors(2048).Identify(Identify(2048, false));
    disk.HostProtectedArea(1000).AccessibleMaxAddress();
    const zeltest::RunResult r = Erase({"--yes", "--hpa", "restore"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("the Host Protected Area cannot be opened: the drive changes its max "
                         "address only permanently"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(disk.WriteCount(), 0u);
    EXPECT_EQ(disk.AccessibleSectors(), 1000u);
}

// --- every disk of a set is checked and warned of as one alone ---------------------------

class SetFirmwareTest : public EraseFirmwareTest {
  protected:
    zeltest::RunResult EraseSet(std::vector<std::string> more, const std::string& input = {},
                                bool terminal = false) {
        // The logs lie beside the usual log, in the simulated Windows drive's root.
        std::vector<std::string> args = {"erase",      "/dev/simsda", "/dev/simsdb", "/dev/simsdc",
                                         "--scheme",   "custom",      "--mode",      "ones",
                                         "--progress", "none",        "--report",    "none"};
        args.insert(args.end(), more.begin(), more.end());
        return zeltest::RunZelwipe(args, &m_machine, input, terminal);
    }

    // simsda: an HPA hides 1,048 of its 2,048 sectors; simsdb: a solid-state disk whose
    // overlay hides 96 sectors beyond its 1,952 native ones; simsdc: a plain disk.
    sim::SimDisk m_hidden = m_machine.AddDisk(u"/dev/simsda")
                                .Sectors(2048)
                                .Identify(Identify(2048, false))
                                .HostProtectedArea(1000);
    sim::SimDisk m_flash = m_machine.AddDisk(u"/dev/simsdb")
                               .Sectors(2048)
                               .Identify(Identify(2048, true))
                               .DeviceConfigurationOverlay(1952)
                               .HostProtectedArea(1952);  // the feature, nothing hidden by it
    sim::SimDisk m_plain = m_machine.AddDisk(u"/dev/simsdc").Sectors(256);
};

TEST_F(SetFirmwareTest, WithoutTheRestoreTheHiddenAreaDiskIsRefusedAsAlone) {
    const zeltest::RunResult r = EraseSet({"--yes"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("zelwipe: /dev/simsda: 1048 sectors are hidden by a Host Protected "
                         "Area, which an overwrite cannot reach; give --hpa restore to make them "
                         "addressable for this run (until the next power cycle) and erase them "
                         "too\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(m_hidden.WriteCount(), 0u);
    EXPECT_EQ(m_hidden.AccessibleSectors(), 1000u);
    EXPECT_EQ(m_flash.WriteCount(), 1952u);
    EXPECT_EQ(m_plain.WriteCount(), 256u);
    // --yes tells each disk's warnings as one alone does.
    EXPECT_NE(r.err.find("zelwipe: warning: /dev/simsdb: an overwrite is Clear only; use "
                         "sanitize for Purge\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("zelwipe: warning: /dev/simsdb: 96 sectors are hidden by a Device "
                         "Configuration Overlay"),
              std::string::npos)
        << r.err;
}

TEST_F(SetFirmwareTest, WithTheRestoreTheHiddenAreaIsOpenedAndErasedWhole) {
    const zeltest::TempDir reports;
    const zeltest::RunResult r =
        EraseSet({"--yes", "--hpa", "restore", "--report", reports.Path().string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("zelwipe: warning: /dev/simsda: 1048 sectors are hidden by a Host "
                         "Protected Area; they are made addressable for this run and erased "
                         "too\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(m_hidden.WriteCount(), 2048u);
    for (std::uint64_t s : {std::uint64_t{999}, std::uint64_t{1000}, std::uint64_t{2047}})
        EXPECT_EQ(m_hidden.SectorBytes(s), std::vector<sys::BYTE>(512, 0xFF)) << s;
    EXPECT_EQ(m_flash.WriteCount(), 1952u);
    EXPECT_EQ(m_plain.WriteCount(), 256u);
    // Volatile: the next power cycle brings the area back.
    EXPECT_EQ(m_hidden.AccessibleSectors(), 2048u);
    m_hidden.PowerCycle();
    EXPECT_EQ(m_hidden.AccessibleSectors(), 1000u);

    // Each disk's report records what a single erasure's would.
    const auto report = [&](const std::string& disk) {
        std::string text;
        for (const auto& file : std::filesystem::directory_iterator(reports.Path()))
            if (file.path().extension() == ".json" &&
                file.path().filename().string().rfind(disk + "-", 0) == 0)
                text += zeltest::ReadText(file.path());
        return text;
    };
    const std::string hidden = report("simsda");
    EXPECT_NE(hidden.find("the Host Protected Area was opened for this run with a volatile SET "
                          "MAX ADDRESS; all 2048 native sectors were erased"),
              std::string::npos)
        << hidden;
    const std::string flash = report("simsdb");
    EXPECT_NE(flash.find("an overwrite is Clear only; use sanitize for Purge"), std::string::npos)
        << flash;
    EXPECT_NE(flash.find("\"solid state\""), std::string::npos) << flash;
    EXPECT_EQ(report("simsdc").find("Clear only"), std::string::npos);
}

TEST_F(SetFirmwareTest, JsonProgressCarriesTheWarningsAsMessages) {
    const zeltest::RunResult r = EraseSet({"--yes", "--progress", "json"});
    EXPECT_NE(r.err.find("{\"event\": \"message\", \"text\": \"/dev/simsdb: an overwrite is "
                         "Clear only; use sanitize for Purge\"}\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("{\"event\": \"refused\", \"disk\": \"/dev/simsda\""), std::string::npos)
        << r.err;
    for (std::size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_EQ(r.err.compare(at, 11, "{\"event\": \""), 0) << r.err.substr(at, end - at);
}

// The refusals of a single erasure's restore refuse that disk alone; the others go ahead.
TEST_F(SetFirmwareTest, AnAreaThatCannotBeOpenedRefusesOnlyItsDisk) {
    struct Case {
        const char* name;
        std::function<void(sim::SimDisk&)> model;
        std::string refusal;
    };
    const Case cases[] = {
        {"WouldStayOpen", [](sim::SimDisk& d) { d.AccessibleMaxAddress(); },
         "zelwipe: /dev/simsda: the Host Protected Area cannot be opened: the drive changes its "
         "max address only permanently"},
        {"SystemStillReachesFewer", [](sim::SimDisk& d) { d.HostKeepsSize(); },
         "zelwipe: /dev/simsda: the drive now reports 2048 sectors, but the system still reaches "
         "fewer, so the hidden sectors cannot be erased; nothing was written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimMachine machine;
        machine.WindowsDriveRoot(m_dir.Path());
        sim::SimDisk hidden = machine.AddDisk(u"/dev/simsda")
                                  .Sectors(2048)
                                  .Identify(Identify(2048, false))
                                  .HostProtectedArea(1000);
        c.model(hidden);
        sim::SimDisk plain = machine.AddDisk(u"/dev/simsdb").Sectors(256);
        const zeltest::RunResult r = zeltest::RunZelwipe(
            {"erase", "/dev/simsda", "/dev/simsdb", "--scheme", "custom", "--yes", "--progress",
             "none", "--report", "none", "--hpa", "restore"},
            &machine);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
        EXPECT_EQ(hidden.WriteCount(), 0u);
        EXPECT_EQ(plain.WriteCount(), 256u);
        EXPECT_NE(r.out.find("/dev/simsda  "), std::string::npos) << r.out;
        std::filesystem::remove(m_dir.Path() / "ZelWipe-simsdb.txt");
    }
}

TEST_F(SetFirmwareTest, TheConfirmationWarnsUnderEachDisk) {
    const zeltest::RunResult r = EraseSet({"--hpa", "restore"}, "no\n", true);
    EXPECT_EQ(r.code, 2) << r.err;
    const std::size_t a = r.err.find("\n  /dev/simsda\n");
    const std::size_t b = r.err.find("\n  /dev/simsdb\n");
    const std::size_t c = r.err.find("\n  /dev/simsdc\n");
    ASSERT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos)
        << r.err;
    ASSERT_TRUE(a < b && b < c) << r.err;
    const std::string underA = r.err.substr(a, b - a + 1);
    const std::string underB = r.err.substr(b, c - b + 1);
    const std::string underC = r.err.substr(c);
    EXPECT_NE(underA.find("    Warning: 1048 sectors are hidden by a Host Protected Area; they "
                          "are made addressable for this run and erased too.\n"),
              std::string::npos)
        << underA;
    EXPECT_EQ(underA.find("Clear only"), std::string::npos) << underA;
    EXPECT_NE(underB.find("    Warning: an overwrite is Clear only; use sanitize for Purge.\n"),
              std::string::npos)
        << underB;
    EXPECT_NE(underB.find("    Warning: 96 sectors are hidden by a Device Configuration "
                          "Overlay, which the program does not change.\n"),
              std::string::npos)
        << underB;
    EXPECT_EQ(underC.find("Warning"), std::string::npos) << underC;
    // Not confirmed: nothing was opened or written.
    EXPECT_EQ(m_hidden.AccessibleSectors(), 1000u);
    for (const sim::SimDisk* disk : {&m_hidden, &m_flash, &m_plain})
        EXPECT_EQ(disk->WriteCount(), 0u);
}

TEST_F(EraseFirmwareTest, HpaTakesOnlyRestore) {
    m_machine.AddDisk(u"/dev/simsda").Sectors(256).Identify(Identify(256, false));
    const zeltest::RunResult r = Erase({"--yes", "--hpa", "remove"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("erase: unknown --hpa value 'remove' (restore)"), std::string::npos)
        << r.err;
}

}  // namespace
