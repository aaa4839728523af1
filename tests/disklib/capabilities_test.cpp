// The capability probe on simulated ATA, SCSI, NVMe and virtual disks: what it learns, and
// that it only ever asks (no command that changes the disk is sent).
#include <algorithm>
#include <set>

#include "disklib/drive_capabilities.h"
#include "drive_fixture.h"
#include "test_data.h"

using namespace zel_disklib;

namespace {

// ATA commands that only read: IDENTIFY, READ NATIVE MAX (EXT), GET NATIVE MAX (78h/0000h),
// DEVICE CONFIGURATION IDENTIFY (B1h/C2h), SANITIZE STATUS EXT (B4h/0000h).
void ExpectOnlyQueries(const sim::SimDisk& disk) {
    for (const sim::AtaPassThroughRecord& r : disk.AtaPassThroughs()) {
        const sys::BYTE command = r.current[6];
        const unsigned feature = r.current[0] | r.previous[0] << 8;
        const bool query = command == 0xEC || command == 0x27 || command == 0xF8 ||
                           (command == 0x78 && feature == 0) ||
                           (command == 0xB1 && feature == 0xC2) ||
                           (command == 0xB4 && feature == 0);
        EXPECT_TRUE(query) << "command " << std::hex << unsigned{command} << " feature " << feature;
    }
    for (const sim::NvmeCommandRecord& r : disk.NvmeCommands()) {
        const unsigned opcode = r.command.CDW0 & 0xFF;
        EXPECT_TRUE(opcode == 0x06 || opcode == 0x02) << "opcode " << std::hex << opcode;
    }
    for (const sim::PassThroughRecord& r : disk.PassThroughs())
        EXPECT_TRUE(r.cdb[0] == 0x12 || r.cdb[0] == 0xA3 || r.cdb[0] == 0x03 || r.cdb[0] == 0x25 ||
                    r.cdb[0] == 0x9E)
            << "opcode " << std::hex << unsigned{r.cdb[0]};
}

std::vector<sys::BYTE> AtaCommandsSent(const sim::SimDisk& disk) {
    std::vector<sys::BYTE> commands;
    for (const sim::AtaPassThroughRecord& r : disk.AtaPassThroughs())
        commands.push_back(r.current[6]);
    return commands;
}

}  // namespace

TEST_F(DriveTest, AtaSolidStateDiskWithEverything) {
    sim::IdentifyData id = testdata::TestDisk1000();
    id.Word(217, 0x0001).Word(169, 0x0001);
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsda")
                            .Sectors(4096)
                            .Identify(id)
                            .AtaSecurity({.eraseTime = 3, .enhancedEraseTime = 5, .frozen = true})
                            .AtaSanitize({.overwrite = false})
                            .DeviceConfigurationOverlay(2048)
                            .HostProtectedArea(1000);
    disk.ResetRecords();
    const DriveCapabilities caps = ProbeCapabilities(First());

    EXPECT_EQ(caps.commandSet, CommandSet::Ata);
    EXPECT_EQ(caps.medium, Medium::SolidState);
    EXPECT_EQ(MediumText(caps), "solid state");
    EXPECT_EQ(caps.trim, true);
    EXPECT_TRUE(caps.security.supported && caps.security.frozen);
    EXPECT_TRUE(caps.security.enhancedEraseSupported);
    EXPECT_EQ(caps.security.eraseMinutes, 6u);
    EXPECT_EQ(caps.security.enhancedEraseMinutes, 10u);
    EXPECT_TRUE(caps.sanitizeCrypto && caps.sanitizeBlock);
    EXPECT_FALSE(caps.sanitizeOverwrite);
    EXPECT_EQ(caps.sanitizeState, SanitizeState::Idle);
    EXPECT_FALSE(caps.sanitizeFrozen);

    const HiddenArea& h = caps.hidden;
    EXPECT_EQ(h.accessibleSectors, 1000u);
    EXPECT_EQ(h.nativeSectors, 2048u);
    EXPECT_EQ(h.HpaSectors(), 1048u);
    EXPECT_EQ(h.dcoSectors, 4096u);
    EXPECT_EQ(h.DcoSectors(), 2048u);

    EXPECT_EQ(AtaCommandsSent(disk), (std::vector<sys::BYTE>{0xEC, 0xB4, 0x27, 0xB1}));
    ExpectOnlyQueries(disk);
    EXPECT_EQ(disk.AccessibleSectors(), 1000u);  // nothing changed
}

TEST_F(DriveTest, AtaRotatingDiskWithoutFeatures) {
    sim::IdentifyData id = testdata::TestDisk1000();
    id.Word(217, 7200)
        .Word(82, id.GetWord(82) & ~0x0400)   // no Host Protected Area feature
        .Word(83, id.GetWord(83) & ~0x0800);  // no overlay
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsda").Identify(id);
    disk.ResetRecords();
    const DriveCapabilities caps = ProbeCapabilities(First());
    EXPECT_EQ(caps.medium, Medium::Rotating);
    EXPECT_EQ(MediumText(caps), "rotating (7200 rpm)");
    EXPECT_FALSE(caps.AnySanitize());
    EXPECT_EQ(caps.sanitizeState, SanitizeState::Unknown);
    EXPECT_EQ(caps.hidden.nativeSectors, std::nullopt);
    EXPECT_EQ(caps.hidden.HpaSectors(), 0u);
    EXPECT_EQ(AtaCommandsSent(disk), std::vector<sys::BYTE>{0xEC});  // nothing else to ask
}

