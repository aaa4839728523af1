// Drive: enumeration, the probe sequence, geometry, sector count and sector I/O.
#include <cstring>

#include "case_name.h"
#include "drive_fixture.h"
#include "sys/error.h"
#include "sys/ioctl.h"
#include "test_data.h"

using sys::DWORD;

namespace {

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

}  // namespace

// --- enumeration ---------------------------------------------------------------------------

TEST_F(DriveTest, EnumeratesDisksInOrderAndEndsWithNull) {
    m_machine.AddDisk(u"\\\\.\\PhysicalDrive0");
    m_machine.AddDisk(u"/dev/simsdb");
    auto drives = Drives();
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(WideText([&](auto... a) { return drives[0]->GetDevicePath(a...); }),
              u"\\\\.\\PhysicalDrive0");
    EXPECT_EQ(WideText([&](auto... a) { return drives[1]->GetDevicePath(a...); }), u"/dev/simsdb");

    void* set = Drive::GetDeviceInfoSet();
    EXPECT_EQ(Drive::GetDrive(set, 2), nullptr);  // one past the last interface
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_NO_MORE_ITEMS);
    sys::SetupDiDestroyDeviceInfoList(set);
}

TEST_F(DriveTest, InvalidSetGivesNoDrive) {
    m_machine.AddDisk(u"\\\\.\\PhysicalDrive0");
    m_machine.ClassDevsFails(sys::ERROR_ACCESS_DENIED);
    void* set = Drive::GetDeviceInfoSet();
    EXPECT_EQ(set, sys::INVALID_HANDLE_VALUE);
    EXPECT_EQ(Drive::GetDrive(set, 0), nullptr);
    int garbage = 0;
    EXPECT_EQ(Drive::GetDrive(&garbage, 0), nullptr);
    EXPECT_EQ(Drive::GetDrive(nullptr, 0), nullptr);
}

// --- probing -------------------------------------------------------------------------------

TEST_F(DriveTest, ProbesInOrderAtConstructionOnly) {
    m_machine.AddDisk(u"\\\\.\\PhysicalDrive0").Identify(testdata::TestDisk1000());
    m_machine.AddDisk(u"\\\\.\\PhysicalDrive1").Inquiry(testdata::ScsiDisk());
    auto drives = Drives();
    ASSERT_EQ(drives.size(), 2u);
    using std::vector;
    EXPECT_EQ(m_machine.Disk(0).Requests(),
              (vector<DWORD>{sys::IOCTL_STORAGE_QUERY_PROPERTY, sys::IOCTL_STORAGE_QUERY_PROPERTY,
                             sys::IOCTL_STORAGE_QUERY_PROPERTY, sys::SMART_GET_VERSION,
                             sys::SMART_RCV_DRIVE_DATA, sys::IOCTL_DISK_CONTROLLER_NUMBER,
                             sys::IOCTL_SCSI_GET_ADDRESS}));
    EXPECT_EQ(m_machine.Disk(1).Requests(),
              (vector<DWORD>{sys::IOCTL_STORAGE_QUERY_PROPERTY, sys::IOCTL_STORAGE_QUERY_PROPERTY,
                             sys::IOCTL_STORAGE_QUERY_PROPERTY, sys::SMART_GET_VERSION,
                             sys::IOCTL_SCSI_PASS_THROUGH_DIRECT, sys::IOCTL_SCSI_GET_ADDRESS}));
    EXPECT_EQ(drives[0]->IsAta(), 1);
    EXPECT_EQ(drives[1]->IsAta(), 0);

    // The identity getters ask the disk nothing; the geometry is asked once, at first need.
    m_machine.Disk(1).ResetRecords();
    unsigned char text[41];
    unsigned long n = 0;
    drives[1]->GetScsiProductId(text, sizeof text, &n);
    drives[1]->GetSerialNumber(text, sizeof text, &n);
    drives[1]->GetBusType();
    EXPECT_TRUE(m_machine.Disk(1).Requests().empty());
    drives[1]->GetCapacity();
    drives[1]->GetBytesPerSector();
    drives[1]->GetCylinders();
    EXPECT_EQ(m_machine.Disk(1).Requests(), (vector<DWORD>{sys::IOCTL_DISK_GET_DRIVE_GEOMETRY}));
}

