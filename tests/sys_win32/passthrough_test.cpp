// The Windows backend's pass-through requests as the system receives them: a stand-in for
// DeviceIoControl checks the system's own records (<ntddscsi.h>, winioctl.h's protocol
// command) and answers as a driver would; the caller's records must come back in our layout.
#include <windows.h>
// The control code headers need <windows.h> first.
#include <ntddscsi.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "passthrough_calls.h"

namespace sys {
std::uint32_t GetLastError();  // sys/error.h, which cannot be included beside <windows.h>
}  // namespace sys

namespace {

using sys::win32::AtaRequest;
using sys::win32::PassThrough;
using sys::win32::ProtocolRequest;
using sys::win32::ScsiRequest;

// What the stand-in saw, and how it answers: `driver` gets the system's record as sent.
struct FakeSystem {
    int calls = 0;
    std::uint32_t code = 0;
    std::uint32_t inSize = 0;
    bool sameBuffer = false;
    std::function<BOOL(void* record, std::uint32_t size)> driver;
};
FakeSystem* g_system = nullptr;

std::int32_t FakeDeviceIoControl(void*, std::uint32_t code, void* in, std::uint32_t inSize,
                                 void* out, std::uint32_t outSize, std::uint32_t* returned) {
    FakeSystem& s = *g_system;
    ++s.calls;
    s.code = code;
    s.inSize = inSize;
    s.sameBuffer = in == out && inSize == outSize;
    const BOOL ok = s.driver ? s.driver(in, inSize) : TRUE;
    *returned = ok ? outSize : 0;
    return ok;
}

class PassThroughTest : public ::testing::Test {
  protected:
    PassThroughTest() { g_system = &system; }
    ~PassThroughTest() override { g_system = nullptr; }

    std::int32_t Send(std::uint32_t code, void* record, std::uint32_t size,
                      std::uint32_t* returned = nullptr) {
        std::uint32_t ignored = 0;
        return PassThrough(FakeDeviceIoControl, reinterpret_cast<void*>(0x1234), code, record, size,
                           record, size, returned ? returned : &ignored);
    }

