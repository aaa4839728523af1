// Filling the list: one group per distinct parent device, rows in enumeration order, the row
// texts by bus type and ATA-ness, and each disk asked for its size only once.
#include <QApplication>
#include <QHelpEvent>
#include <QSet>
#include <QToolTip>
#include <algorithm>

#include "case_name.h"
#include "disk_dlg_fixture.h"

namespace diskdlg_test {
namespace {

using zeltest::PrintTo;  // table rows print as their names

using sim::IdentifyData;
using sim::InquiryData;
using sim::SimDisk;

// --- groups ------------------------------------------------------------------------------

using GroupTest = DiskDlgTest;

TEST_F(GroupTest, TwoDisksOnOneControllerShareOneGroupInEnumerationOrder) {
    machine.AddAdapter(0x10).Description(u"Intel(R) 82801GB Ultra ATA Storage Controllers");
    machine.AddDisk(u"\\\\.\\PhysicalDrive0").Parent(0x10);
    machine.AddDisk(u"\\\\.\\PhysicalDrive1").Parent(0x10);
    Open();
    ASSERT_EQ(List()->topLevelItemCount(), 1);
    EXPECT_EQ(GroupHeader(0), QStringLiteral("Intel(R) 82801GB Ultra ATA Storage Controllers"));
    EXPECT_EQ(RowsOfGroup(0), (std::vector<int>{0, 1}));
    EXPECT_EQ(Access::Drives(*dlg).size(), 2);
    EXPECT_EQ(Access::Adapters(*dlg).size(), 1);
}

TEST_F(GroupTest, DisksOnTwoControllersGroupByParentAndKeepTheirRowNumbers) {
    machine.AddAdapter(0x10).Description(u"Primary Controller");
    machine.AddAdapter(0x20).Description(u"Secondary Controller");
    machine.AddDisk(u"/dev/simsda").Parent(0x10);  // A
    machine.AddDisk(u"/dev/simsdb").Parent(0x20);  // B
    machine.AddDisk(u"/dev/simsdc").Parent(0x10);  // C
    Open();
    ASSERT_EQ(List()->topLevelItemCount(), 2);
    EXPECT_EQ(GroupHeader(0), QStringLiteral("Primary Controller"));
    EXPECT_EQ(GroupHeader(1), QStringLiteral("Secondary Controller"));
    EXPECT_EQ(RowsOfGroup(0), (std::vector<int>{0, 2}));
    EXPECT_EQ(RowsOfGroup(1), (std::vector<int>{1}));
    ASSERT_EQ(Access::Adapters(*dlg).size(), 2);

    // Row 2 (C) sits second in the first group and stands for the third drive.
    ASSERT_NE(Row(2), nullptr);
    EXPECT_EQ(List()->topLevelItem(0)->child(1), Row(2));
    Row(2)->setSelected(true);
    ASSERT_EQ(Access::Drives(*dlg).size(), 3);
    EXPECT_EQ(dlg->m_pSelectedDrive, Access::Drives(*dlg).at(2));
    EXPECT_EQ(Edit(IDC_DRIVEPATH)->text(), QStringLiteral("/dev/simsdc"));
}

TEST_F(GroupTest, ParentsWithoutReadableDescriptionGetEmptyHeaders) {
    machine.AddAdapter(0x30).DescriptionFails();
    machine.AddDisk(u"/dev/simsda");                                       // no parent: 0
    machine.AddDisk(u"/dev/simsdb").ParentFails(sys::CR_NO_SUCH_DEVNODE);  // 0 as well
    machine.AddDisk(u"/dev/simsdc").Parent(0x30);
    Open();
    ASSERT_EQ(List()->topLevelItemCount(), 2);
    EXPECT_EQ(GroupHeader(0), QString());
    EXPECT_EQ(RowsOfGroup(0), (std::vector<int>{0, 1}));
    EXPECT_EQ(GroupHeader(1), QString());
    EXPECT_EQ(RowsOfGroup(1), (std::vector<int>{2}));
}

TEST_F(GroupTest, GroupHeadingsAreNotSelectable) {
    machine.AddAdapter(0x10).Description(u"Controller");
    machine.AddDisk(u"/dev/simsda").Parent(0x10);
    Open();
    QTreeWidgetItem* heading = List()->topLevelItem(0);
    EXPECT_FALSE(heading->flags() & Qt::ItemIsSelectable);
    EXPECT_TRUE(heading->isExpanded());
    EXPECT_TRUE(Row(0)->flags() & Qt::ItemIsSelectable);
}

TEST_F(GroupTest, NoDisksGiveAnEmptyListAndNoWayToSelect) {
    Open();
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_EQ(List()->columnCount(), 6);
    EXPECT_FALSE(SelectButton()->isEnabled());
    EXPECT_TRUE(Access::Drives(*dlg).isEmpty());
}

TEST_F(GroupTest, UnavailableDiskSetGivesAnEmptyList) {
    machine.AddDisk(u"/dev/simsda");
    machine.ClassDevsFails();
    Open();
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_TRUE(Access::Drives(*dlg).isEmpty());
}

// --- row texts ---------------------------------------------------------------------------

IdentifyData AtaIdentity(const char* model, const char* serial) {
    return IdentifyData().Model(model).Serial(serial).Firmware("01.02A01");
}

struct RowCase {
    const char* name;
    void (*build)(SimDisk&);
    const char16_t* texts[6];  // Device Type, Model, Location, Serial, Sectors, Capacity
};

const RowCase kRows[] = {
    {.name = "AtaSlaveWithCapacityInMB",
     .build =
         [](SimDisk& d) {
             d.BusType(3)
                 .Identify(
                     AtaIdentity("WDC WD800JB-00JJC0", "WD-WCAM9A123456").Lba28Sectors(156301488))
                 .Sectors(156301488)
                 .Geometry(156301488, 1, 1)  // 80026361856 bytes
                 .ScsiAddress(1, 0, 1, 0);
         },
     .texts = {u"ATA DiskDrive", u"WDC WD800JB-00JJC0", u"Bus 0 ID 1 (Slave)", u"WD-WCAM9A123456",
               u"156,301,488", u"76,319 MB"}},
    {.name = "AtaMasterWith48BitSectors",
     .build =
         [](SimDisk& d) {
             d.BusType(1)
                 .Identify(AtaIdentity("ST3500418AS", "9VM1ABCD").Lba48Sectors(976773168))
                 .Sectors(976773168)
                 .ScsiAddress(0, 0, 0, 0);
         },
     .texts = {u"ATA DiskDrive", u"ST3500418AS", u"Bus 0 ID 0 (Master)", u"9VM1ABCD",
               u"976,773,168", u"476,940 MB"}},
    {.name = "AtaTextsOfFullWidthShownWhole",
     .build =
         [](SimDisk& d) {
             d.BusType(3)
                 .Identify(
                     AtaIdentity("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789WXYZ", "S3Z9NB0K123456789012")
                         .Lba28Sectors(2048))
                 .ScsiAddress(0, 1, 3, 0);
         },
     .texts = {u"ATA DiskDrive", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789WXYZ", u"Bus 1 ID 3 (Slave)",
               u"S3Z9NB0K123456789012", u"2,048", u"1 MB"}},
    {.name = "AtaModelWidenedWithTheCodePage",
     .build =
         [](SimDisk& d) {
             d.BusType(3).Identify(AtaIdentity("Caf\xE9 Disk", "X").Lba28Sectors(2048));
         },
     .texts = {u"ATA DiskDrive", u"Caf\u00E9 Disk", u"Bus 0 ID 0 (Master)", u"X", u"2,048",
               u"1 MB"}},
    {.name = "Scsi",
     .build =
         [](SimDisk& d) {
             sim::DescriptorSpec descriptor;
             descriptor.serial = "3EK0ABCD";
             d.BusType(1)
                 .Inquiry(InquiryData().Vendor("SEAGATE").Product("ST373405LC"))
                 .Descriptor(descriptor)
                 .ScsiAddress(2, 0, 3, 0)
                 .Sectors(999);
         },
     .texts = {u"SCSI DiskDrive", u"SEAGATE ST373405LC", u"Bus 0 ID 3 LUN 0", u"3EK0ABCD", u"999",
               u"0 MB"}},
    {.name = "ScsiWithEmptyVendorStartsWithBlank",
     .build = [](SimDisk& d) { d.BusType(1).Inquiry(InquiryData().Product("ST373405LC")); },
     .texts = {u"SCSI DiskDrive", u" ST373405LC", u"Bus 0 ID 0 LUN 0", u"", u"2,048", u"1 MB"}},
    {.name = "Atapi",
     .build =
         [](SimDisk& d) {
             d.BusType(2)
                 .Inquiry(InquiryData().Vendor("IOMEGA").Product("ZIP 100"))
                 .ScsiAddress(0, 1, 2, 3);
         },
     .texts = {u"ATAPI DiskDrive", u"IOMEGA ZIP 100", u"Bus 1 ID 2 LUN 3", u"", u"2,048", u"1 MB"}},
    {.name = "AtaBusWithoutSmartShownAsScsi",
     .build =
         [](SimDisk& d) {
             d.BusType(3)
                 .Inquiry(InquiryData().Vendor("ATA").Product("QEMU HARDDISK"))
                 .ScsiAddress(0, 0, 1, 0);
         },
     .texts = {u"ATA DiskDrive", u"ATA QEMU HARDDISK", u"Bus 0 ID 1 LUN 0", u"", u"2,048",
               u"1 MB"}},
    {.name = "Firewire",
     .build =
         [](SimDisk& d) {
             d.BusType(4).Inquiry(InquiryData().Vendor("LaCie")).ScsiAddress(0, 0, 5, 0);
         },
     .texts = {u"Firewire Drive", u"LaCie ", u"", u"", u"2,048", u"1 MB"}},
    {.name = "Ssa",
     .build = [](SimDisk& d) { d.BusType(5).ScsiAddress(0, 0, 5, 0); },
     .texts = {u"SSA Drive", u" ", u"", u"", u"2,048", u"1 MB"}},
    {.name = "Fibre",
     .build =
         [](SimDisk& d) {
             d.BusType(6)
                 .Inquiry(InquiryData().Vendor("HP").Product("HSV210"))
                 .ScsiAddress(3, 1, 4, 2);
         },
     .texts = {u"Fibre Drive", u"HP HSV210", u"Bus 1 ID 4 LUN 2", u"", u"2,048", u"1 MB"}},
    {.name = "UsbHasNoLocation",
     .build =
         [](SimDisk& d) {
             sim::DescriptorSpec descriptor;
             descriptor.serial = "0123456789AB";
             d.BusType(7)
                 .Inquiry(InquiryData().Vendor("Kingston").Product("DataTraveler"))
                 .Descriptor(descriptor)
                 .ScsiAddress(4, 0, 0, 0);
         },
     .texts = {u"USB Drive", u"Kingston DataTraveler", u"", u"0123456789AB", u"2,048", u"1 MB"}},
    {.name = "Raid",
     .build =
         [](SimDisk& d) { d.BusType(8).Inquiry(InquiryData().Vendor("DELL").Product("PERC 5/i")); },
     .texts = {u"RAID Drive", u"DELL PERC 5/i", u"", u"", u"2,048", u"1 MB"}},
    {.name = "BusType9KeepsDrive",
     .build =
         [](SimDisk& d) {
             d.BusType(9)
                 .Inquiry(InquiryData().Vendor("IET").Product("VIRTUAL-DISK"))
                 .ScsiAddress(0, 0, 1, 0);
         },
     .texts = {u"Drive", u"IET VIRTUAL-DISK", u"", u"", u"2,048", u"1 MB"}},
    {.name = "BusType17KeepsDrive",
     .build =
         [](SimDisk& d) {
             d.BusType(17).Inquiry(InquiryData().Vendor("NVMe").Product("Samsung SSD 970"));
         },
     .texts = {u"Drive", u"NVMe Samsung SSD 970", u"", u"", u"2,048", u"1 MB"}},
    {.name = "BusType0CountsSectorsFromGeometry",
     .build =
         [](SimDisk& d) {
             d.BusType(0)
                 .Identify(AtaIdentity("WDC WD800JB-00JJC0", "WD-1").Lba28Sectors(16100000))
                 .Sectors(16100000)
                 .Geometry(1000, 255, 63)
                 .ScsiAddress(0, 0, 1, 0);
         },
     .texts = {u"Hard Drive on unknown interface", u"", u"", u"", u"16,065,000", u"7,844 MB"}},
    {.name = "AdapterQueryFailedIsUnknownInterface",
     .build =
         [](SimDisk& d) {
             d.AdapterQueryFails()
                 .Inquiry(InquiryData().Vendor("SEAGATE").Product("ST373405LC"))
                 .Sectors(3 * 16065 + 5);  // three whole cylinders of the derived geometry
         },
     .texts = {u"Hard Drive on unknown interface", u"", u"", u"", u"48,195", u"23 MB"}},
    {.name = "UnopenableDiskStillGetsARow",
     .build = [](SimDisk& d) { d.OpenFails(sys::ERROR_ACCESS_DENIED); },
     .texts = {u"Hard Drive on unknown interface", u"no access", u"", u"", u"", u""}},
    {.name = "DiskInUseAtTheListingSaysSo",
     .build = [](SimDisk& d) { d.OpenFails(sys::ERROR_SHARING_VIOLATION); },
     .texts = {u"Hard Drive on unknown interface", u"in use", u"", u"", u"", u""}},
    {.name = "OtherwiseUnopenableDisk",
     .build = [](SimDisk& d) { d.OpenFails(sys::ERROR_DEVICE_NOT_CONNECTED); },
     .texts = {u"Hard Drive on unknown interface", u"cannot be opened", u"", u"", u"", u""}},
    // Sizes come from the sector count, not from the geometry's whole cylinders.
    {.name = "FourMebibytesAreFourMegabytes",
     .build = [](SimDisk& d) { d.BusType(1).Sectors(8192); },
     .texts = {u"SCSI DiskDrive", u" ", u"Bus 0 ID 0 LUN 0", u"", u"8,192", u"4 MB"}},
    {.name = "FourTerabytes",
     .build = [](SimDisk& d) { d.BusType(7).Sectors(7814037168); },
     .texts = {u"USB Drive", u" ", u"", u"", u"7,814,037,168", u"3,815,447 MB"}},
};

class RowTextTest : public DiskDlgTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(RowTextTest, ShowsTheDiskAsItsBusTypeSays) {
    const RowCase& c = GetParam();
    machine.AddAdapter(0x10).Description(u"Controller");
    // A device path that is no device node: the rows read as on a system without them.
    SimDisk disk = machine.AddDisk(u"\\\\.\\PhysicalDrive7").Parent(0x10);
    c.build(disk);
    Open();
    QStringList expected;
    for (const char16_t* text : c.texts)
        expected << QString::fromUtf16(text);
    EXPECT_EQ(RowTexts(0), expected);
}

INSTANTIATE_TEST_SUITE_P(ByBusType, RowTextTest, ::testing::ValuesIn(kRows), zeltest::CaseName());

// Where device paths are nodes, every row names its node before the bus address, and a loop
// device its backing file: disks of one kind can be told apart without a click.
struct NodeCase {
    const char* name;
    const char16_t* path;
    void (*build)(SimDisk&);
    const char16_t* location;
};

const NodeCase kNodes[] = {
    {.name = "LoopDeviceWithItsBackingFile",
     .path = u"/dev/simloop2",
     .build = [](SimDisk& d) { d.BusType(15).LocationInformation(u"/srv/img/a.img"); },
     .location = u"/dev/simloop2 (/srv/img/a.img)"},
    {.name = "ScsiDiskBeforeItsAddress",
     .path = u"/dev/simsdb",
     .build = [](SimDisk& d) { d.BusType(1).ScsiAddress(2, 0, 3, 0); },
     .location = u"/dev/simsdb, Bus 0 ID 3 LUN 0"},
    {.name = "AtaDiskBeforeItsAddress",
     .path = u"/dev/simsda",
     .build =
         [](SimDisk& d) {
             d.BusType(11).Identify(AtaIdentity("ST3500418AS", "9VM1").Lba28Sectors(2048));
         },
     .location = u"/dev/simsda, Bus 0 ID 0 (Master)"},
    {.name = "UnopenableDiskStillNamed",
     .path = u"/dev/simsdc",
     .build = [](SimDisk& d) { d.OpenFails(sys::ERROR_ACCESS_DENIED); },
     .location = u"/dev/simsdc"},
};

class NodeRowTest : public DiskDlgTest, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(NodeRowTest, RowNamesTheNode) {
    machine.AddAdapter(0x10).Description(u"Controller");
    SimDisk disk = machine.AddDisk(GetParam().path).Parent(0x10);
    GetParam().build(disk);
    Open();
    ASSERT_EQ(RowTexts(0).size(), 6);
    EXPECT_EQ(RowTexts(0)[2], QString::fromUtf16(GetParam().location));
}

INSTANTIATE_TEST_SUITE_P(Table, NodeRowTest, ::testing::ValuesIn(kNodes), zeltest::CaseName());

TEST_F(DiskDlgTest, LoopDevicesOfOneKindReadDifferently) {
    machine.AddAdapter(0x10).Description(u"Loop devices");
    for (const std::u16string n : {u"2", u"10", u"11"}) {
        machine.AddDisk(u"/dev/simloop" + n)
            .Parent(0x10)
            .BusType(15)
            .Inquiry(InquiryData().Vendor("Linux").Product("Loop device"))
            .LocationInformation(u"/tmp/disk" + n + u".img");
    }
    Open();
    QSet<QString> rows;
    for (int r = 0; r < 3; ++r)
        rows.insert(RowTexts(r).join(QLatin1Char('|')));
    EXPECT_EQ(rows.size(), 3);
    EXPECT_EQ(RowTexts(1)[2], QStringLiteral("/dev/simloop10 (/tmp/disk10.img)"));
}

// --- cost --------------------------------------------------------------------------------

std::size_t ReadCapacityCount(const SimDisk& disk) {
    const auto records = disk.PassThroughs();
    return static_cast<std::size_t>(
        std::count_if(records.begin(), records.end(), [](const sim::PassThroughRecord& r) {
            return r.cdb[0] == 0x25 || r.cdb[0] == 0x9E;  // READ CAPACITY (10) / (16)
        }));
}

std::size_t GeometryRequests(const SimDisk& disk) {
    const auto codes = disk.Requests();
    return static_cast<std::size_t>(
        std::count(codes.begin(), codes.end(), sys::IOCTL_DISK_GET_DRIVE_GEOMETRY));
}

TEST(ProbeCostTest, EachDiskIsAskedForItsSizeOnce) {
    sim::SimMachine machine;
    sys::ScopedPlatform guard(machine);
    SimDisk scsi = machine.AddDisk(u"/dev/simsda").BusType(1).Sectors(4096);
    SimDisk ata = machine.AddDisk(u"/dev/simsdb")
                      .BusType(3)
                      .Identify(AtaIdentity("ST3500418AS", "9VM1ABCD").Lba28Sectors(4096));
    SimDisk unknown = machine.AddDisk(u"/dev/simsdc").AdapterQueryFails();
    {
        CZelDiskDlg dlg;
        ASSERT_TRUE(dlg.Create());
        EXPECT_EQ(ReadCapacityCount(scsi), 1u);
        EXPECT_EQ(ReadCapacityCount(ata), 0u);      // IDENTIFY already holds the count
        EXPECT_EQ(ReadCapacityCount(unknown), 0u);  // counted from the geometry
        for (const SimDisk* disk : {&scsi, &ata, &unknown})
            EXPECT_EQ(GeometryRequests(*disk), 1u) << disk->Index();
    }
}

}  // namespace
}  // namespace diskdlg_test

namespace diskdlg_test {
namespace {

// Texts that the fixed column widths cut off can still be read whole, as a tool tip.
TEST_F(GroupTest, CutOffCellShowsItsWholeTextAsToolTip) {
    machine.AddDisk(u"/dev/simsda").OpenFails();  // "Hard Drive on unknown interface", "0 MB"
    Open();
    dlg->show();
    QTreeWidget* list = List();
    // A tool tip, once shown, fades out late; so the cell without one is hovered first.
    const auto hover = [&](int column) {
        const QRect cell = list->visualRect(list->indexFromItem(Row(0), column));
        QHelpEvent event(QEvent::ToolTip, cell.center(),
                         list->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(list->viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(hover(5), QString());  // "0 MB" fits
    EXPECT_EQ(hover(0), QStringLiteral("Hard Drive on unknown interface"));
}

}  // namespace
}  // namespace diskdlg_test
