// The made-up SCSI answers for devices that take no SCSI commands: the bytes the
// disk library parses, the 32-bit clamp of READ CAPACITY(10), and that nothing is
// written past the allocation length or the caller's buffer.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "case_name.h"
#include "scsi_emulation.h"

namespace {

using zeltest::PrintTo;  // table rows print as their names

using sys::emulation::EmulatedDisk;

constexpr std::uint8_t kFill = 0xAA;  // marks bytes that must stay untouched
using Data = std::array<std::uint8_t, 64>;

// Reads a big-endian number of up to 8 bytes, as SCSI stores them: 00 00 1F FF gives 0x1FFF, which
// is 8191.
std::uint64_t Big(const Data& d, size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | d[at + i];
    return v;
}

// Takes exactly n bytes, since SCSI text fields have no terminator; padding spaces stay visible to
// the comparison.
std::string Text(const Data& d, size_t at, size_t n) {
    return std::string(reinterpret_cast<const char*>(d.data() + at), n);
}

// The plain disk: no revision, no serial number, and neither rotation rate nor unmap set, so the
// optional pages must be refused or left out.
const EmulatedDisk kLoop = {.vendor = "Linux",
                            .product = "Loop device",
                            .revision = "",
                            .serial = "",
                            .sectors = 8192,
                            .logicalBlock = 512,
                            .physicalBlock = 512};
// Overruns several limits at once: product and revision are longer than their 16 and 4 byte
// fields, and the sector count does not fit in 32 bits.
const EmulatedDisk kHuge = {.vendor = "NVMe",
                            .product = "A very long model name indeed",
                            .revision = "1.0b7",
                            .serial = "SN-42",
                            .sectors = (1ull << 32) + 5,
                            .logicalBlock = 512,
                            .physicalBlock = 4096};
// With the next disk this brackets the clamp. Here the true last block already equals the clamp
// value; one sector fewer must be reported exactly.
const EmulatedDisk kExact = {.sectors = 1ull << 32};     // last block 0xFFFFFFFF
const EmulatedDisk kBelow = {.sectors = 0xFFFFFFFFull};  // last block 0xFFFFFFFE
// The tab and the 0x01 byte are not printable, so each must come back as a question mark.
const EmulatedDisk kOdd = {.vendor = "A\tB\x01", .product = "x", .sectors = 1};
// Has a serial number, a rotation rate and unmap, so all three optional pages are on offer.
const EmulatedDisk kSolidState = {.serial = "S1", .sectors = 64, .rotationRate = 1, .unmap = true};

struct Case {
    const char* name;
    EmulatedDisk disk;
    // The vector's size is passed as the command length, so a 0x9E command of only 10 bytes is
    // refused as too short.
    std::vector<std::uint8_t> cdb;
    // Separate from the allocation length inside the command; the smaller of the two limits the
    // answer. An INQUIRY asking for 255 bytes with 8 offered returns 8.
    size_t capacity;  // bytes of the data buffer offered
    std::uint8_t status;
    size_t bytes;                // data bytes expected
    void (*check)(const Data&);  // further checks of the data, or null
};

// Byte 0 of each command is the operation code. For INQUIRY (0x12), bit 0 of byte 1 asks for the
// page named in byte 2, and bytes 3 and 4 hold the allocation length. Status 0 is GOOD and 2 is
// CHECK CONDITION, which in these rows comes with no data.
const Case kCases[] = {
    {.name = "StandardInquiry",
     .disk = kLoop,
     .cdb = {0x12, 0, 0, 0, 0xFF, 0},
     .capacity = 56,
     .status = 0,
     .bytes = 36,
     .check =
         [](const Data& d) {
             EXPECT_EQ(d[0], 0x00);  // direct-access device
             // Counts the bytes that follow this one: 36 in all, less the first 5, gives 31.
             EXPECT_EQ(d[4], 31);    // additional length
             EXPECT_EQ(Text(d, 8, 8), "Linux   ");
             EXPECT_EQ(Text(d, 16, 16), "Loop device     ");
             // An empty revision is still a full field of spaces, not zero bytes.
             EXPECT_EQ(Text(d, 32, 4), "    ");
             // The first byte after the answer: 255 bytes were asked for and 56 offered, yet only
             // 36 may be written.
             EXPECT_EQ(d[36], kFill);
         }},
    {.name = "InquiryLongFieldsAreCut",
     .disk = kHuge,
     .cdb = {0x12, 0, 0, 0, 0xFF, 0},
     .capacity = 56,
     .status = 0,
     .bytes = 36,
     .check =
         [](const Data& d) {
             // The first 16 characters, cut in the middle of "model" with no terminator.
             EXPECT_EQ(Text(d, 16, 16), "A very long mode");
             EXPECT_EQ(Text(d, 32, 4), "1.0b");
         }},
    {.name = "InquiryNonPrintableBytesReplaced",
     .disk = kOdd,
     .cdb = {0x12, 0, 0, 0, 36, 0},
     .capacity = 64,
     .status = 0,
     .bytes = 36,
     .check = [](const Data& d) { EXPECT_EQ(Text(d, 8, 8), "A?B?    "); }},
    {.name = "InquiryAllocationLengthLimits",
     .disk = kLoop,
     .cdb = {0x12, 0, 0, 0, 5, 0},
     .capacity = 56,
     .status = 0,
     .bytes = 5,
     .check = [](const Data& d) { EXPECT_EQ(d[5], kFill); }},
    {.name = "InquirySmallBufferLimits",
     .disk = kLoop,
     .cdb = {0x12, 0, 0, 0, 0xFF, 0},
     .capacity = 8,
     .status = 0,
     .bytes = 8,
     .check = [](const Data& d) { EXPECT_EQ(d[8], kFill); }},
    {.name = "SerialNumberPage",
     .disk = kHuge,
     .cdb = {0x12, 0x01, 0x80, 0, 0xFF, 0},
     .capacity = 64,
     .status = 0,
     .bytes = 9,
     .check =
         [](const Data& d) {
             EXPECT_EQ(d[1], 0x80);
             // The page length leaves out the 4 header bytes, so 4 + 5 gives the 9 bytes expected
             // above.
             EXPECT_EQ(d[3], 5);
             EXPECT_EQ(Text(d, 4, 5), "SN-42");
         }},
    {.name = "SerialNumberPageWithoutSerial",
     .disk = kLoop,
     .cdb = {0x12, 0x01, 0x80, 0, 0xFF, 0},
     .capacity = 64,
     .status = 2,
     .bytes = 0,
     .check = [](const Data& d) { EXPECT_EQ(d[0], kFill); }},
    {.name = "SupportedPagesListRotationAndUnmapWhenKnown",
     .disk = kSolidState,
     .cdb = {0x12, 0x01, 0x00, 0, 0xFF, 0},
     .capacity = 64,
     .status = 0,
     .bytes = 8,
     .check =
         [](const Data& d) {
             // Four page codes after a 4-byte header make the 8 bytes expected. The codes must be
             // in ascending order.
             EXPECT_EQ(d[3], 4);     // page length
             EXPECT_EQ(d[4], 0x00);  // this list itself
             EXPECT_EQ(d[5], 0x80);
             EXPECT_EQ(d[6], 0xB1);
             EXPECT_EQ(d[7], 0xB2);
         }},
    {.name = "SupportedPagesWithNothingKnown",
     .disk = kLoop,
     .cdb = {0x12, 0x01, 0x00, 0, 0xFF, 0},
     .capacity = 64,
     .status = 0,
     .bytes = 5,
     .check =
         [](const Data& d) {
             // Only the list's own code remains, so the answer is 4 + 1 = 5 bytes. The serial
             // number page is missing because this disk has no serial.
             EXPECT_EQ(d[3], 1);
             EXPECT_EQ(d[4], 0x00);
         }},
    {.name = "RotationRatePage",
     .disk = kSolidState,
     .cdb = {0x12, 0x01, 0xB1, 0, 0x40, 0},
     .capacity = 64,
     .status = 0,
     .bytes = 64,
     .check =
         [](const Data& d) {
             EXPECT_EQ(d[1], 0xB1);
             // The rate is a two-byte field in bytes 4 and 5, and the value 1 is a marker rather
             // than a speed.
             EXPECT_EQ(Big(d, 4, 2), 1u);  // non-rotating medium
         }},
    {.name = "RotationRatePageWhenUnknown",
     .disk = kLoop,
     .cdb = {0x12, 0x01, 0xB1, 0, 0x40, 0},
     .capacity = 64,
     .status = 2,
     .bytes = 0,
     .check = nullptr},
    {.name = "UnmapPage",
     .disk = kSolidState,
     .cdb = {0x12, 0x01, 0xB2, 0, 0x40, 0},
     .capacity = 64,
     .status = 0,
     .bytes = 8,
     .check = [](const Data& d) { EXPECT_EQ(d[5], 0x80); }},
    {.name = "SanitizeIsNoCommandOfTheMadeUpDisk",
     .disk = kSolidState,
     .cdb = {0x48, 0x82, 0, 0, 0, 0, 0, 0, 0, 0},
     .capacity = 0,
     .status = 2,
     .bytes = 0,
     .check = nullptr},
    {.name = "NorCanItReportSupportedCommands",
     .disk = kSolidState,
     .cdb = {0xA3, 0x0C, 0x02, 0x48, 0, 0x02, 0, 0, 0, 20, 0, 0},
     .capacity = 20,
     .status = 2,
     .bytes = 0,
     .check = nullptr},
    {.name = "ReadCapacity10",
     .disk = kLoop,
     .cdb = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     .capacity = 8,
     .status = 0,
     .bytes = 8,
     .check =
         [](const Data& d) {
             // The command reports the address of the last block, not the number of blocks: 8192
             // sectors give 8191.
             EXPECT_EQ(Big(d, 0, 4), 8191u);
             EXPECT_EQ(Big(d, 4, 4), 512u);
         }},
    {.name = "ReadCapacity10ClampsPast32Bits",
     .disk = kHuge,
     .cdb = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     .capacity = 8,
     .status = 0,
     .bytes = 8,
     .check = [](const Data& d) { EXPECT_EQ(Big(d, 0, 4), 0xFFFFFFFFu); }},
    {.name = "ReadCapacity10LastBlockExactlyAllOnes",
     .disk = kExact,
     .cdb = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     .capacity = 8,
     .status = 0,
     .bytes = 8,
     .check = [](const Data& d) { EXPECT_EQ(Big(d, 0, 4), 0xFFFFFFFFu); }},
    {.name = "ReadCapacity10JustBelowTheClamp",
     .disk = kBelow,
     .cdb = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     .capacity = 8,
     .status = 0,
     .bytes = 8,
     .check = [](const Data& d) { EXPECT_EQ(Big(d, 0, 4), 0xFFFFFFFEu); }},
    {.name = "ReadCapacity16",
     .disk = kHuge,
     .cdb = {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0},
     .capacity = 32,
     .status = 0,
     .bytes = 32,
     .check =
         [](const Data& d) {
             // The 64-bit field needs no clamp: (1 << 32) + 5 sectors end at block (1 << 32) + 4.
             EXPECT_EQ(Big(d, 0, 8), (1ull << 32) + 4);
             EXPECT_EQ(Big(d, 8, 4), 512u);
             // The low four bits hold a power of two: 4096 / 512 = 8 = 2^3. The mask drops the
             // upper half, which belongs to another field.
             EXPECT_EQ(d[13] & 0x0F, 3);  // 8 logical blocks per physical block
         }},
    {.name = "ReadCapacity16AllocationLength",
     .disk = kHuge,
     .cdb = {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0},
     .capacity = 32,
     .status = 0,
     .bytes = 12,
     .check = [](const Data& d) { EXPECT_EQ(d[12], kFill); }},
    {.name = "ShortReadCapacity16Refused",
     .disk = kHuge,
     .cdb = {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0},
     .capacity = 32,
     .status = 2,
     .bytes = 0,
     .check = nullptr},
    {.name = "UnknownCommandIsCheckCondition",
     .disk = kLoop,
     .cdb = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0},  // READ(10)
     .capacity = 64,
     .status = 2,
     .bytes = 0,
     .check = [](const Data& d) { EXPECT_EQ(d[0], kFill); }},
    {.name = "TestUnitReady",
     .disk = kLoop,
     .cdb = {0x00, 0, 0, 0, 0, 0},
     .capacity = 0,
     .status = 0,
     .bytes = 0,
     .check = nullptr},
};