    FakeSystem system;
};

bool PageAligned(const void* p) {
    return (reinterpret_cast<std::uintptr_t>(p) & 0xFFF) == 0;
}

// --- ATA ---------------------------------------------------------------------------------

AtaRequest Ata(std::uint16_t flags, void* data, std::uint32_t length) {
    AtaRequest r{};
    r.Length = sizeof r;
    r.AtaFlags = flags;
    r.DataTransferLength = length;
    r.DataBuffer = data;
    r.TimeOutValue = 15;
    return r;
}

TEST_F(PassThroughTest, AtaIdentifyReachesTheSystemInItsRecordAndItsDataComesBack) {
    // The caller's buffer on an odd address: the system gets an aligned one of ours.
    std::vector<std::uint8_t> storage(513);
    std::uint8_t* data = storage.data() + 1;
    AtaRequest r = Ata(ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_DATA_IN, data, 512);
    r.CurrentTaskFile[1] = 1;     // count
    r.CurrentTaskFile[5] = 0xA0;  // device
    r.CurrentTaskFile[6] = 0xEC;  // IDENTIFY DEVICE
    system.driver = [&](void* record, std::uint32_t size) {
        EXPECT_EQ(size, sizeof(::ATA_PASS_THROUGH_DIRECT));
        auto& a = *static_cast<::ATA_PASS_THROUGH_DIRECT*>(record);
        EXPECT_EQ(a.Length, sizeof a);
        EXPECT_EQ(a.AtaFlags, ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_DATA_IN);
        EXPECT_EQ(a.DataTransferLength, 512u);
        EXPECT_EQ(a.TimeOutValue, 15u);
        EXPECT_NE(a.DataBuffer, data);
        EXPECT_TRUE(PageAligned(a.DataBuffer));
        EXPECT_EQ(a.CurrentTaskFile[6], 0xEC);
        EXPECT_EQ(a.CurrentTaskFile[5], 0xA0);
        EXPECT_EQ(a.CurrentTaskFile[1], 1);
        for (int i = 0; i < 512; ++i)
            static_cast<std::uint8_t*>(a.DataBuffer)[i] = static_cast<std::uint8_t>(i * 7);
        a.CurrentTaskFile[6] = 0x50;  // status: DRDY, DSC
        a.CurrentTaskFile[0] = 0x00;  // error
        a.Lun = 3;
        return TRUE;
    };
    std::uint32_t returned = 0;
    ASSERT_TRUE(Send(sys::win32::kIoctlAtaPassThroughDirect, &r, sizeof r, &returned));
    EXPECT_EQ(system.code, static_cast<std::uint32_t>(IOCTL_ATA_PASS_THROUGH_DIRECT));
    EXPECT_TRUE(system.sameBuffer);
    EXPECT_EQ(returned, sizeof r);
    EXPECT_EQ(r.CurrentTaskFile[6], 0x50);
    EXPECT_EQ(r.Lun, 3);
    EXPECT_EQ(r.DataBuffer, data);  // the caller's pointer, not ours
    EXPECT_EQ(r.DataTransferLength, 512u);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(data[i], static_cast<std::uint8_t>(i * 7)) << i;
    EXPECT_EQ(storage[0], 0);  // nothing before the caller's buffer
}

TEST_F(PassThroughTest, AtaDataOutGoesToTheDiskAndAn48BitCommandKeepsBothTaskFiles) {
    std::vector<std::uint8_t> password(512, 0);
    std::memcpy(password.data() + 2, "secret", 6);
    AtaRequest r = Ata(ATA_FLAGS_DATA_OUT | ATA_FLAGS_48BIT_COMMAND, password.data(), 512);
    r.PreviousTaskFile[2] = 0x11;  // LBA 31:24
    r.CurrentTaskFile[6] = 0xF4;   // SECURITY ERASE UNIT
    system.driver = [&](void* record, std::uint32_t) {
        auto& a = *static_cast<::ATA_PASS_THROUGH_DIRECT*>(record);
        EXPECT_EQ(std::memcmp(a.DataBuffer, password.data(), 512), 0);
        EXPECT_EQ(a.PreviousTaskFile[2], 0x11);
        std::memset(a.DataBuffer, 0xEE, 512);  // the disk never writes into data it was sent
        a.PreviousTaskFile[1] = 0x22;          // count 15:8 as the disk left it
        a.CurrentTaskFile[6] = 0x51;
        a.CurrentTaskFile[0] = 0x04;  // ABRT
        return TRUE;
    };
    ASSERT_TRUE(Send(sys::win32::kIoctlAtaPassThroughDirect, &r, sizeof r));
    EXPECT_EQ(r.PreviousTaskFile[1], 0x22);
    EXPECT_EQ(r.CurrentTaskFile[6], 0x51);
    EXPECT_EQ(r.CurrentTaskFile[0], 0x04);
    EXPECT_EQ(password[2], 's');
}

TEST_F(PassThroughTest, AtaNonDataSendsNoBuffer) {
    AtaRequest r = Ata(ATA_FLAGS_DRDY_REQUIRED, nullptr, 4096);  // a length without data
    r.TimeOutValue = 0;
    system.driver = [&](void* record, std::uint32_t) {
        auto& a = *static_cast<::ATA_PASS_THROUGH_DIRECT*>(record);
        EXPECT_EQ(a.DataBuffer, nullptr);
        EXPECT_EQ(a.DataTransferLength, 0u);
        EXPECT_GT(a.TimeOutValue, 0u);  // the system's request needs one
        return TRUE;
    };
    ASSERT_TRUE(Send(sys::win32::kIoctlAtaPassThroughDirect, &r, sizeof r));
    EXPECT_EQ(system.calls, 1);
}

TEST_F(PassThroughTest, AFailingSystemCallHandsItsCodeOnAndLeavesTheRecord) {
    std::vector<std::uint8_t> data(512, 0x5A);
    AtaRequest r = Ata(ATA_FLAGS_DATA_IN, data.data(), 512);
    r.CurrentTaskFile[6] = 0xEC;
    system.driver = [](void* record, std::uint32_t) {
        auto& a = *static_cast<::ATA_PASS_THROUGH_DIRECT*>(record);
        std::memset(a.DataBuffer, 0, 512);
        ::SetLastError(ERROR_IO_DEVICE);
        return FALSE;
    };
    EXPECT_FALSE(Send(sys::win32::kIoctlAtaPassThroughDirect, &r, sizeof r));
    EXPECT_EQ(sys::GetLastError(), static_cast<std::uint32_t>(ERROR_IO_DEVICE));
    EXPECT_EQ(r.CurrentTaskFile[6], 0xEC);
    EXPECT_EQ(data[0], 0x5A);
}

TEST_F(PassThroughTest, MalformedRequestsAreRefusedUnsent) {
    std::uint8_t data[512] = {};
    struct Case {
        const char* what;
        std::uint32_t code;
        std::function<void(std::vector<std::uint8_t>&)> make;
    };
    auto ata = [&](std::uint16_t flags, void* buffer, std::uint32_t length) {
        return [=](std::vector<std::uint8_t>& b) {
            AtaRequest r = Ata(flags, buffer, length);
            b.assign(sizeof r, 0);
            std::memcpy(b.data(), &r, sizeof r);
        };
    };
    const Case cases[] = {
        {"ATA record too short", sys::win32::kIoctlAtaPassThroughDirect,
         [](std::vector<std::uint8_t>& b) { b.assign(40, 0); }},
        {"ATA both directions", sys::win32::kIoctlAtaPassThroughDirect,
         ata(ATA_FLAGS_DATA_IN | ATA_FLAGS_DATA_OUT, data, 512)},
        {"ATA data without a buffer", sys::win32::kIoctlAtaPassThroughDirect,
         ata(ATA_FLAGS_DATA_IN, nullptr, 512)},
        {"ATA data of no length", sys::win32::kIoctlAtaPassThroughDirect,
         ata(ATA_FLAGS_DATA_OUT, data, 0)},
        {"ATA transfer beyond any command", sys::win32::kIoctlAtaPassThroughDirect,
         ata(ATA_FLAGS_DATA_IN, data, 0x80000000u)},
        {"SCSI sense outside the record", sys::win32::kIoctlScsiPassThroughDirect,
         [](std::vector<std::uint8_t>& b) {
             ScsiRequest r{};
             r.Length = sizeof r;
             r.CdbLength = 6;
             r.DataIn = SCSI_IOCTL_DATA_UNSPECIFIED;
             r.SenseInfoLength = 32;
             r.SenseInfoOffset = sizeof r;
             b.assign(sizeof r + 16, 0);
             std::memcpy(b.data(), &r, sizeof r);
         }},
        {"SCSI command block of 17 bytes", sys::win32::kIoctlScsiPassThroughDirect,
         [](std::vector<std::uint8_t>& b) {
             ScsiRequest r{};
             r.Length = sizeof r;
             r.CdbLength = 17;
             r.DataIn = SCSI_IOCTL_DATA_UNSPECIFIED;
             b.assign(sizeof r, 0);
             std::memcpy(b.data(), &r, sizeof r);
         }},
        {"NVMe data past the request's end", sys::win32::kIoctlStorageProtocolCommand,
         [](std::vector<std::uint8_t>& b) {
             ProtocolRequest h{};
             h.Version = 1;
             h.Length = sys::win32::kProtocolRecordSize;
             h.ProtocolType = ProtocolTypeNvme;
             h.CommandLength = 64;
             h.CommandSpecific = 1;
             h.DataFromDeviceTransferLength = 4096;
             h.DataFromDeviceBufferOffset = 144;
             b.assign(144 + 512, 0);
             std::memcpy(b.data(), &h, sizeof h);
             b[80] = 0x06;  // Identify
             b[120] = 1;    // CNS 1
         }},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> request;
        c.make(request);
        system.calls = 0;
        EXPECT_FALSE(Send(c.code, request.data(), static_cast<std::uint32_t>(request.size())))
            << c.what;
        EXPECT_EQ(sys::GetLastError(), static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER))
            << c.what;
        EXPECT_EQ(system.calls, 0) << c.what;
    }
}

