// `zelwipe list` on a simulated machine: the dialog's columns, adapters, volumes, mount
// points, the system disk and a disk in use, as text and as JSON that stays valid whatever
// bytes the disks' identity texts hold.
#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "cli/disk_listing.h"
#include "sim/sim_machine.h"
#include "sys/forwarding_platform.h"
#include "zelwipe_test_util.h"

namespace {

using zeltest::PrintTo;

// Two adapters with an ATA disk (holding the system), a USB stick in use with odd bytes in
// its identity, a disk that cannot be opened, and a SCSI disk without a parent.
void BuildMachine(sim::SimMachine& m) {
    m.WindowsDirectory(u"C:\\WINDOWS");
    m.AddAdapter(0x100).Description(u"Standard SATA AHCI Controller");
    m.AddAdapter(0x200).Description(u"USB \"Mass\" Storage \u00c4");
    m.AddDisk(u"/dev/simsda")
        .Parent(0x100)
        .BusType(sys::BusTypeSata)
        .Sectors(1953525168)
        .Identify(sim::IdentifyData()
                      .Model("WDC WD10EZEX-08WN4A0")
                      .Serial("WD-WCC6Y0123456")
                      .Lba48Sectors(1953525168))
        .ScsiAddress(0, 0, 1, 0);
    sim::DescriptorSpec usbStrings;
    usbStrings.serial = std::string("A\"B\\C\x01");
    m.AddDisk(u"/dev/simsdb")
        .Parent(0x200)
        .BusType(sys::BusTypeUsb)
        .Sectors(15138816)
        .Inquiry(sim::InquiryData().Vendor("Caf\xE9").Product("Stick \x80 3.0"))
        .Descriptor(usbStrings)
        .InUse();
    m.AddDisk(u"/dev/simsdc").Parent(0x200).OpenFails(sys::ERROR_ACCESS_DENIED);
    m.AddDisk(u"/dev/simsdd")
        .BusType(sys::BusTypeScsi)
        .Sectors(2048, 4096)
        .Inquiry(sim::InquiryData().Vendor("SEAGATE").Product("ST300MM0008"))
        .ScsiAddress(2, 0, 3, 0);
    m.AddVolume().Extent(0).Path(u"C:\\").Path(u"C:\\mnt\\data\\");
    m.AddVolume().Extent(1).Path(u"/media/usb/");
}

TEST(List, JsonOfASimulatedMachine) {
    sim::SimMachine machine;
    BuildMachine(machine);
    const zeltest::RunResult r = zeltest::RunZelwipe({"list", "--json"}, &machine);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const char* const expected =
        R"json([
  {"path": "/dev/simsda", "device_type": "ATA DiskDrive", "model": "WDC WD10EZEX-08WN4A0", "location": "Bus 0 ID 1 (Slave)", "serial": "WD-WCC6Y0123456", "sectors": 1953525168, "sector_size": 512, "capacity_mb": 953869, "adapter": "Standard SATA AHCI Controller", "volumes": ["C:\\"], "mount_points": ["C:\\mnt\\data\\"], "system_disk": true, "in_use": true, "opened": true, "open_error": 0, "medium": "unknown", "rotation_rate": null, "trim": false, "command_set": "ata", "sanitize_actions": [], "sanitize_state": "unknown", "sanitize_frozen": false, "security": null, "hpa_sectors": 0, "dco_sectors": 0, "native_sectors": null, "nvme": null},
  {"path": "/dev/simsdb", "device_type": "USB Drive", "model": "Caf\u00e9 Stick \u20ac 3.0", "location": "", "serial": "A\"B\\C\u0001", "sectors": 15138816, "sector_size": 512, "capacity_mb": 7392, "adapter": "USB \"Mass\" Storage \u00c4", "volumes": [], "mount_points": ["/media/usb/"], "system_disk": false, "in_use": true, "opened": true, "open_error": 0, "medium": "unknown", "rotation_rate": null, "trim": null, "command_set": "scsi", "sanitize_actions": [], "sanitize_state": "unknown", "sanitize_frozen": false, "security": null, "hpa_sectors": 0, "dco_sectors": 0, "native_sectors": null, "nvme": null},
  {"path": "/dev/simsdc", "device_type": "Hard Drive on unknown interface", "model": "", "location": "", "serial": "", "sectors": 0, "sector_size": 0, "capacity_mb": 0, "adapter": "USB \"Mass\" Storage \u00c4", "volumes": [], "mount_points": [], "system_disk": false, "in_use": null, "opened": false, "open_error": 5, "medium": null, "rotation_rate": null, "trim": null, "command_set": null, "sanitize_actions": [], "sanitize_state": null, "sanitize_frozen": null, "security": null, "hpa_sectors": null, "dco_sectors": null, "native_sectors": null, "nvme": null},
  {"path": "/dev/simsdd", "device_type": "SCSI DiskDrive", "model": "SEAGATE ST300MM0008", "location": "Bus 0 ID 3 LUN 0", "serial": "", "sectors": 2048, "sector_size": 4096, "capacity_mb": 8, "adapter": "", "volumes": [], "mount_points": [], "system_disk": false, "in_use": false, "opened": true, "open_error": 0, "medium": "unknown", "rotation_rate": null, "trim": null, "command_set": "scsi", "sanitize_actions": [], "sanitize_state": "unknown", "sanitize_frozen": false, "security": null, "hpa_sectors": 0, "dco_sectors": 0, "native_sectors": null, "nvme": null}
]
)json";
    // A disk that cannot be opened cannot be told from the system disk: it is listed as one.
    // The 4096-byte disk is smaller than one cylinder of the geometry, as the dialog shows it.
    EXPECT_EQ(r.out, expected);
    // Listing looks only: nothing was written, no hold is left.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(machine.Disk(i).WriteCount(), 0u);
        EXPECT_EQ(machine.Disk(i).OpenHandles(), 0);
    }
}

