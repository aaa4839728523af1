// The simulated disks' firmware where the platform calls show it: sector transfers while a
// sanitize runs, after it failed, on a locked disk and beyond a Host Protected Area; the
// protocol request's record checks; sense data in the caller's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/sim_machine.h"
#include "sys/error.h"
#include "sys/fileapi.h"
#include "sys/forwarding_platform.h"
#include "sys/passthrough.h"
#include "sys/platform.h"
#include "test_data.h"

using namespace sys;

namespace {

class SimFirmwareTest : public ::testing::Test {
  protected:
    HANDLE Open(const std::u16string& path) {
        return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }

    // One sector at `sector`: the transfer's success flag, the last error after a failure.
    DWORD Transfer(HANDLE h, std::uint64_t sector, bool write) {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(sector * 512);
        if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN))
            return GetLastError();
        std::vector<BYTE> buffer(512, 0x5A);
        DWORD moved = 0;
        const BOOL ok = write ? WriteFile(h, buffer.data(), 512, &moved, nullptr)
                              : ReadFile(h, buffer.data(), 512, &moved, nullptr);
        return ok ? ERROR_SUCCESS : GetLastError();
    }

    // One ATA command through the pass-through; the status register that came back.
    BYTE Ata(HANDLE h, BYTE command, BYTE features = 0, std::uint64_t lba = 0, BYTE count = 0,
             bool extended = true) {
        ATA_PASS_THROUGH_DIRECT r{};
        r.Length = sizeof r;
        r.AtaFlags = ATA_FLAGS_DRDY_REQUIRED | (extended ? ATA_FLAGS_48BIT_COMMAND : 0);
        r.CurrentTaskFile[0] = features;
        r.CurrentTaskFile[1] = count;
        r.CurrentTaskFile[2] = static_cast<BYTE>(lba);
        r.CurrentTaskFile[3] = static_cast<BYTE>(lba >> 8);
        r.CurrentTaskFile[4] = static_cast<BYTE>(lba >> 16);
        r.CurrentTaskFile[5] = 0x40;
        r.CurrentTaskFile[6] = command;
        r.PreviousTaskFile[2] = static_cast<BYTE>(lba >> 24);
        r.PreviousTaskFile[3] = static_cast<BYTE>(lba >> 32);
        r.PreviousTaskFile[4] = static_cast<BYTE>(lba >> 40);
        DWORD returned = 0;
        EXPECT_TRUE(DeviceIoControl(h, IOCTL_ATA_PASS_THROUGH_DIRECT, &r, sizeof r, &r, sizeof r,
                                    &returned, nullptr));
        return r.CurrentTaskFile[6];
    }

    sim::SimMachine m_machine;
    ScopedPlatform m_guard{m_machine};
};

}  // namespace

TEST_F(SimFirmwareTest, TransfersWaitForTheSanitizeAndFailAfterItFailed) {
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsda")
                            .Identify(testdata::TestDisk1000())
                            .AtaSanitize({.seconds = 10, .failAt = 1.0});
    HANDLE h = Open(u"/dev/simsda");
    EXPECT_EQ(Transfer(h, 3, true), ERROR_SUCCESS);
    EXPECT_EQ(Ata(h, 0xB4, 0x12, 0x426B4572) & ATA_STATUS_ERR, 0);  // BLOCK ERASE EXT
    EXPECT_EQ(Transfer(h, 3, false), ERROR_NOT_READY);
    EXPECT_EQ(Transfer(h, 3, true), ERROR_NOT_READY);
    m_machine.AdvanceClock(10);
    EXPECT_EQ(Transfer(h, 3, false), ERROR_SUCCESS);  // failAt 1: it completes
    EXPECT_EQ(disk.SectorBytes(3), std::vector<BYTE>(512, 0));

    disk.AtaSanitize({.seconds = 10, .failAt = 0.3});
    EXPECT_EQ(Ata(h, 0xB4, 0x11, 0x43727970) & ATA_STATUS_ERR, 0);  // CRYPTO SCRAMBLE EXT
    m_machine.AdvanceClock(3);
    EXPECT_EQ(Transfer(h, 3, false), ERROR_IO_DEVICE);
    EXPECT_NE(Ata(h, 0xB4) & ATA_STATUS_ERR, 0);              // status: failed
    EXPECT_EQ(Ata(h, 0xB4, 0, 0, 0x01) & ATA_STATUS_ERR, 0);  // status, clearing the failure
    EXPECT_EQ(Transfer(h, 3, false), ERROR_SUCCESS);
    CloseHandle(h);
}