// --- SCSI --------------------------------------------------------------------------------

// Our SCSI record with room for sense bytes, as the disk library lays it out.
struct ScsiWithSense {
    ScsiRequest sptd;
    std::uint32_t filler;
    std::uint8_t sense[32];
};

TEST_F(PassThroughTest, ScsiStatusSenseAndDataComeBackWhereTheCallerWantsThem) {
    std::uint8_t capacity[8] = {};
    ScsiWithSense r{};
    r.sptd.Length = sizeof r.sptd;
    r.sptd.CdbLength = 10;
    r.sptd.Cdb[0] = 0x25;  // READ CAPACITY (10)
    r.sptd.DataIn = SCSI_IOCTL_DATA_IN;
    r.sptd.DataTransferLength = sizeof capacity;
    r.sptd.DataBuffer = capacity;
    r.sptd.SenseInfoLength = sizeof r.sense;
    r.sptd.SenseInfoOffset = offsetof(ScsiWithSense, sense);
    system.driver = [&](void* record, std::uint32_t size) {
        auto& s = *static_cast<::SCSI_PASS_THROUGH_DIRECT*>(record);
        EXPECT_EQ(s.Length, sizeof s);
        EXPECT_EQ(s.CdbLength, 10);
        EXPECT_EQ(s.Cdb[0], 0x25);
        EXPECT_EQ(s.DataIn, SCSI_IOCTL_DATA_IN);
        EXPECT_TRUE(PageAligned(s.DataBuffer));
        EXPECT_GE(s.SenseInfoLength, 32);
        EXPECT_LE(s.SenseInfoOffset + s.SenseInfoLength, size);
        const std::uint8_t answer[8] = {0, 0, 0x0F, 0xFF, 0, 0, 2, 0};
        std::memcpy(s.DataBuffer, answer, sizeof answer);
        s.DataTransferLength = 8;
        s.ScsiStatus = 2;  // CHECK CONDITION
        std::uint8_t* sense = static_cast<std::uint8_t*>(record) + s.SenseInfoOffset;
        sense[0] = 0x70;
        sense[2] = 0x05;  // ILLEGAL REQUEST
        sense[12] = 0x24;
        s.SenseInfoLength = 18;
        return TRUE;
    };
    ASSERT_TRUE(Send(sys::win32::kIoctlScsiPassThroughDirect, &r, sizeof r));
    EXPECT_EQ(system.code, static_cast<std::uint32_t>(IOCTL_SCSI_PASS_THROUGH_DIRECT));
    EXPECT_EQ(r.sptd.ScsiStatus, 2);
    EXPECT_EQ(r.sptd.SenseInfoLength, 18);
    EXPECT_EQ(r.sense[0], 0x70);
    EXPECT_EQ(r.sense[2], 0x05);
    EXPECT_EQ(r.sense[12], 0x24);
    EXPECT_EQ(capacity[3], 0xFF);
    EXPECT_EQ(capacity[6], 2);
    EXPECT_EQ(r.sptd.DataBuffer, capacity);
}