TEST_F(DriveTest, InquiryRequestBlock) {
    m_machine.AddDisk(u"/dev/simsda").Inquiry(testdata::ScsiDisk());
    First();
    auto requests = m_machine.Disk(0).PassThroughs();
    ASSERT_EQ(requests.size(), 1u);
    const sim::PassThroughRecord& r = requests[0];
    EXPECT_EQ(r.length, sizeof(sys::SCSI_PASS_THROUGH_DIRECT));
    EXPECT_EQ(r.inSize, sizeof(sys::SCSI_PASS_THROUGH_DIRECT));
    EXPECT_EQ(r.outSize, sizeof(sys::SCSI_PASS_THROUGH_DIRECT));
    EXPECT_EQ(r.cdbLength, 6);
    EXPECT_EQ(r.dataIn, sys::SCSI_IOCTL_DATA_IN);
    EXPECT_EQ(r.dataTransferLength, 56u);
    EXPECT_EQ(r.timeOutValue, 2u);
    EXPECT_EQ(r.senseInfoLength, 0);
    EXPECT_EQ(r.senseInfoOffset, 0u);
    std::array<std::uint8_t, 16> cdb{0x12, 0, 0, 0, 0xFF, 0};
    EXPECT_EQ(r.cdb, cdb);
}

// --- sector count ----------------------------------------------------------------------

struct SectorCase {
    const char* name;
    void (*setup)(sim::SimDisk&);
    std::uint64_t expected;
};

using zeltest::PrintTo;  // table rows print as their names

const SectorCase kSectorCases[] = {
    {.name = "ReadCapacity10_7FFFFFFF",
     .setup = [](sim::SimDisk& d) { d.ReadCapacity10(0x7FFFFFFF); },
     .expected = 2147483648ull},
    {.name = "ReadCapacity10_FFFFFFFE",
     .setup = [](sim::SimDisk& d) { d.ReadCapacity10(0xFFFFFFFE); },
     .expected = 4294967295ull},
    {.name = "ReadCapacity10_FFFFFFFF_Asks16",
     .setup = [](sim::SimDisk& d) { d.ReadCapacity10(0xFFFFFFFF).ReadCapacity16(0x100000002ull); },
     .expected = 0x100000003ull},
    {.name = "ReadCapacity10Fails",
     .setup = [](sim::SimDisk& d) { d.ReadCapacity10Fails(sys::ERROR_IO_DEVICE); },
     .expected = 0},
    {.name = "ReadCapacity16Fails",
     .setup = [](sim::SimDisk& d) { d.ReadCapacity10(0xFFFFFFFF).ReadCapacity16Fails(); },
     .expected = 0},
    // A command the disk ends in CHECK CONDITION has failed: its zero-filled answer is no
    // one-sector disk (a bridge refusing the command, a disk still spinning up).
    {.name = "CheckConditionIsAFailure",
     .setup = [](sim::SimDisk& d) { d.ReadCapacity10Fails(0, sim::ScsiOutcome::CheckCondition); },
     .expected = 0},
    {.name = "CheckConditionOf16IsAFailure",
     .setup =
         [](sim::SimDisk& d) {
             d.ReadCapacity10(0xFFFFFFFF).ReadCapacity16Fails(0, sim::ScsiOutcome::CheckCondition);
         },
     .expected = 0},
    {.name = "DerivedFromSectorCountAbove2To32",
     .setup = [](sim::SimDisk& d) { d.Sectors((1ull << 32) + 3); },
     .expected = (1ull << 32) + 3},
    {.name = "Ata48Bit",
     .setup = [](sim::SimDisk& d) { d.Identify(testdata::TestDisk1000()); },
     .expected = 976773168ull},
    {.name = "Ata48BitWordsIgnoredWithoutFeatureBit",
     .setup = [](sim::SimDisk& d) { d.Identify(testdata::TestDisk20()); },
     .expected = 39070080ull},
    {.name = "Ata48BitAllFourWords",
     .setup =
         [](sim::SimDisk& d) {
             d.Identify(
                 sim::IdentifyData().Lba28Sectors(0x0FFFFFFF).Lba48Sectors(0x123456789ABCull));
         },
     .expected = 0x123456789ABCull},
    {.name = "AtaWordsNotAnnounced",
     .setup =
         [](sim::SimDisk& d) {
             d.Identify(sim::IdentifyData().Lba28Sectors(1000).Lba48Sectors(5000, false));
         },
     .expected = 1000},
    {.name = "AtaIdentifyFails",
     .setup = [](sim::SimDisk& d) { d.IdentifyFails(sys::ERROR_IO_DEVICE); },
     .expected = 0},
};