TEST_F(SimFirmwareTest, AProtectedAreaEndsTheTransfersAndTheFileEnd) {
    m_machine.AddDisk(u"/dev/simsda")
        .Sectors(1000)
        .Identify(testdata::TestDisk1000())
        .HostProtectedArea(600);
    HANDLE h = Open(u"/dev/simsda");
    EXPECT_EQ(Transfer(h, 599, true), ERROR_SUCCESS);
    EXPECT_EQ(Transfer(h, 600, true), ERROR_SECTOR_NOT_FOUND);
    LARGE_INTEGER zero{}, end{};
    ASSERT_TRUE(SetFilePointerEx(h, zero, &end, FILE_END));
    EXPECT_EQ(end.QuadPart, 600 * 512);
    // Kept over power cycles: READ NATIVE MAX ADDRESS EXT, then SET MAX ADDRESS EXT, count 1.
    EXPECT_EQ(Ata(h, 0x27) & ATA_STATUS_ERR, 0);
    EXPECT_EQ(Ata(h, 0x37, 0, 799, 0x01) & ATA_STATUS_ERR, 0);
    m_machine.Disk(0).PowerCycle();
    EXPECT_EQ(m_machine.Disk(0).AccessibleSectors(), 800u);
    EXPECT_EQ(Ata(h, 0x27) & ATA_STATUS_ERR, 0);
    EXPECT_NE(Ata(h, 0x37, 0, 1000, 0x00) & ATA_STATUS_ERR, 0);  // beyond the native max
    CloseHandle(h);
}

// A system that keeps the size it found: the disk addresses every sector after SET MAX
// ADDRESS, but the file end and the transfers stay where they were.
TEST_F(SimFirmwareTest, ASystemThatKeepsTheSizeDoesNotFollowSetMax) {
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsda")
                            .Sectors(1000)
                            .Identify(testdata::TestDisk1000())
                            .HostProtectedArea(600)
                            .HostKeepsSize();
    HANDLE h = Open(u"/dev/simsda");
    EXPECT_EQ(Ata(h, 0x27) & ATA_STATUS_ERR, 0);
    EXPECT_EQ(Ata(h, 0x37, 0, 999, 0x00) & ATA_STATUS_ERR, 0);
    EXPECT_EQ(disk.AccessibleSectors(), 1000u);
    LARGE_INTEGER zero{}, end{};
    ASSERT_TRUE(SetFilePointerEx(h, zero, &end, FILE_END));
    EXPECT_EQ(end.QuadPart, 600 * 512);
    EXPECT_EQ(Transfer(h, 599, true), ERROR_SUCCESS);
    EXPECT_EQ(Transfer(h, 600, true), ERROR_SECTOR_NOT_FOUND);
    disk.HostKeepsSize(false);  // the system follows the disk again
    ASSERT_TRUE(SetFilePointerEx(h, zero, &end, FILE_END));
    EXPECT_EQ(end.QuadPart, 1000 * 512);
    EXPECT_EQ(Transfer(h, 999, true), ERROR_SUCCESS);
    CloseHandle(h);
}

TEST_F(SimFirmwareTest, APasswordLocksTheDiskAtThePowerCycle) {
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsda")
                            .Identify(testdata::TestDisk1000())
                            .AtaSecurity({.frozenAtPowerOn = true, .userPassword = "owner"});
    HANDLE h = Open(u"/dev/simsda");
    EXPECT_EQ(Transfer(h, 0, false), ERROR_SUCCESS);
    disk.PowerCycle();
    EXPECT_EQ(Transfer(h, 0, false), ERROR_IO_DEVICE);

    ATA_PASS_THROUGH_DIRECT r{};
    std::vector<BYTE> block(512, 0);
    std::memcpy(&block[2], "owner", 5);
    r.Length = sizeof r;
    r.AtaFlags = ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_DATA_OUT;
    r.DataTransferLength = 512;
    r.DataBuffer = block.data();
    r.CurrentTaskFile[1] = 1;
    r.CurrentTaskFile[6] = 0xF2;  // SECURITY UNLOCK
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_ATA_PASS_THROUGH_DIRECT, &r, sizeof r, &r, sizeof r,
                                &returned, nullptr));
    // Frozen at power-on, a locked disk still aborts: UNLOCK needs an unfrozen disk here.
    EXPECT_NE(r.CurrentTaskFile[6] & ATA_STATUS_ERR, 0);
    disk.AtaSecurity({.userPassword = "owner", .locked = true});
    r.CurrentTaskFile[6] = 0xF2;
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_ATA_PASS_THROUGH_DIRECT, &r, sizeof r, &r, sizeof r,
                                &returned, nullptr));
    EXPECT_EQ(r.CurrentTaskFile[6] & ATA_STATUS_ERR, 0);
    EXPECT_EQ(Transfer(h, 0, false), ERROR_SUCCESS);
    CloseHandle(h);
}