// --- NVMe --------------------------------------------------------------------------------

// winioctl.h's STORAGE_PROTOCOL_COMMAND, which this compiler's headers lack.
struct SystemProtocolCommand {
    DWORD Version;
    DWORD Length;
    STORAGE_PROTOCOL_TYPE ProtocolType;
    DWORD Flags;
    DWORD ReturnStatus;
    DWORD ErrorCode;
    DWORD CommandLength;
    DWORD ErrorInfoLength;
    DWORD DataToDeviceTransferLength;
    DWORD DataFromDeviceTransferLength;
    DWORD TimeOutValue;
    DWORD ErrorInfoOffset;
    DWORD DataToDeviceBufferOffset;
    DWORD DataFromDeviceBufferOffset;
    DWORD CommandSpecific;
    DWORD Reserved0;
    DWORD FixedProtocolReturnData;
    DWORD Reserved1[3];
    BYTE Command[ANYSIZE_ARRAY];
};
static_assert(sizeof(SystemProtocolCommand) == 84);
static_assert(offsetof(SystemProtocolCommand, Command) == 80);
static_assert(offsetof(SystemProtocolCommand, FixedProtocolReturnData) == 64);

constexpr std::uint32_t kCommandAt = 80;
constexpr std::uint32_t kDataAt = kCommandAt + 64;  // where the disk library puts the data