class SectorCountTest : public DriveTest, public ::testing::WithParamInterface<SectorCase> {};

TEST_P(SectorCountTest, GetSectors) {
    sim::SimDisk disk = m_machine.AddDisk(u"\\\\.\\PhysicalDrive0");
    GetParam().setup(disk);
    EXPECT_EQ(static_cast<std::uint64_t>(First().GetSectors().QuadPart), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SectorCountTest, ::testing::ValuesIn(kSectorCases),
                         zeltest::CaseName());

TEST_F(DriveTest, ARefusedCommandLeavesADeviceErrorAndNoData) {
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsda");
    disk.ReadCapacity10Fails(0, sim::ScsiOutcome::CheckCondition)
        .InquiryFails(0, sim::ScsiOutcome::CheckCondition);
    Drive& drive = First();
    sys::SetLastError(0);
    EXPECT_EQ(drive.GetSectors().QuadPart, 0);
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_IO_DEVICE);
    // An INQUIRY ended that way leaves no identity either.
    EXPECT_EQ(CallText(drive, &Drive::GetScsiVendorId, 17).text, "");
}

TEST_F(DriveTest, ReadCapacityCommandsAndNoCaching) {
    m_machine.AddDisk(u"/dev/simsda").ReadCapacity10(0xFFFFFFFF).ReadCapacity16(0x1FFFFFFFFull);
    Drive& drive = First();
    m_machine.Disk(0).ResetRecords();
    EXPECT_EQ(drive.GetSectors().QuadPart, 0x200000000ll);
    EXPECT_EQ(drive.GetSectors().QuadPart, 0x200000000ll);
    auto requests = m_machine.Disk(0).PassThroughs();
    ASSERT_EQ(requests.size(), 4u);  // asked afresh on every call
    std::array<std::uint8_t, 16> rc10{0x25};
    std::array<std::uint8_t, 16> rc16{0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0};
    EXPECT_EQ(requests[0].cdb, rc10);
    EXPECT_EQ(requests[0].cdbLength, 10);
    EXPECT_EQ(requests[0].dataTransferLength, 8u);
    EXPECT_EQ(requests[1].cdb, rc16);
    EXPECT_EQ(requests[1].cdbLength, 16);
    EXPECT_EQ(requests[1].dataTransferLength, 32u);
    EXPECT_EQ(requests[1].timeOutValue, 2u);
}

// --- geometry ----------------------------------------------------------------------------

TEST_F(DriveTest, CapacityCountsWholeCylinders) {
    m_machine.AddDisk(u"\\\\.\\PhysicalDrive0").Sectors(16450560).Geometry(1000, 255, 63);
    Drive& drive = First();
    EXPECT_EQ(drive.GetCapacity().QuadPart, 8225280000ll);
    EXPECT_EQ(drive.GetCylinders().QuadPart, 1000);
    EXPECT_EQ(drive.GetTracksPerCylinder(), 255u);
    EXPECT_EQ(drive.GetSectorsPerTrack(), 63u);
    EXPECT_EQ(drive.GetBytesPerSector(), 512u);
    EXPECT_GT(drive.GetSectors().QuadPart, 16065000);
}

