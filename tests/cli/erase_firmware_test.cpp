// `zelwipe erase` and what an overwrite cannot reach: a solid-state disk is warned of, a disk
// whose Host Protected Area hides sectors is refused unless the area is opened for the run,
// which then erases every native sector and leaves the area to come back at the power cycle.
#include <gtest/gtest.h>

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

TEST_F(EraseFirmwareTest, InASetADiskWithHiddenSectorsIsLeftOut) {
    sim::SimDisk hidden =
        m_machine.AddDisk(u"/dev/simsda").Sectors(2048).Identify(Identify(2048, false));
    hidden.HostProtectedArea(1000);
    sim::SimDisk plain = m_machine.AddDisk(u"/dev/simsdb").Sectors(256);
    const zeltest::RunResult r = zeltest::RunZelwipe(
        {"erase", "/dev/simsda", "/dev/simsdb", "--scheme", "custom", "--yes", "--log",
         m_dir.Path().string(), "--progress", "none", "--hpa", "restore"},
        &m_machine);
    EXPECT_NE(r.err.find("/dev/simsda: 1048 sectors are hidden by a Host Protected Area, which "
                         "an overwrite cannot reach; erase this disk on its own with --hpa "
                         "restore"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(hidden.WriteCount(), 0u);
    EXPECT_EQ(hidden.AccessibleSectors(), 1000u);
    EXPECT_EQ(plain.WriteCount(), 256u);
}

TEST_F(EraseFirmwareTest, HpaTakesOnlyRestore) {
    m_machine.AddDisk(u"/dev/simsda").Sectors(256).Identify(Identify(256, false));
    const zeltest::RunResult r = Erase({"--yes", "--hpa", "remove"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("erase: unknown --hpa value 'remove' (restore)"), std::string::npos)
        << r.err;
}

}  // namespace