// A request as the disk library builds it: header, command, data.
std::vector<std::uint8_t> NvmeRequest(std::uint8_t opcode, std::uint32_t nsid, std::uint32_t cdw10,
                                      std::uint32_t fromDevice, std::uint32_t toDevice = 0) {
    ProtocolRequest h{};
    h.Version = 1;
    h.Length = sys::win32::kProtocolRecordSize;
    h.ProtocolType = ProtocolTypeNvme;
    h.Flags = 0x80000000u;  // adapter request
    h.CommandLength = 64;
    h.TimeOutValue = 30;
    h.CommandSpecific = 1;  // admin command
    if (fromDevice) {
        h.DataFromDeviceTransferLength = fromDevice;
        h.DataFromDeviceBufferOffset = kDataAt;
    }
    if (toDevice) {
        h.DataToDeviceTransferLength = toDevice;
        h.DataToDeviceBufferOffset = kDataAt;
    }
    std::vector<std::uint8_t> b(kDataAt + fromDevice + toDevice, 0);
    std::memcpy(b.data(), &h, sizeof h);
    b[kCommandAt] = opcode;
    std::memcpy(&b[kCommandAt + 4], &nsid, 4);
    std::memcpy(&b[kCommandAt + 40], &cdw10, 4);
    return b;
}

ProtocolRequest Header(const std::vector<std::uint8_t>& b) {
    ProtocolRequest h;
    std::memcpy(&h, b.data(), sizeof h);
    return h;
}

TEST_F(PassThroughTest, NvmeIdentifyControllerGoesInTheSystemsRecordAndComesBack) {
    auto request = NvmeRequest(0x06, 0, 1, 4096);
    system.driver = [&](void* record, std::uint32_t size) {
        auto& c = *static_cast<SystemProtocolCommand*>(record);
        EXPECT_EQ(c.Version, 1u);
        EXPECT_EQ(c.Length, sizeof c);
        EXPECT_EQ(c.ProtocolType, ProtocolTypeNvme);
        EXPECT_EQ(c.Flags, 0x80000000u);
        EXPECT_EQ(c.CommandLength, 64u);
        EXPECT_EQ(c.CommandSpecific, 1u);
        EXPECT_EQ(c.TimeOutValue, 30u);
        EXPECT_EQ(c.Command[0], 0x06);
        EXPECT_EQ(c.Command[40], 1);  // CNS in dword 10
        // Error information and data inside the request, after the command, not overlapping.
        EXPECT_GE(c.ErrorInfoOffset, 80u + 64u);
        EXPECT_GE(c.ErrorInfoLength, 64u);
        EXPECT_GE(c.DataFromDeviceBufferOffset, c.ErrorInfoOffset + c.ErrorInfoLength);
        EXPECT_EQ(c.DataFromDeviceTransferLength, 4096u);
        EXPECT_EQ(c.DataToDeviceTransferLength, 0u);
        EXPECT_LE(c.DataFromDeviceBufferOffset + 4096, size);
        auto* bytes = static_cast<std::uint8_t*>(record);
        std::memcpy(bytes + c.DataFromDeviceBufferOffset + 24, "MODEL", 5);
        c.ReturnStatus = 1;  // success
        c.FixedProtocolReturnData = 0xABCD;
        return TRUE;
    };
    ASSERT_TRUE(Send(sys::win32::kIoctlStorageProtocolCommand, request.data(),
                     static_cast<std::uint32_t>(request.size())));
    EXPECT_EQ(system.code, static_cast<std::uint32_t>(IOCTL_STORAGE_PROTOCOL_COMMAND));
    EXPECT_TRUE(system.sameBuffer);
    const ProtocolRequest h = Header(request);
    EXPECT_EQ(h.ReturnStatus, 1u);
    EXPECT_EQ(h.FixedProtocolReturnData, 0xABCDu);
    EXPECT_EQ(h.DataFromDeviceBufferOffset, kDataAt);  // the caller's places stay
    EXPECT_EQ(std::memcmp(&request[kDataAt + 24], "MODEL", 5), 0);
}

TEST_F(PassThroughTest, NvmeDataToTheDeviceIsSentFromTheRequest) {
    auto request = NvmeRequest(0x81, 0xFFFFFFFFu, 0, 0, 512);  // a data-out command
    for (std::uint32_t i = 0; i < 512; ++i)
        request[kDataAt + i] = static_cast<std::uint8_t>(i ^ 0x3C);
    system.driver = [&](void* record, std::uint32_t) {
        auto& c = *static_cast<SystemProtocolCommand*>(record);
        EXPECT_EQ(c.DataToDeviceTransferLength, 512u);
        EXPECT_EQ(c.DataFromDeviceTransferLength, 0u);
        const auto* bytes = static_cast<const std::uint8_t*>(record);
        for (std::uint32_t i = 0; i < 512; ++i)
            EXPECT_EQ(bytes[c.DataToDeviceBufferOffset + i], static_cast<std::uint8_t>(i ^ 0x3C));
        c.ReturnStatus = 1;
        return TRUE;
    };
    ASSERT_TRUE(Send(sys::win32::kIoctlStorageProtocolCommand, request.data(),
                     static_cast<std::uint32_t>(request.size())));
    EXPECT_EQ(system.calls, 1);
}