TEST_F(DriveTest, CapacityKeepsSixtyFourBitsBeyondFourGiB) {
    // 4096-byte sectors and a cylinder count whose product needs all 64 bits of the arithmetic.
    m_machine.AddDisk(u"/dev/simsdc").Sectors(1ull << 34, 4096).Geometry(0x10000000, 255, 63);
    EXPECT_EQ(static_cast<std::uint64_t>(First().GetCapacity().QuadPart),
              4096ull * 63 * 255 * 0x10000000ull);
}

TEST_F(DriveTest, UnknownGeometryFailsTransfersInsteadOfMovingNothing) {
    m_machine.AddDisk(u"\\\\.\\PhysicalDrive0").GeometryFails();
    Drive& drive = Writable();
    EXPECT_EQ(drive.GetBytesPerSector(), 0u);
    EXPECT_EQ(drive.GetCapacity().QuadPart, 0);
    std::vector<std::uint8_t> buffer(512, 0xAB);
    sys::SetLastError(0);
    EXPECT_EQ(drive.WriteSector(0, buffer.data()), 0);
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(drive.ReadSector(0, buffer.data()), 0);
    EXPECT_EQ(m_machine.Disk(0).WriteCount(), 0u);
    EXPECT_TRUE(m_machine.Disk(0).SeekPositions().empty());
    // Asked once for the drive's whole life, also after a failure.
    auto requests = m_machine.Disk(0).Requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), sys::IOCTL_DISK_GET_DRIVE_GEOMETRY), 1);
}

// --- sector I/O ----------------------------------------------------------------------------

TEST_F(DriveTest, WritesAndReadsBackAtAbsolutePositions) {
    sim::SimDisk disk = m_machine.AddDisk(u"\\\\.\\PhysicalDrive0").Sectors((1ull << 32) + 3);
    Drive& drive = Writable();
    const std::uint64_t high = (1ull << 32) + 1;
    auto pattern = Pattern(512, 3);
    ASSERT_EQ(drive.WriteSector(high, pattern.data()), 1);
    std::vector<std::uint8_t> back(512);
    ASSERT_EQ(drive.ReadSector(0xFFFFFFFFu, back.data()), 1);
    EXPECT_EQ(back, std::vector<std::uint8_t>(512, 0));
    ASSERT_EQ(drive.ReadSector(high, back.data()), 1);
    EXPECT_EQ(back, pattern);

    EXPECT_EQ(disk.SectorBytes(high), pattern);
    EXPECT_EQ(disk.WrittenSectors(), std::vector<std::uint64_t>{high});
    EXPECT_EQ(disk.SeekPositions(),
              (std::vector<std::int64_t>{static_cast<std::int64_t>(high * 512), 2199023255040ll,
                                         static_cast<std::int64_t>(high * 512)}));
}

TEST_F(DriveTest, LargeSectorsPositionInSixtyFourBits) {
    m_machine.AddDisk(u"/dev/simsdd").Sectors((1ull << 32) + 10, 4096);
    Drive& drive = Writable();
    std::vector<std::uint8_t> buffer(4096, 0x5A);
    ASSERT_EQ(drive.WriteSector(1ull << 32, buffer.data()), 1);
    EXPECT_EQ(m_machine.Disk(0).SeekPositions().back(), static_cast<std::int64_t>(4096ull << 32));
    EXPECT_EQ(m_machine.Disk(0).SectorBytes(1ull << 32), buffer);
}

TEST_F(DriveTest, SectorNumberBeyondSixtyThreeBitPositionsIsRefused) {
    m_machine.AddDisk(u"/dev/simsdd");
    Drive& drive = Writable();
    std::vector<std::uint8_t> buffer(512);
    EXPECT_EQ(drive.WriteSector(1ull << 55, buffer.data()), 0);  // 2^64 bytes: would wrap to 0
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(m_machine.Disk(0).SeekPositions().empty());
}

struct TransferFault {
    const char* name;
    void (*setup)(sim::SimDisk&);
    bool write;
    DWORD expectedError;  // the last error after the failed call
};

constexpr DWORD kUntouched = 0x00C0FFEE;