class ScsiEmulationTest : public testing::TestWithParam<Case> {};

TEST_P(ScsiEmulationTest, Answers) {
    const Case& c = GetParam();
    Data data;
    // Must come before the call, so that any byte the emulation writes differs from the fill
    // unless it happens to be 0xAA itself.
    data.fill(kFill);
    const sys::emulation::ScsiReply reply = sys::emulation::EmulateScsiCommand(
        c.disk, c.cdb.data(), c.cdb.size(), data.data(), c.capacity);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.dataBytes, c.bytes);
    // A refusal must also carry sense data: 0x70 marks a current error in fixed format, and byte 2
    // holds the sense key.
    if (c.status == 2) {
        EXPECT_EQ(reply.sense[0], 0x70);
        EXPECT_EQ(reply.sense[2], 0x05);  // ILLEGAL REQUEST
    }
    // Runs for every row, whatever its own check does. With a capacity of 8 it covers bytes 8 to
    // 63; with 64 there is nothing left to look at.
    for (size_t i = c.capacity; i < data.size(); ++i)
        ASSERT_EQ(data[i], kFill) << "byte " << i << " lies beyond the buffer offered";
    // Null in rows where status and byte count already say everything.
    if (c.check)
        c.check(data);
}

INSTANTIATE_TEST_SUITE_P(Commands, ScsiEmulationTest, testing::ValuesIn(kCases),
                         zeltest::CaseName());

}  // namespace