TEST_F(PassThroughTest, NvmeControllerErrorCarriesItsStatusAndNoData) {
    auto request = NvmeRequest(0x02, 0xFFFFFFFFu, 0x81, 512);  // Get Log Page
    std::memset(&request[kDataAt], 0x77, 512);
    system.driver = [&](void* record, std::uint32_t) {
        auto& c = *static_cast<SystemProtocolCommand*>(record);
        std::memset(static_cast<std::uint8_t*>(record) + c.DataFromDeviceBufferOffset, 0, 512);
        c.ReturnStatus = 2;  // error
        c.ErrorCode = 0x0109;
        ::SetLastError(ERROR_IO_DEVICE);
        return FALSE;
    };
    EXPECT_FALSE(Send(sys::win32::kIoctlStorageProtocolCommand, request.data(),
                      static_cast<std::uint32_t>(request.size())));
    EXPECT_EQ(sys::GetLastError(), static_cast<std::uint32_t>(ERROR_IO_DEVICE));
    const ProtocolRequest h = Header(request);
    EXPECT_EQ(h.ReturnStatus, 2u);
    EXPECT_EQ(h.ErrorCode, 0x0109u);
    EXPECT_EQ(h.DataFromDeviceTransferLength, 0u);
    EXPECT_EQ(request[kDataAt], 0x77);
}

TEST_F(PassThroughTest, NvmeQueriesTheDriverRefusesAsCommandsAreAskedAsPropertyQueries) {
    struct Case {
        const char* what;
        std::uint8_t opcode;
        std::uint32_t nsid;
        std::uint32_t cdw10;
        STORAGE_PROPERTY_ID property;
        DWORD dataType;
        DWORD value;
        DWORD subValue;
    };
    const Case cases[] = {
        {"Identify Controller", 0x06, 0, 1, StorageAdapterProtocolSpecificProperty,
         NVMeDataTypeIdentify, 1, 0},
        {"Identify Namespace 1", 0x06, 1, 0, StorageDeviceProtocolSpecificProperty,
         NVMeDataTypeIdentify, 0, 1},
        {"Sanitize Status log", 0x02, 0xFFFFFFFFu, 0x81 | (127u << 16),
         StorageAdapterProtocolSpecificProperty, NVMeDataTypeLogPage, 0x81, 0},
    };
    for (const Case& c : cases) {
        auto request = NvmeRequest(c.opcode, c.nsid, c.cdw10, 512);
        std::vector<std::uint32_t> codes;
        system.driver = [&](void* record, std::uint32_t size) -> BOOL {
            codes.push_back(system.code);
            if (system.code == IOCTL_STORAGE_PROTOCOL_COMMAND) {
                ::SetLastError(ERROR_INVALID_FUNCTION);  // the command never reached the disk
                return FALSE;
            }
            auto* bytes = static_cast<std::uint8_t*>(record);
            STORAGE_PROPERTY_QUERY query;
            std::memcpy(&query, bytes, offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters));
            EXPECT_EQ(query.PropertyId, c.property) << c.what;
            EXPECT_EQ(query.QueryType, PropertyStandardQuery) << c.what;
            auto* specific = reinterpret_cast<STORAGE_PROTOCOL_SPECIFIC_DATA*>(
                bytes + offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters));
            EXPECT_EQ(specific->ProtocolType, ProtocolTypeNvme) << c.what;
            EXPECT_EQ(specific->DataType, c.dataType) << c.what;
            EXPECT_EQ(specific->ProtocolDataRequestValue, c.value) << c.what;
            EXPECT_EQ(specific->ProtocolDataRequestSubValue, c.subValue) << c.what;
            EXPECT_GE(specific->ProtocolDataLength, 512u) << c.what;
            const std::uint32_t at =
                offsetof(STORAGE_PROTOCOL_DATA_DESCRIPTOR, ProtocolSpecificData) +
                specific->ProtocolDataOffset;
            EXPECT_LE(at + specific->ProtocolDataLength, size) << c.what;
            for (std::uint32_t i = 0; i < 512; ++i)
                bytes[at + i] = static_cast<std::uint8_t>(i * 3 + 1);
            specific->FixedProtocolReturnData = 0x55;
            return TRUE;
        };
        ASSERT_TRUE(Send(sys::win32::kIoctlStorageProtocolCommand, request.data(),
                         static_cast<std::uint32_t>(request.size())))
            << c.what;
        EXPECT_EQ(codes, (std::vector<std::uint32_t>{IOCTL_STORAGE_PROTOCOL_COMMAND,
                                                     IOCTL_STORAGE_QUERY_PROPERTY}))
            << c.what;
        const ProtocolRequest h = Header(request);
        EXPECT_EQ(h.ReturnStatus, 1u) << c.what;
        EXPECT_EQ(h.FixedProtocolReturnData, 0x55u) << c.what;
        for (std::uint32_t i = 0; i < 512; ++i)
            ASSERT_EQ(request[kDataAt + i], static_cast<std::uint8_t>(i * 3 + 1)) << c.what << i;
    }
}