TEST_F(DriveTest, MaxAddressIsAskedTheWayTheDiskKnows) {
    // 28-bit disk: READ NATIVE MAX ADDRESS; Accessible Max Address disk: GET NATIVE MAX EXT.
    sim::SimDisk old = m_machine.AddDisk(u"/dev/simsda")
                           .Sectors(4000)
                           .Identify(testdata::TestDisk20())
                           .HostProtectedArea(3000);
    sim::SimDisk amax = m_machine.AddDisk(u"/dev/simsdb")
                            .Sectors(4000)
                            .Identify(testdata::TestDisk1000())
                            .HostProtectedArea(3500)
                            .AccessibleMaxAddress();
    old.ResetRecords();
    amax.ResetRecords();
    auto drives = Drives();
    EXPECT_EQ(ProbeCapabilities(*drives[0]).hidden.nativeSectors, 4000u);
    const DriveCapabilities a = ProbeCapabilities(*drives[1]);
    EXPECT_EQ(a.hidden.nativeSectors, 4000u);
    EXPECT_TRUE(a.hidden.accessibleMaxAddress);
    EXPECT_EQ(AtaCommandsSent(old), (std::vector<sys::BYTE>{0xEC, 0xF8}));
    EXPECT_EQ(AtaCommandsSent(amax), (std::vector<sys::BYTE>{0xEC, 0x78, 0xB1}));
}

TEST_F(DriveTest, AtaSanitizeStateFrozenAndRunning) {
    m_machine.AddDisk(u"/dev/simsda")
        .Identify(testdata::TestDisk1000())
        .AtaSanitize({.frozen = true});
    m_machine.AddDisk(u"/dev/simsdb")
        .Identify(testdata::TestDisk1000())
        .AtaSanitize({.seconds = 100});
    auto drives = Drives();
    EXPECT_TRUE(ProbeCapabilities(*drives[0]).sanitizeFrozen);

    ASSERT_TRUE(
        drives[1]->AtaCommand(AtaSanitize(AtaSanitizeOperation::BlockErase), nullptr, 0).Ok());
    m_machine.AdvanceClock(25);
    const DriveCapabilities caps = ProbeCapabilities(*drives[1]);
    EXPECT_EQ(caps.sanitizeState, SanitizeState::InProgress);
    EXPECT_NEAR(caps.sanitizeFraction, 0.25, 0.001);
}

TEST_F(DriveTest, ScsiSolidStateDisk) {
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsda")
                            .Inquiry(testdata::ScsiDisk())
                            .ScsiRotationRate(1)
                            .ScsiUnmap(true)
                            .ScsiSanitize({.crypto = false});
    disk.ResetRecords();
    const DriveCapabilities caps = ProbeCapabilities(First());
    EXPECT_EQ(caps.commandSet, CommandSet::Scsi);
    EXPECT_EQ(caps.medium, Medium::SolidState);
    EXPECT_EQ(caps.trim, true);
    EXPECT_FALSE(caps.sanitizeCrypto);
    EXPECT_TRUE(caps.sanitizeBlock && caps.sanitizeOverwrite);
    EXPECT_EQ(caps.sanitizeState, SanitizeState::Idle);
    ExpectOnlyQueries(disk);

    // One REPORT SUPPORTED OPERATION CODES per action, each naming SANITIZE and its service
    // action.
    std::set<unsigned> asked;
    for (const sim::PassThroughRecord& r : disk.PassThroughs())
        if (r.cdb[0] == 0xA3 && r.cdb[3] == 0x48)
            asked.insert(r.cdb[5]);
    EXPECT_EQ(asked, (std::set<unsigned>{1, 2, 3}));
}

TEST_F(DriveTest, ScsiDiskThatCannotReportItsCommands) {
    m_machine.AddDisk(u"/dev/simsda")
        .Inquiry(testdata::ScsiDisk())
        .ScsiRotationRate(15000)
        .ScsiSanitize({.reportOpcodesUnsupported = true});
    const DriveCapabilities caps = ProbeCapabilities(First());
    EXPECT_EQ(caps.medium, Medium::Rotating);
    EXPECT_FALSE(caps.AnySanitize());  // unknown counts as unsupported: nothing is tried blind
}

TEST_F(DriveTest, NvmeDisk) {
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simnvme0n1")
                            .Nvme({.sanitizeOverwrite = false, .activeNamespaces = 2});
    const DriveCapabilities caps = ProbeCapabilities(First());
    EXPECT_EQ(caps.commandSet, CommandSet::Nvme);
    EXPECT_EQ(caps.medium, Medium::SolidState);
    EXPECT_EQ(caps.trim, true);
    EXPECT_TRUE(caps.sanitizeCrypto && caps.sanitizeBlock);
    EXPECT_FALSE(caps.sanitizeOverwrite);
    EXPECT_EQ(caps.nvmeSanicap, 0x3u);
    EXPECT_EQ(caps.nvmeFna, 0x04);
    EXPECT_TRUE(caps.formatUserData && caps.formatCrypto);
    EXPECT_EQ(caps.nvmeActiveNamespaces, 2u);
    EXPECT_TRUE(caps.nvmeDeallocatedReadsZero);
    EXPECT_EQ(caps.sanitizeState, SanitizeState::Idle);
    ExpectOnlyQueries(disk);
}

TEST_F(DriveTest, VirtualDiskHasNoFirmwareErase) {
    m_machine.AddDisk(u"/dev/simloop0").BusType(sys::BusTypeFileBackedVirtual);
    const DriveCapabilities caps = ProbeCapabilities(First());
    EXPECT_EQ(caps.commandSet, CommandSet::None);
    EXPECT_EQ(caps.medium, Medium::Unknown);
    EXPECT_FALSE(caps.AnySanitize());
    EXPECT_FALSE(caps.security.supported);
}
