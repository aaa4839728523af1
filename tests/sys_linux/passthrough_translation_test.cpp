// The Linux backend's translation of pass-through requests: ATA task files into ATA
// PASS-THROUGH(16) command blocks and the returned registers out of sense data, and the
// protocol request's NVMe command into the kernel's admin command.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "ata_translation.h"
#include "case_name.h"
#include "nvme_translation.h"
#include "sys/error.h"

namespace {

using namespace sys;
using zeltest::PrintTo;

// --- ATA PASS-THROUGH(16) ----------------------------------------------------------------------

struct CdbCase {
    const char* name;
    USHORT flags;
    // Task file order: features, sector count, LBA low, mid and high, device, command, reserved.
    std::array<BYTE, 8> current;
    // The high-order bytes of a 48-bit command, in the same positions as in current.
    std::array<BYTE, 8> previous;
    std::array<std::uint8_t, 16> cdb;
};

// Byte 1 of the block is the protocol shifted left by one, with bit 0 set for a 48-bit command: 4
// (PIO in) gives 0x08, 5 (PIO out) 0x0A, and 3 (non-data) 0x06, or 0x07 when extended. Byte 2 is
// 0x20 for non-data commands, which asks for the registers back, 0x0E for data in and 0x06 for
// data out. From byte 3 on, each high byte precedes its low byte: in the sanitize row, previous[2]
// = 0x42 lands in byte 7 and current[2] = 0x72 in byte 8. Device and command follow in bytes 13
// and 14.
const CdbCase kCdbs[] = {
    // The very block the backend's own IDENTIFY probe sends.
    {.name = "IdentifyPioIn",
     .flags = ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_DATA_IN,
     .current = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC, 0x00},
     .previous = {},
     .cdb = {0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0x00, 0xEC, 0}},
    {.name = "ReadNativeMaxExtNonDataAskingForItsRegisters",
     .flags = ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_48BIT_COMMAND,
     .current = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x27, 0x00},
     .previous = {},
     .cdb = {0x85, 0x07, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x27, 0}},
    {.name = "SanitizeBlockEraseCarriesItsKeyInBothHalves",
     .flags = ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_48BIT_COMMAND,
     .current = {0x12, 0x00, 0x72, 0x45, 0x6B, 0x40, 0xB4, 0x00},
     .previous = {0x00, 0x00, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00},
     .cdb = {0x85, 0x07, 0x20, 0x00, 0x12, 0x00, 0x00, 0x42, 0x72, 0x00, 0x45, 0x00, 0x6B, 0x40,
             0xB4, 0x00}},
    {.name = "SetMaxAddressExtHighBytes",
     .flags = ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_48BIT_COMMAND,
     .current = {0x00, 0x00, 0xF6, 0xE5, 0xD4, 0x40, 0x37, 0x00},
     .previous = {0x00, 0x00, 0xC3, 0xB2, 0xA1, 0x00, 0x00, 0x00},
     .cdb = {0x85, 0x07, 0x20, 0x00, 0x00, 0x00, 0x00, 0xC3, 0xF6, 0xB2, 0xE5, 0xA1, 0xD4, 0x40,
             0x37, 0x00}},
    {.name = "SetMax28BitIgnoresThePreviousTaskFile",
     .flags = ATA_FLAGS_DRDY_REQUIRED,
     .current = {0x00, 0x00, 0xF1, 0xDE, 0xBC, 0x4A, 0xF9, 0x00},
     .previous = {0x11, 0x22, 0x33, 0x44, 0x55, 0, 0, 0},
     .cdb = {0x85, 0x06, 0x20, 0, 0, 0, 0, 0, 0xF1, 0, 0xDE, 0, 0xBC, 0x4A, 0xF9, 0}},
    {.name = "SecuritySetPasswordPioOut",
     .flags = ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_DATA_OUT,
     .current = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xF1, 0x00},
     .previous = {},
     .cdb = {0x85, 0x0A, 0x06, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0x00, 0xF1, 0}},
};

class AtaCdbTest : public ::testing::TestWithParam<CdbCase> {};

