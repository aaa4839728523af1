// Which bus a disk sits on, and which block devices are offered as disks at all,
// decided from made-up sysfs device chains (the disk first, the root last).
#include <gtest/gtest.h>

#include "bus_type.h"
#include "case_name.h"

namespace {

using zeltest::PrintTo;  // table rows print as their names

using sys::host::ChainNode;

// One made-up device chain and the bus type it must yield.
struct BusCase {
    const char* name;
    std::vector<ChainNode> chain;
    sys::STORAGE_BUS_TYPE expected;
};

// Arguments left out become empty strings, standing for a device with no such sysfs entry;
// Node("ata1") has a name and nothing else.
ChainNode Node(const char* name, const char* subsystem = "", const char* driver = "",
               const char* type = "") {
    return ChainNode{name, subsystem, driver, type};
}

// Builds the chain of a disk driven through the SCSI layer. The five lowest nodes are the same for
// each such disk, so the bus can be told only from what the caller passes as above, listed from
// the host adapter towards the root.
std::vector<ChainNode> ScsiDisk(const char* disk, std::vector<ChainNode> above) {
    std::vector<ChainNode> chain = {Node(disk, "block"), Node("block"),
                                    Node("0:0:0:0", "scsi", "sd"), Node("target0:0:0", "scsi"),
                                    Node("host0", "scsi")};
    // Appended after host0 to keep the order from disk to root. For "sda" with ata1 and a PCI
    // device the result is sda, block, 0:0:0:0, target0:0:0, host0, ata1, PCI device.
    chain.insert(chain.end(), above.begin(), above.end());
    return chain;
}

// Many rows differ in one detail that must decide. An ata node means SATA behind ahci but parallel
// ATA behind pata_amd, and a USB node further up outranks it. The virtio_blk driver gives a
// virtual disk, while virtio_scsi under a SCSI disk stays SCSI. Loop, DeviceMapper and
// SoftwareRaid have the same nodes above the disk, so there only the disk's own name can tell them
// apart. SD and eMMC cards share subsystem and driver and differ in the type field.
const BusCase kBusCases[] = {
    {.name = "SataBehindAhci",
     .chain =
         ScsiDisk("sda", {Node("ata1"), Node("0000:00:1f.2", "pci", "ahci"), Node("pci0000:00")}),
     .expected = sys::BusTypeSata},
    {.name = "ParallelAta",
     .chain = ScsiDisk("sda", {Node("ata3"), Node("0000:00:01.1", "pci", "pata_amd")}),
     .expected = sys::BusTypeAta},
    {.name = "UsbStickIsUsbNotScsi",
     .chain =
         ScsiDisk("sdb", {Node("1-1:1.0", "usb", "usb-storage"), Node("1-1", "usb", "usb"),
                          Node("usb1", "usb", "usb"), Node("0000:00:14.0", "pci", "xhci_hcd")}),
     .expected = sys::BusTypeUsb},
    {.name = "UsbAttachedSataIsStillUsb",
     .chain = ScsiDisk("sdc", {Node("ata9"), Node("2-1:1.0", "usb", "uas"), Node("2-1", "usb")}),
     .expected = sys::BusTypeUsb},
    {.name = "Nvme",
     .chain = {Node("nvme0n1", "block"), Node("nvme0", "nvme"),
               Node("0000:3d:00.0", "pci", "nvme")},
     .expected = sys::BusTypeNvme},
    {.name = "NvmeMultipath",
     .chain = {Node("nvme0n1", "block"), Node("nvme-subsys0", "nvme-subsystem"), Node("virtual")},
     .expected = sys::BusTypeNvme},
    {.name = "SdCard",
     .chain = {Node("mmcblk0", "block"), Node("block"), Node("mmc0:aaaa", "mmc", "mmcblk", "SD"),
               Node("mmc0", "mmc_host"), Node("0000:00:1e.6", "pci", "sdhci-pci")},
     .expected = sys::BusTypeSd},
    {.name = "Emmc",
     .chain = {Node("mmcblk1", "block"), Node("block"), Node("mmc1:0001", "mmc", "mmcblk", "MMC"),
               Node("mmc1", "mmc_host")},
     .expected = sys::BusTypeMmc},
    {.name = "VirtioBlock",
     .chain = {Node("vda", "block"), Node("block"), Node("virtio1", "virtio", "virtio_blk"),
               Node("0000:00:02.0", "pci", "virtio-pci"), Node("pci0000:00")},
     .expected = sys::BusTypeVirtual},
    {.name = "VirtioScsiIsScsi",
     .chain =
         ScsiDisk("sda", {Node("virtio0", "virtio", "virtio_scsi"), Node("0000:00:03.0", "pci")}),
     .expected = sys::BusTypeScsi},
    {.name = "Sas",
     .chain = ScsiDisk(
         "sdd", {Node("end_device-0:1"), Node("port-0:1"), Node("0000:01:00.0", "pci", "mpt3sas")}),
     .expected = sys::BusTypeSas},
    {.name = "FibreChannel",
     .chain = ScsiDisk("sde", {Node("rport-1:0-0"), Node("0000:02:00.0", "pci", "qla2xxx")}),
     .expected = sys::BusTypeFibre},
    {.name = "Iscsi",
     .chain = ScsiDisk("sdf", {Node("session1"), Node("platform")}),
     .expected = sys::BusTypeiScsi},
    {.name = "PlainScsi",
     .chain = ScsiDisk("sdg", {Node("adapter0", "pseudo", "scsi_debug"), Node("pseudo_0")}),
     .expected = sys::BusTypeScsi},
    {.name = "Loop",
     .chain = {Node("loop0", "block"), Node("block"), Node("virtual")},
     .expected = sys::BusTypeFileBackedVirtual},
    {.name = "DeviceMapper",
     .chain = {Node("dm-0", "block"), Node("block"), Node("virtual")},
     .expected = sys::BusTypeVirtual},
    {.name = "SoftwareRaid",
     .chain = {Node("md0", "block"), Node("block"), Node("virtual")},
     .expected = sys::BusTypeRAID},
    {.name = "UnknownPlatformDisk",
     .chain = {Node("xyz0", "block"), Node("block"), Node("soc-flash", "platform")},
     .expected = sys::BusTypeUnknown},
    {.name = "EmptyChain", .chain = {}, .expected = sys::BusTypeUnknown},
};

class BusTypeTest : public testing::TestWithParam<BusCase> {};

TEST_P(BusTypeTest, MapsTheChain) {
    // The chain may be empty; that row expects BusTypeUnknown, so the function must not assume a
    // first node.
    EXPECT_EQ(sys::host::BusTypeFromChain(GetParam().chain), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Chains, BusTypeTest, testing::ValuesIn(kBusCases), zeltest::CaseName());

// Facts about one block device and whether it should be offered to the user as a disk.
struct ListCase {
    const char* name;
    // Rows set only the fields that matter to them; the others keep the defaults of DiskFacts.
    sys::host::DiskFacts facts;
    bool listed;
};

// Each refused row has a reason of its own to be left out, and most report a nonzero size so that
// emptiness cannot be that reason. sr0 is refused without any SCSI type being given, while sdx is
// refused with type 5, the SCSI code for CD and DVD drives; type 0, direct access, is accepted. A
// loop device needs both sectors and a backing file: loop3 has no sectors, loop4 has 8 but no
// file, and loop5 has both and is listed.
const ListCase kListCases[] = {
    {.name = "OrdinaryDisk", .facts = {.name = "sda", .major = 8, .sectors = 1000}, .listed = true},
    {.name = "Hidden",
     .facts = {.name = "nvme0c0n1", .major = 259, .hidden = true, .sectors = 1000},
     .listed = false},
    {.name = "Empty", .facts = {.name = "sdb", .major = 8, .sectors = 0}, .listed = false},
    {.name = "ScsiCdromMajor",
     .facts = {.name = "sr0", .major = 11, .sectors = 100},
     .listed = false},
    {.name = "OpticalByScsiType",
     .facts = {.name = "sdx", .major = 65, .sectors = 100, .scsiType = 5},
     .listed = false},
    {.name = "RamDisk", .facts = {.name = "ram0", .major = 1, .sectors = 100}, .listed = false},
    {.name = "CompressedRam",
     .facts = {.name = "zram0", .major = 252, .sectors = 100},
     .listed = false},
    {.name = "UnattachedLoop",
     .facts = {.name = "loop3", .major = 7, .sectors = 0},
     .listed = false},
    {.name = "LoopWithoutBackingFile",
     .facts = {.name = "loop4", .major = 7, .sectors = 8, .hasBackingFile = false},
     .listed = false},
    {.name = "AttachedLoop",
     .facts = {.name = "loop5", .major = 7, .sectors = 8192, .hasBackingFile = true},
     .listed = true},
    {.name = "DirectAccessScsi",
     .facts = {.name = "sdc", .major = 8, .sectors = 8, .scsiType = 0},
     .listed = true},
};

class ListedDiskTest : public testing::TestWithParam<ListCase> {};

TEST_P(ListedDiskTest, DecidesWhatIsOffered) {
    // Compares with the expected flag instead of asserting true, so wrongly offering a device
    // fails just as wrongly hiding one does.
    EXPECT_EQ(sys::host::IsListedDisk(GetParam().facts), GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(Devices, ListedDiskTest, testing::ValuesIn(kListCases),
                         zeltest::CaseName());

}  // namespace