TEST_F(SimFirmwareTest, ProtocolRequestsAreChecked) {
    m_machine.AddDisk(u"/dev/simnvme0n1").Nvme({});
    HANDLE h = Open(u"/dev/simnvme0n1");
    std::vector<BYTE> buffer(80 + 64 + 4096, 0);
    STORAGE_PROTOCOL_COMMAND header{};
    header.Version = 1;
    header.Length = sizeof header;
    header.ProtocolType = ProtocolTypeNvme;
    header.CommandLength = 64;
    header.CommandSpecific = STORAGE_PROTOCOL_SPECIFIC_NVME_ADMIN_COMMAND;
    header.DataFromDeviceTransferLength = 4096;
    header.DataFromDeviceBufferOffset = 80 + 64;
    NVME_COMMAND c{};
    c.CDW0 = 0x06;
    c.CDW10 = 1;  // Identify Controller
    auto send = [&](const STORAGE_PROTOCOL_COMMAND& hd, DWORD size) {
        std::memcpy(buffer.data(), &hd, 80);
        std::memcpy(buffer.data() + 80, &c, sizeof c);
        DWORD returned = 0;
        return DeviceIoControl(h, IOCTL_STORAGE_PROTOCOL_COMMAND, buffer.data(), size,
                               buffer.data(), size, &returned, nullptr);
    };
    ASSERT_TRUE(send(header, static_cast<DWORD>(buffer.size())));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&buffer[144 + 24]), 12), "ZEL SIM NVME");

    STORAGE_PROTOCOL_COMMAND wrongType = header;
    wrongType.ProtocolType = ProtocolTypeScsi;
    EXPECT_FALSE(send(wrongType, static_cast<DWORD>(buffer.size())));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The data buffer would run past the request.
    EXPECT_FALSE(send(header, static_cast<DWORD>(buffer.size() - 1)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(h);
}

TEST_F(SimFirmwareTest, SenseDataGoesWhereTheRequestSays) {
    m_machine.AddDisk(u"/dev/simsda").Inquiry(testdata::ScsiDisk()).ScsiSanitize({});
    HANDLE h = Open(u"/dev/simsda");
    SCSI_PASS_THROUGH_DIRECT_WITH_SENSE r{};
    r.Sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    r.Sptd.CdbLength = 10;
    r.Sptd.DataIn = SCSI_IOCTL_DATA_UNSPECIFIED;
    r.Sptd.SenseInfoLength = SCSI_SENSE_BUFFER_LENGTH;
    r.Sptd.SenseInfoOffset = offsetof(SCSI_PASS_THROUGH_DIRECT_WITH_SENSE, SenseBuffer);
    r.Sptd.Cdb[0] = 0x48;
    r.Sptd.Cdb[1] = 0x1E;  // an unknown service action
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_SCSI_PASS_THROUGH_DIRECT, &r, sizeof r, &r, sizeof r,
                                &returned, nullptr));
    EXPECT_EQ(r.Sptd.ScsiStatus, 0x02);
    EXPECT_EQ(r.Sptd.SenseInfoLength, 18);
    EXPECT_EQ(r.SenseBuffer[0], 0x70);
    EXPECT_EQ(r.SenseBuffer[2], 0x05);   // ILLEGAL REQUEST
    EXPECT_EQ(r.SenseBuffer[12], 0x24);  // INVALID FIELD IN CDB
    CloseHandle(h);
}

// --- the read-only fence -------------------------------------------------------------------------

TEST_F(SimFirmwareTest, AReadOnlyPlatformLetsQueriesThroughAndNoFirmwareCommand) {
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsda")
                            .Identify(testdata::TestDisk1000())
                            .AtaSanitize({})
                            .HostProtectedArea(1000);
    ReadOnlyDevicesPlatform readOnly(m_machine);
    ScopedPlatform guard(readOnly);
    HANDLE h = Open(u"/dev/simsda");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Ata(h, 0x27) & ATA_STATUS_ERR, 0);  // READ NATIVE MAX ADDRESS EXT goes through
    EXPECT_EQ(Ata(h, 0xB4) & ATA_STATUS_ERR, 0);  // so does SANITIZE STATUS EXT
    const std::size_t asked = disk.AtaPassThroughs().size();

    ATA_PASS_THROUGH_DIRECT r{};
    r.Length = sizeof r;
    r.AtaFlags = ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_48BIT_COMMAND;
    r.CurrentTaskFile[0] = 0x12;  // BLOCK ERASE EXT
    r.CurrentTaskFile[6] = 0xB4;
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_ATA_PASS_THROUGH_DIRECT, &r, sizeof r, &r, sizeof r,
                                 &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(disk.AtaPassThroughs().size(), asked);  // it never reached the disk
    EXPECT_FALSE(disk.SanitizeRunning());
    CloseHandle(h);
}

struct QueryCase {
    const char* name;
    DWORD code;
    std::vector<BYTE> request;
    bool query;
};