// Both task files are copied in whatever the flags say, so the 28-bit row can show that a filled
// previous file leaves no trace in the block.
TEST_P(AtaCdbTest, Bytes) {
    ATA_PASS_THROUGH_DIRECT r{};
    r.Length = sizeof r;
    r.AtaFlags = GetParam().flags;
    std::memcpy(r.CurrentTaskFile, GetParam().current.data(), 8);
    std::memcpy(r.PreviousTaskFile, GetParam().previous.data(), 8);
    std::uint8_t cdb[16];
    // The array has no initial value, so a refused request must stop the test before the bytes are
    // compared.
    ASSERT_TRUE(host::BuildAtaPassThrough16(r, cdb));
    EXPECT_EQ(std::vector<std::uint8_t>(cdb, cdb + 16),
              std::vector<std::uint8_t>(GetParam().cdb.begin(), GetParam().cdb.end()));
}

INSTANTIATE_TEST_SUITE_P(Requests, AtaCdbTest, ::testing::ValuesIn(kCdbs), zeltest::CaseName());

// A command block has a single direction bit, so a request that sets both data flags cannot be
// expressed and has to fail rather than pick one.
TEST(AtaCdbTest, BothDirectionsAtOnceAreRefused) {
    ATA_PASS_THROUGH_DIRECT r{};
    r.AtaFlags = ATA_FLAGS_DATA_IN | ATA_FLAGS_DATA_OUT;
    std::uint8_t cdb[16];
    EXPECT_FALSE(host::BuildAtaPassThrough16(r, cdb));
}

struct ReturnCase {
    const char* name;
    // The vector's own size is passed as the sense length, so a short row stands for sense data
    // that was cut off.
    std::vector<std::uint8_t> sense;
    // Whether the command sent was a 48-bit one, in which case the high register bytes matter too.
    bool extended;
    host::AtaReturn result;
    std::array<BYTE, 8> current;   // when Registers
    std::array<BYTE, 8> previous;  // when Registers
};

// Response code 0x72 is descriptor format: descriptors start at byte 8, and the ATA one has type
// 0x09 and length 0x0C. In the second row a descriptor of 2 + 2 bytes comes first, so the ATA one
// is found at byte 12. Code 0x70 is fixed format, with error, status, device and count in bytes 3
// to 6 and the low LBA bytes in 9 to 11. It has no room for high bytes; byte 8 merely flags that
// some were not zero, so 0xA0 on an extended command yields Incomplete. The last row announces 14
// descriptor bytes but holds 4.
const ReturnCase kReturns[] = {
    {.name = "DescriptorWithAtaStatusReturn",
     .sense = {0x72, 0x01, 0x00, 0x1D, 0,    0,    0,    0x0E, 0x09, 0x0C, 0x01,
               0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x40, 0x50},
     .extended = true,
     .result = host::AtaReturn::Registers,
     .current = {0x00, 0x34, 0x78, 0xBC, 0xF0, 0x40, 0x50, 0x00},
     .previous = {0x00, 0x12, 0x56, 0x9A, 0xDE, 0x00, 0x00, 0x00}},
    {.name = "DescriptorAfterAnotherDescriptor",
     .sense = {0x72, 0x0B, 0x00, 0x00, 0, 0, 0,    0x12, 0x02, 0x02, 0xAA, 0xBB, 0x09,
               0x0C, 0x00, 0x04, 0,    0, 0, 0x01, 0,    0,    0,    0,    0x40, 0x51},
     .extended = false,
     .result = host::AtaReturn::Registers,
     .current = {0x04, 0x00, 0x01, 0x00, 0x00, 0x40, 0x51, 0x00},
     .previous = {}},
    {.name = "FixedFormat28Bit",
     .sense = {0x70, 0x00, 0x01, 0x04, 0x51, 0x40, 0x07, 0x0A, 0x00, 0x11, 0x22, 0x33, 0x00, 0x1D,
               0, 0, 0, 0},
     .extended = false,
     .result = host::AtaReturn::Registers,
     .current = {0x04, 0x07, 0x11, 0x22, 0x33, 0x40, 0x51, 0x00},
     .previous = {}},
    {.name = "FixedFormatLosesTheHighBytes",
     .sense = {0x70, 0x00, 0x01, 0x00, 0x50, 0x40, 0x00, 0x0A, 0xA0, 0xFF, 0xFF, 0xFF, 0x00, 0x1D,
               0, 0, 0, 0},
     .extended = true,
     .result = host::AtaReturn::Incomplete,
     .current = {},
     .previous = {}},
    {.name = "IllegalRequestCarriesNoRegisters",
     .sense = {0x70, 0x00, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0x00, 0, 0, 0, 0},
     .extended = false,
     .result = host::AtaReturn::NoRegisters,
     .current = {},
     .previous = {}},
    {.name = "DescriptorWithoutTheAtaDescriptor",
     .sense = {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0x04, 0x02, 0x02, 0x00, 0x00},
     .extended = false,
     .result = host::AtaReturn::NoRegisters,
     .current = {},
     .previous = {}},
    {.name = "DescriptorCutShort",
     .sense = {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 0x0E, 0x09, 0x0C, 0x01, 0x00},
     .extended = true,
     .result = host::AtaReturn::NoRegisters,
     .current = {},
     .previous = {}},
};