// Whether a disk is in use is read from its volumes: a trial exclusive open would make a mount
// or mkfs that runs at the same moment fail, and a disk opened for writing is re-probed by
// udev when it is closed.
TEST(List, ClaimsNoDiskAndOpensNoneForWriting) {
    sim::SimMachine machine;
    BuildMachine(machine);
    class Watch : public sys::ForwardingPlatform {
      public:
        using ForwardingPlatform::ForwardingPlatform;
        sys::HANDLE CreateFile(sys::LPCWSTR path, sys::DWORD access, sys::DWORD share,
                               sys::DWORD disposition, sys::DWORD attributes) override {
            if ((access & sys::GENERIC_WRITE) || share == 0)
                ++claims;
            return ForwardingPlatform::CreateFile(path, access, share, disposition, attributes);
        }
        int claims = 0;
    } watch(machine);
    const zeltest::RunResult r = zeltest::RunZelwipe({"list", "--json"}, &watch);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(watch.claims, 0);
    EXPECT_NE(r.out.find("\"in_use\": true"), std::string::npos);
}

TEST(List, TextGroupsTheDisksUnderTheirAdapters) {
    sim::SimMachine machine;
    BuildMachine(machine);
    const zeltest::RunResult r = zeltest::RunZelwipe({"list"}, &machine);
    ASSERT_EQ(r.code, 0) << r.err;
    const char* const expected =
        "4 disks\n"
        "\n"
        "Standard SATA AHCI Controller\n"
        "  /dev/simsda\n"
        "    Device Type   ATA DiskDrive\n"
        "    Model         WDC WD10EZEX-08WN4A0\n"
        "    Location      Bus 0 ID 1 (Slave)\n"
        "    Serial        WD-WCC6Y0123456\n"
        "    Sectors       1,953,525,168 x 512 bytes\n"
        "    Capacity      953,869 MB\n"
        "    Volumes       C:\\\n"
        "    Mount Points  C:\\mnt\\data\\\n"
        "    System disk   yes (never erased)\n"
        "    In use        yes\n"
        "    Medium        unknown\n"
        "    TRIM          no\n"
        "    Sanitize      none\n"
        "    Security      not supported\n"
        "    Hidden        none\n"
        "\n"
        "USB \"Mass\" Storage \xC3\x84\n"
        "  /dev/simsdb\n"
        "    Device Type   USB Drive\n"
        "    Model         Caf\xC3\xA9 Stick \xE2\x82\xAC 3.0\n"
        "    Location      \n"
        "    Serial        A\"B\\C\x01\n"
        "    Sectors       15,138,816 x 512 bytes\n"
        "    Capacity      7,392 MB\n"
        "    Volumes       -\n"
        "    Mount Points  /media/usb/\n"
        "    System disk   no\n"
        "    In use        yes\n"
        "    Medium        unknown\n"
        "    TRIM          unknown\n"
        "    Sanitize      none\n"
        "    Security      not supported\n"
        "    Hidden        none\n"
        "  /dev/simsdc\n"
        "    Not opened    access denied (error 5)\n"
        "    Device Type   Hard Drive on unknown interface\n"
        "    Model         \n"
        "    Location      \n"
        "    Serial        \n"
        "    Sectors       0\n"
        "    Capacity      0 MB\n"
        "    Volumes       -\n"
        "    Mount Points  -\n"
        "    System disk   no\n"
        "    In use        unknown\n"
        "    Medium        unknown\n"
        "    TRIM          unknown\n"
        "    Sanitize      unknown\n"
        "    Security      unknown\n"
        "    Hidden        unknown\n"
        "\n"
        "(adapter without description)\n"
        "  /dev/simsdd\n"
        "    Device Type   SCSI DiskDrive\n"
        "    Model         SEAGATE ST300MM0008\n"
        "    Location      Bus 0 ID 3 LUN 0\n"
        "    Serial        \n"
        "    Sectors       2,048 x 4096 bytes\n"
        "    Capacity      8 MB\n"
        "    Volumes       -\n"
        "    Mount Points  -\n"
        "    System disk   no\n"
        "    In use        no\n"
        "    Medium        unknown\n"
        "    TRIM          unknown\n"
        "    Sanitize      none\n"
        "    Security      not supported\n"
        "    Hidden        none\n";
    EXPECT_EQ(r.out, expected);
}