const TransferFault kTransferFaults[] = {
    {.name = "WriteFails",
     .setup = [](sim::SimDisk& d) { d.FailWrite(5, sys::ERROR_IO_DEVICE); },
     .write = true,
     .expectedError = sys::ERROR_IO_DEVICE},
    {.name = "ReadFails",
     .setup = [](sim::SimDisk& d) { d.FailRead(5, sys::ERROR_CRC); },
     .write = false,
     .expectedError = sys::ERROR_CRC},
    {.name = "PositioningFails",
     .setup = [](sim::SimDisk& d) { d.FailSeek(5, sys::ERROR_SECTOR_NOT_FOUND); },
     .write = true,
     .expectedError = sys::ERROR_SECTOR_NOT_FOUND},
    // No call failed, so the last error stays as it was.
    {.name = "PositioningLandsElsewhere",
     .setup = [](sim::SimDisk& d) { d.SeekLandsAt(5, 5 * 512 + (1ll << 32)); },
     .write = true,
     .expectedError = kUntouched},
    {.name = "ShortRead",
     .setup = [](sim::SimDisk& d) { d.ShortTransfer(5); },
     .write = false,
     .expectedError = sys::ERROR_HANDLE_EOF},
    {.name = "ShortWrite",
     .setup = [](sim::SimDisk& d) { d.ShortTransfer(5); },
     .write = true,
     .expectedError = sys::ERROR_HANDLE_DISK_FULL},
    {.name = "PastTheEnd",
     .setup = [](sim::SimDisk& d) { d.Sectors(5); },
     .write = true,
     .expectedError = sys::ERROR_SECTOR_NOT_FOUND},
};

class TransferFaultTest : public DriveTest, public ::testing::WithParamInterface<TransferFault> {};

TEST_P(TransferFaultTest, FailsWithTheFailingCallsError) {
    sim::SimDisk disk = m_machine.AddDisk(u"\\\\.\\PhysicalDrive0");
    GetParam().setup(disk);
    Drive& drive = Writable();
    std::vector<std::uint8_t> buffer(512, 0x77);
    sys::SetLastError(kUntouched);
    int ok =
        GetParam().write ? drive.WriteSector(5, buffer.data()) : drive.ReadSector(5, buffer.data());
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(sys::GetLastError(), GetParam().expectedError);
    EXPECT_EQ(disk.WriteCount(), 0u);
    // Its neighbours are unaffected.
    if (disk.SectorCount() > 6) {
        EXPECT_EQ(drive.WriteSector(6, buffer.data()), 1);
        EXPECT_EQ(drive.ReadSector(4, buffer.data()), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TransferFaultTest, ::testing::ValuesIn(kTransferFaults),
                         zeltest::CaseName());

TEST_F(DriveTest, CorruptSectorReadsBackWrong) {
    m_machine.AddDisk(u"/dev/simsda").CorruptRead(2);
    Drive& drive = Writable();
    auto pattern = Pattern(512, 9);
    ASSERT_EQ(drive.WriteSector(2, pattern.data()), 1);
    std::vector<std::uint8_t> back(512);
    ASSERT_EQ(drive.ReadSector(2, back.data()), 1);
    EXPECT_TRUE(std::equal(back.begin(), back.end() - 1, pattern.begin()));
    EXPECT_EQ(back.back(), static_cast<std::uint8_t>(~pattern.back()));
}

// --- device path, instances --------------------------------------------------------------

TEST_F(DriveTest, DevicePathSizeProtocol) {
    m_machine.AddDisk(u"\\\\.\\PhysicalDrive12");  // 19 characters
    Drive& drive = First();
    unsigned long n = 0;
    EXPECT_EQ(drive.GetDevicePath(nullptr, 0, &n), 0);
    EXPECT_EQ(n, 20u);

    std::vector<sys::WCHAR> buffer(32, u'#');
    EXPECT_EQ(drive.GetDevicePath(buffer.data(), 19, &n), 0);  // no room for the terminator
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(drive.GetDevicePath(buffer.data(), 20, &n), 1);
    EXPECT_EQ(std::u16string(buffer.data()), u"\\\\.\\PhysicalDrive12");
    EXPECT_EQ(buffer[20], u'#');
}

TEST_F(DriveTest, DeviceAndParentInstances) {
    m_machine.AddAdapter(0x40);
    m_machine.AddDisk(u"/dev/simsda").Instance(0x501).Parent(0x40);
    m_machine.AddDisk(u"/dev/simsdb").Instance(0x502);  // no parent
    m_machine.AddDisk(u"/dev/simsdc")
        .Instance(0x503)
        .Parent(0x40)
        .ParentFails(sys::CR_INVALID_DEVNODE);
    auto drives = Drives();
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0]->GetDeviceInstance(), 0x501u);
    EXPECT_EQ(drives[0]->GetDeviceParentInstance(), 0x40u);
    EXPECT_EQ(drives[1]->GetDeviceParentInstance(), 0u);
    EXPECT_EQ(drives[2]->GetDeviceParentInstance(), 0u);
}