class AtaReturnTest : public ::testing::TestWithParam<ReturnCase> {};

TEST_P(AtaReturnTest, Registers) {
    UCHAR previous[8] = {}, current[8] = {};
    const host::AtaReturn r = host::ReadAtaReturn(GetParam().sense.data(), GetParam().sense.size(),
                                                  GetParam().extended, previous, current);
    ASSERT_EQ(r, GetParam().result);
    // Rows with another result leave their expected registers empty, and there is nothing to
    // compare.
    if (r != host::AtaReturn::Registers)
        return;
    // Error and status come back in the slots that held features and command: the first row's
    // error 0x00 is current[0] and its status 0x50 is current[6].
    EXPECT_EQ(std::vector<BYTE>(current, current + 8),
              std::vector<BYTE>(GetParam().current.begin(), GetParam().current.end()));
    EXPECT_EQ(std::vector<BYTE>(previous, previous + 8),
              std::vector<BYTE>(GetParam().previous.begin(), GetParam().previous.end()));
}

INSTANTIATE_TEST_SUITE_P(Sense, AtaReturnTest, ::testing::ValuesIn(kReturns), zeltest::CaseName());

// --- NVMe admin commands ----------------------------------------------------------------------

constexpr DWORD kDataAt = STORAGE_PROTOCOL_COMMAND_HEADER_SIZE + sizeof(NVME_COMMAND);

// Lays out a request as one buffer: the fixed header, the NVMe command, then room for data at
// kDataAt. Both directions would use the same offset, so the larger length sets the buffer size. A
// caller that gives both lengths gets a deliberately contradictory request.
std::vector<BYTE> Request(std::uint32_t cdw0, std::uint32_t nsid, std::uint32_t cdw10,
                          DWORD fromDevice, DWORD toDevice = 0, DWORD timeout = 10) {
    std::vector<BYTE> buffer(kDataAt + std::max(fromDevice, toDevice), 0);
    STORAGE_PROTOCOL_COMMAND h{};
    h.Version = STORAGE_PROTOCOL_STRUCTURE_VERSION;
    h.Length = sizeof h;
    h.ProtocolType = ProtocolTypeNvme;
    h.CommandLength = STORAGE_PROTOCOL_COMMAND_LENGTH_NVME;
    h.CommandSpecific = STORAGE_PROTOCOL_SPECIFIC_NVME_ADMIN_COMMAND;
    h.TimeOutValue = timeout;
    h.DataFromDeviceTransferLength = fromDevice;
    // The offset stays zero when no data moves in that direction.
    h.DataFromDeviceBufferOffset = fromDevice ? kDataAt : 0;
    h.DataToDeviceTransferLength = toDevice;
    h.DataToDeviceBufferOffset = toDevice ? kDataAt : 0;
    NVME_COMMAND c{};
    c.CDW0 = cdw0;
    c.NSID = nsid;
    c.CDW10 = cdw10;
    // A marker in the last command dword, which DataAndTimeout looks for in cdw[5]; cdw[0] holds
    // CDW10.
    c.CDW15 = 0xCAFE;
    // Just the fixed header is copied, because the command block begins directly behind it.
    std::memcpy(buffer.data(), &h, STORAGE_PROTOCOL_COMMAND_HEADER_SIZE);
    std::memcpy(buffer.data() + STORAGE_PROTOCOL_COMMAND_HEADER_SIZE, &c, sizeof c);
    return buffer;
}

// Passes the request's true size for both length arguments. Namespace 7 plays the one behind the
// handle; no request here names it, so a 7 in the result must have come from the handle.
DWORD Translate(const std::vector<BYTE>& request, host::NvmeAdmin* admin) {
    const auto size = static_cast<DWORD>(request.size());
    return host::TranslateNvmeRequest(request.data(), size, size, 7, admin);
}