// What the firmware tells of an ATA solid-state disk with a protected area and an NVMe disk.
void BuildFirmwareMachine(sim::SimMachine& m) {
    m.AddDisk(u"/dev/simsda")
        .Sectors(4096)
        .Identify(sim::IdentifyData()
                      .Model("ZEL SIM SSD")
                      .Lba48Sectors(4096)
                      .Word(217, 0x0001)
                      .Word(169, 0x0001))
        .AtaSecurity({.eraseTime = 2, .enhancedEraseTime = 3, .frozen = true})
        .AtaSanitize({.overwrite = false})
        .DeviceConfigurationOverlay(3000)
        .HostProtectedArea(2000);
    m.AddDisk(u"/dev/simnvme0n1").Sectors(8192).Nvme({.activeNamespaces = 2});
}

TEST(List, FirmwareOfSolidStateDisks) {
    sim::SimMachine machine;
    BuildFirmwareMachine(machine);
    const zeltest::RunResult json = zeltest::RunZelwipe({"list", "--json"}, &machine);
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_NE(json.out.find(
                  R"("medium": "solid state", "rotation_rate": null, "trim": true, "command_set": "ata", "sanitize_actions": ["crypto", "block"], "sanitize_state": "idle", "sanitize_frozen": false, "security": {"enabled": false, "locked": false, "frozen": true, "count_expired": false, "enhanced_erase": true, "erase_minutes": 4, "enhanced_erase_minutes": 6}, "hpa_sectors": 1000, "dco_sectors": 1096, "native_sectors": 3000, "nvme": null})"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find(
                  R"("medium": "solid state", "rotation_rate": null, "trim": true, "command_set": "nvme", "sanitize_actions": ["crypto", "block", "overwrite", "format-crypto", "format-user-data"], "sanitize_state": "idle", "sanitize_frozen": false, "security": null, "hpa_sectors": 0, "dco_sectors": 0, "native_sectors": null, "nvme": {"sanicap": 7, "fna": 4, "active_namespaces": 2}})"),
              std::string::npos)
        << json.out;

    const zeltest::RunResult text = zeltest::RunZelwipe({"list"}, &machine);
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("    Medium        solid state\n"
                            "    TRIM          yes\n"
                            "    Sanitize      crypto, block\n"
                            "    Security      no password, frozen; erase about 4 min; enhanced "
                            "erase about 6 min\n"
                            "    Hidden        1,000 sectors (Host Protected Area), 1,096 sectors "
                            "(Device Configuration Overlay)\n"),
              std::string::npos)
        << text.out;
    // Listing asked only: the protected area is as it was.
    EXPECT_EQ(machine.Disk(0).AccessibleSectors(), 2000u);
}

TEST(List, EmptyMachine) {
    sim::SimMachine machine;
    EXPECT_EQ(zeltest::RunZelwipe({"list", "--json"}, &machine).out, "[]\n");
    EXPECT_EQ(zeltest::RunZelwipe({"list"}, &machine).out, "0 disks\n");
}

TEST(List, EnumerationFailureIsReported) {
    sim::SimMachine machine;
    machine.ClassDevsFails(sys::ERROR_INVALID_PARAMETER);
    const zeltest::RunResult r = zeltest::RunZelwipe({"list", "--json"}, &machine);
    EXPECT_EQ(r.code, zelwipe::kExitRefused);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zelwipe: the disks cannot be listed (error 87)\n");
}

struct JsonCase {
    const char* name;
    std::u16string text;
    const char* json;
};

const JsonCase kJsonCases[] = {
    {.name = "Plain", .text = u"WDC WD10", .json = "\"WDC WD10\""},
    {.name = "Empty", .text = u"", .json = "\"\""},
    {.name = "QuoteAndBackslash", .text = u"a\"b\\c", .json = "\"a\\\"b\\\\c\""},
    {.name = "ControlCharacters",
     .text = std::u16string(u"\x01\n\r\t\x1f\x7f", 6),
     .json = "\"\\u0001\\n\\r\\t\\u001f\\u007f\""},
    {.name = "Nul", .text = std::u16string(u"a\0b", 3), .json = "\"a\\u0000b\""},
    {.name = "Latin1AndEuro", .text = u"Caf\u00e9 \u20ac", .json = "\"Caf\\u00e9 \\u20ac\""},
    {.name = "SurrogatePair", .text = u"\U0001F600", .json = "\"\\ud83d\\ude00\""},
    {.name = "UnpairedSurrogates",
     .text = std::u16string(u"\xd83d"
                            u"x"
                            u"\xde00",
                            3),
     .json = "\"\\ufffdx\\ufffd\""},
};

class Json : public testing::TestWithParam<JsonCase> {};

TEST_P(Json, StringIsAlwaysValid) {
    EXPECT_EQ(zelwipe::JsonString(GetParam().text), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(Cases, Json, testing::ValuesIn(kJsonCases), zeltest::CaseName{});

}  // namespace