TEST_F(PassThroughTest, NvmeCommandsWithoutAQueryKeepTheDriversRefusal) {
    for (const bool queryRefused : {false, true}) {
        // A sanitize has no query in its place; an Identify whose query is refused too.
        auto request = queryRefused ? NvmeRequest(0x06, 0, 1, 4096) : NvmeRequest(0x84, 0, 2, 0);
        system.calls = 0;
        system.driver = [&](void*, std::uint32_t) -> BOOL {
            ::SetLastError(system.code == IOCTL_STORAGE_PROTOCOL_COMMAND ? ERROR_INVALID_FUNCTION
                                                                         : ERROR_NOT_SUPPORTED);
            return FALSE;
        };
        EXPECT_FALSE(Send(sys::win32::kIoctlStorageProtocolCommand, request.data(),
                          static_cast<std::uint32_t>(request.size())));
        EXPECT_EQ(sys::GetLastError(), static_cast<std::uint32_t>(ERROR_INVALID_FUNCTION));
        EXPECT_EQ(system.calls, queryRefused ? 2 : 1);
        EXPECT_NE(Header(request).ReturnStatus, 1u);
    }
}

TEST_F(PassThroughTest, NvmeCommandsOnTheHandlesOwnNamespaceAreRefusedUnsent) {
    struct Case {
        const char* what;
        std::uint8_t opcode;
        std::uint32_t nsid;
        std::uint32_t cdw10;
        std::uint32_t data;
        bool sent;
    };
    const Case cases[] = {
        {"Identify Namespace of namespace 0", 0x06, 0, 0, 4096, false},
        {"Format NVM of namespace 0", 0x80, 0, 0x200, 0, false},
        {"Identify Namespace 1", 0x06, 1, 0, 4096, true},
        {"Format NVM of namespace 1", 0x80, 1, 0x200, 0, true},
        {"Identify Controller", 0x06, 0, 1, 4096, true},
        {"Sanitize (the whole subsystem)", 0x84, 0, 0x2, 0, true},
    };
    for (const Case& c : cases) {
        auto request = NvmeRequest(c.opcode, c.nsid, c.cdw10, c.data);
        system.calls = 0;
        system.driver = [&](void* record, std::uint32_t) {
            auto& r = *static_cast<SystemProtocolCommand*>(record);
            std::uint32_t nsid = 0;
            std::memcpy(&nsid, r.Command + 4, 4);
            EXPECT_EQ(nsid, c.nsid) << c.what;
            r.ReturnStatus = 1;
            return TRUE;
        };
        const bool ok = Send(sys::win32::kIoctlStorageProtocolCommand, request.data(),
                             static_cast<std::uint32_t>(request.size()));
        EXPECT_EQ(ok, c.sent) << c.what;
        EXPECT_EQ(system.calls, c.sent ? 1 : 0) << c.what;
        if (!c.sent) {
            EXPECT_EQ(sys::GetLastError(), static_cast<std::uint32_t>(ERROR_NOT_SUPPORTED))
                << c.what;
        }
    }
}

}  // namespace