// The handle's namespace replaces zero just for commands that act on a namespace. Identify depends
// on CDW10: 0x00 asks about a namespace and gets 7, while 0x01 asks about the controller and must
// keep 0. A namespace named in the request is kept.
TEST(NvmeTranslationTest, TheHandlesNamespaceStandsInForZero) {
    host::NvmeAdmin a;
    ASSERT_EQ(Translate(Request(0x06, 0, 0x00, 4096), &a), ERROR_SUCCESS);  // Identify NS
    EXPECT_EQ(a.nsid, 7u);
    ASSERT_EQ(Translate(Request(0x80, 0, 0x0200, 0), &a), ERROR_SUCCESS);  // Format NVM
    EXPECT_EQ(a.nsid, 7u);
    EXPECT_EQ(a.cdw[0], 0x0200u);
    // The same result object still holds 7 from the call before, so reading 0 shows that the field
    // was written again.
    ASSERT_EQ(Translate(Request(0x06, 0, 0x01, 4096), &a), ERROR_SUCCESS);  // Identify ctrl
    EXPECT_EQ(a.nsid, 0u);
    ASSERT_EQ(Translate(Request(0x84, 0, 0x02, 0), &a), ERROR_SUCCESS);  // Sanitize
    EXPECT_EQ(a.nsid, 0u);
    ASSERT_EQ(Translate(Request(0x06, 3, 0x00, 4096), &a), ERROR_SUCCESS);  // named namespace
    EXPECT_EQ(a.nsid, 3u);
}

TEST(NvmeTranslationTest, DataAndTimeout) {
    host::NvmeAdmin a;
    // The low half of CDW10 is the log page and the high half a zero-based dword count: 0x7F means
    // 128 dwords, which matches the 512 bytes of data.
    ASSERT_EQ(Translate(Request(0x02, 0xFFFFFFFF, 0x007F0081, 512, 0, 10), &a), ERROR_SUCCESS);
    EXPECT_EQ(a.opcode, 0x02);
    EXPECT_EQ(a.dataOffset, kDataAt);
    EXPECT_EQ(a.dataLength, 512u);
    EXPECT_FALSE(a.toDevice);
    EXPECT_EQ(a.cdw[5], 0xCAFEu);
    EXPECT_EQ(a.timeoutMs, 60000u);  // at least a minute
    // Timeouts come in seconds and leave in milliseconds. Four hours are 14400 s and pass through
    // as 14400000 ms, so the one-minute floor is no ceiling.
    ASSERT_EQ(Translate(Request(0x80, 0, 0, 0, 0, 4 * 3600), &a), ERROR_SUCCESS);
    EXPECT_EQ(a.timeoutMs, 4u * 3600 * 1000);
    EXPECT_EQ(a.dataLength, 0u);
    // Zero is a case of its own and is not raised to the minute that the 10 seconds above were.
    ASSERT_EQ(Translate(Request(0x80, 0, 0, 0, 0, 0), &a), ERROR_SUCCESS);
    EXPECT_EQ(a.timeoutMs, 0u);  // the driver's default
}

// Each request differs from an acceptable one in one respect, so each refusal can be pinned to one
// check.
TEST(NvmeTranslationTest, MalformedRequestsAreRefused) {
    host::NvmeAdmin a;
    std::vector<BYTE> r = Request(0x06, 0, 1, 4096);
    // The data buffer would run past the request.
    EXPECT_EQ(host::TranslateNvmeRequest(r.data(), static_cast<DWORD>(r.size()),
                                         static_cast<DWORD>(r.size() - 1), 7, &a),
              ERROR_INVALID_PARAMETER);
    // Data both ways: the two 16-byte transfers would share one buffer area.
    std::vector<BYTE> both = Request(0x06, 0, 1, 16, 16);
    EXPECT_EQ(Translate(both, &a), ERROR_INVALID_PARAMETER);
    // Bits 8 and 9 of CDW0 mark fused commands; 0x0106 is Identify with one of them set.
    std::vector<BYTE> fused = Request(0x0106, 0, 1, 4096);
    EXPECT_EQ(Translate(fused, &a), ERROR_INVALID_PARAMETER);
    std::vector<BYTE> scsi = Request(0x06, 0, 1, 4096);
    // ProtocolType follows the two 4-byte fields Version and Length. Its values are small, so on a
    // little-endian machine overwriting the byte at 8 changes the whole field.
    scsi[8] = ProtocolTypeScsi;
    EXPECT_EQ(Translate(scsi, &a), ERROR_INVALID_PARAMETER);
    // 100 bytes cannot hold the header and the 64-byte command, so the request is refused on
    // length although its contents are valid.
    EXPECT_EQ(host::TranslateNvmeRequest(r.data(), 100, 100, 7, &a), ERROR_INVALID_PARAMETER);
}

}  // namespace