std::vector<BYTE> AtaRequest(BYTE command, BYTE features, bool extended = true) {
    ATA_PASS_THROUGH_DIRECT r{};
    r.Length = sizeof r;
    r.AtaFlags = extended ? ATA_FLAGS_48BIT_COMMAND : 0;
    r.CurrentTaskFile[0] = features;
    r.CurrentTaskFile[6] = command;
    std::vector<BYTE> bytes(sizeof r);
    std::memcpy(bytes.data(), &r, sizeof r);
    return bytes;
}

std::vector<BYTE> NvmeRequest(BYTE opcode) {
    std::vector<BYTE> bytes(STORAGE_PROTOCOL_COMMAND_HEADER_SIZE + sizeof(NVME_COMMAND), 0);
    bytes[STORAGE_PROTOCOL_COMMAND_HEADER_SIZE] = opcode;
    return bytes;
}

std::vector<BYTE> ScsiRequest(BYTE opcode, BYTE second = 0) {
    SCSI_PASS_THROUGH_DIRECT r{};
    r.Length = sizeof r;
    r.CdbLength = 10;
    r.Cdb[0] = opcode;
    r.Cdb[1] = second;
    std::vector<BYTE> bytes(sizeof r);
    std::memcpy(bytes.data(), &r, sizeof r);
    return bytes;
}

const QueryCase kQueries[] = {
    {"AtaIdentify", IOCTL_ATA_PASS_THROUGH_DIRECT, AtaRequest(0xEC, 0, false), true},
    {"AtaSanitizeStatus", IOCTL_ATA_PASS_THROUGH_DIRECT, AtaRequest(0xB4, 0x00), true},
    {"AtaSanitizeCrypto", IOCTL_ATA_PASS_THROUGH_DIRECT, AtaRequest(0xB4, 0x11), false},
    {"AtaSetMaxAddressExt", IOCTL_ATA_PASS_THROUGH_DIRECT, AtaRequest(0x37, 0), false},
    {"AtaSetAccessibleMax", IOCTL_ATA_PASS_THROUGH_DIRECT, AtaRequest(0x78, 0x01), false},
    {"AtaDcoIdentify", IOCTL_ATA_PASS_THROUGH_DIRECT, AtaRequest(0xB1, 0xC2, false), true},
    {"AtaDcoRestore", IOCTL_ATA_PASS_THROUGH_DIRECT, AtaRequest(0xB1, 0xC0, false), false},
    {"AtaSecurityEraseUnit", IOCTL_ATA_PASS_THROUGH_DIRECT, AtaRequest(0xF4, 0, false), false},
    {"AtaShortRecord", IOCTL_ATA_PASS_THROUGH_DIRECT, std::vector<BYTE>(8, 0), false},
    {"NvmeIdentify", IOCTL_STORAGE_PROTOCOL_COMMAND, NvmeRequest(0x06), true},
    {"NvmeGetLogPage", IOCTL_STORAGE_PROTOCOL_COMMAND, NvmeRequest(0x02), true},
    {"NvmeSanitize", IOCTL_STORAGE_PROTOCOL_COMMAND, NvmeRequest(0x84), false},
    {"NvmeFormat", IOCTL_STORAGE_PROTOCOL_COMMAND, NvmeRequest(0x80), false},
    {"ScsiInquiry", IOCTL_SCSI_PASS_THROUGH_DIRECT, ScsiRequest(0x12), true},
    {"ScsiReadCapacity16", IOCTL_SCSI_PASS_THROUGH_DIRECT, ScsiRequest(0x9E, 0x10), true},
    {"ScsiReportOperationCodes", IOCTL_SCSI_PASS_THROUGH_DIRECT, ScsiRequest(0xA3, 0x0C), true},
    {"ScsiSanitize", IOCTL_SCSI_PASS_THROUGH_DIRECT, ScsiRequest(0x48, 0x82), false},
    {"ScsiWrite10", IOCTL_SCSI_PASS_THROUGH_DIRECT, ScsiRequest(0x2A), false},
    {"ScsiFormatUnit", IOCTL_SCSI_PASS_THROUGH_DIRECT, ScsiRequest(0x04), false},
    {"Geometry", IOCTL_DISK_GET_DRIVE_GEOMETRY, {}, true},
};

class QueryRequestTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryRequestTest, Classified) {
    const QueryCase& c = GetParam();
    EXPECT_EQ(IsQueryRequest(c.code, c.request.empty() ? nullptr : c.request.data(),
                             static_cast<DWORD>(c.request.size())),
              c.query);
}

INSTANTIATE_TEST_SUITE_P(Requests, QueryRequestTest, ::testing::ValuesIn(kQueries),
                         [](const ::testing::TestParamInfo<QueryCase>& info) {
                             return std::string(info.param.name);
                         });