// --- drives on which every request fails -----------------------------------------------------

struct DeadDrive {
    const char* name;
    void (*setup)(sim::SimDisk&);
};

const DeadDrive kDeadDrives[] = {
    {.name = "OpenDenied",
     .setup =
         [](sim::SimDisk& d) {
             d.OpenFails(sys::ERROR_ACCESS_DENIED)
                 .Identify(testdata::TestDisk1000())
                 .BusType(7)
                 .ScsiAddress(1, 2, 3, 4);
         }},
    {.name = "DetailUnreadable",
     .setup = [](sim::SimDisk& d) { d.DetailFails().Inquiry(testdata::ScsiDisk()).BusType(1); }},
};

class DeadDriveTest : public DriveTest, public ::testing::WithParamInterface<DeadDrive> {};

TEST_P(DeadDriveTest, EveryRequestFails) {
    sim::SimDisk disk = m_machine.AddDisk(u"\\\\.\\PhysicalDrive3");
    GetParam().setup(disk);
    Drive& drive = First();
    EXPECT_EQ(drive.IsAta(), 0);
    EXPECT_EQ(drive.GetBusType(), sys::BusTypeUnknown);
    EXPECT_EQ(drive.GetScsiPort() | drive.GetScsiBusId() | drive.GetScsiTargetId() |
                  drive.GetScsiLogicalUnitId(),
              0);
    EXPECT_EQ(drive.GetCapacity().QuadPart, 0);
    EXPECT_EQ(drive.GetBytesPerSector(), 0u);
    EXPECT_EQ(drive.GetCylinders().QuadPart, 0);
    EXPECT_EQ(drive.GetSectors().QuadPart, 0);
    TextCall vendor = CallText(drive, &Drive::GetScsiVendorId, 17);
    EXPECT_EQ(vendor.result, 1);
    EXPECT_EQ(vendor.text, "");
    std::vector<std::uint8_t> buffer(512, 1);
    EXPECT_EQ(drive.ReadSector(0, buffer.data()), 0);
    EXPECT_EQ(drive.WriteSector(0, buffer.data()), 0);
    EXPECT_EQ(disk.WriteCount(), 0u);
    EXPECT_EQ(disk.OpenHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeadDriveTest, ::testing::ValuesIn(kDeadDrives),
                         zeltest::CaseName());

TEST_F(DriveTest, UnreadableDetailLeavesAnEmptyPath) {
    m_machine.AddDisk(u"/dev/simsda").DetailFails();
    unsigned long n = 0;
    EXPECT_EQ(First().GetDevicePath(nullptr, 0, &n), 0);
    EXPECT_EQ(n, 1u);
    sys::WCHAR one = u'#';
    EXPECT_EQ(First().GetDevicePath(&one, 1, &n), 1);
    EXPECT_EQ(one, 0);
}

TEST_F(DriveTest, DestructorClosesTheDeviceHandle) {
    m_machine.AddDisk(u"/dev/simsda");
    {
        std::unique_ptr<Drive> drive = Fresh(0);
        ASSERT_TRUE(drive);
        EXPECT_EQ(m_machine.Disk(0).OpenHandles(), 1);
    }
    EXPECT_EQ(m_machine.Disk(0).OpenHandles(), 0);
    EXPECT_EQ(m_machine.OpenHandleCount(), 0);
}
