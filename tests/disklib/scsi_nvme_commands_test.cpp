// SCSI command blocks and NVMe admin commands: the bytes each builder produces, as the
// simulated disk received them, the protocol request around an NVMe command, and the decoding
// of sense data, vital product data, Identify data and the Sanitize Status log.
#include <array>
#include <functional>
#include <vector>

#include "case_name.h"
#include "disklib/nvme_commands.h"
#include "disklib/scsi_commands.h"
#include "drive_fixture.h"
#include "test_data.h"

using namespace zel_disklib;
using sys::BYTE;

using zeltest::PrintTo;

// --- SCSI command blocks ---------------------------------------------------------------------

struct CdbCase {
    // Becomes the test's name suffix through zeltest::CaseName, so it has to be unique in the
    // table and made of letters and digits.
    const char* name;
    // Holding a callable rather than finished bytes delays the builder call until the test body,
    // so the builder doesn't run while the static table is being set up.
    std::function<std::vector<BYTE>()> build;
    // The complete expected block. The vectors are compared whole, so a block of the wrong length
    // fails as surely as one with a wrong byte.
    std::vector<BYTE> bytes;
};

// The command block builders return arrays of different sizes (6, 10 or 12 bytes here), which are
// different types. Copying them into a vector gives the rows one common type to return.
template <std::size_t N>
std::vector<BYTE> V(const std::array<std::uint8_t, N>& a) {
    return {a.begin(), a.end()};
}

// Multi-byte fields are big-endian. In the Inquiry row, length 64 becomes 00 40 in bytes 3 and 4;
// in the operation code row, service action 2 becomes 00 02 and length 0x0102 becomes 00 00 01 02.
// Sanitize keeps its action in the low bits of byte 1 and sets 0x80 so that the command returns at
// once: block erase is 0x80 | 2 = 0x82. Its parameter length sits in bytes 7 and 8, and is 8 for
// overwrite, the size of the parameter list in the last row: pass count 1, pattern length 00 04,
// then the four pattern bytes.
const CdbCase kCdbs[] = {
    {.name = "InquiryVpdB1",
     .build = [] { return V(ScsiInquiryVpdCdb(0xB1, 64)); },
     .bytes = {0x12, 0x01, 0xB1, 0x00, 0x40, 0x00}},
    {.name = "ReportOperationCodeSanitizeBlockErase",
     .build = [] { return V(ScsiReportOperationCodeCdb(0x48, 0x02, 0x0102)); },
     .bytes = {0xA3, 0x0C, 0x02, 0x48, 0x00, 0x02, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00}},
    {.name = "RequestSense",
     .build = [] { return V(ScsiRequestSenseCdb(32)); },
     .bytes = {0x03, 0x00, 0x00, 0x00, 0x20, 0x00}},
    {.name = "SanitizeCryptoEraseImmediate",
     .build = [] { return V(ScsiSanitizeCdb(ScsiSanitizeAction::CryptoErase, 0)); },
     .bytes = {0x48, 0x83, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {.name = "SanitizeBlockEraseImmediate",
     .build = [] { return V(ScsiSanitizeCdb(ScsiSanitizeAction::BlockErase, 0)); },
     .bytes = {0x48, 0x82, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {.name = "SanitizeOverwriteWithItsParameterLength",
     .build = [] { return V(ScsiSanitizeCdb(ScsiSanitizeAction::Overwrite, 8)); },
     .bytes = {0x48, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00}},
    {.name = "OverwriteParametersOnePassFourBytePattern",
     .build = [] { return ScsiOverwriteParameters(0xA1B2C3D4); },
     .bytes = {0x01, 0x00, 0x00, 0x04, 0xA1, 0xB2, 0xC3, 0xD4}},
};

class CdbTest : public ::testing::TestWithParam<CdbCase> {};

TEST_P(CdbTest, Bytes) {
    EXPECT_EQ(GetParam().build(), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Builders, CdbTest, ::testing::ValuesIn(kCdbs), zeltest::CaseName());

// Sends one overwrite sanitize through the drive and reads back what the simulated disk recorded,
// then sends the same command again to get an error answer with sense data.
TEST_F(DriveTest, ScsiCommandsCarrySenseRoomAndTheirDirection) {
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsda").Inquiry(testdata::ScsiDisk());
    disk.ScsiSanitize({});
    // Clears what was recorded so far, before the command under test is sent.
    disk.ResetRecords();
    const auto cdb = ScsiSanitizeCdb(ScsiSanitizeAction::Overwrite, 8);
    // Pattern 0 still gives a list of 8 bytes (01 00 00 04 and four zeros). That size has to agree
    // with the 8 in the command block and the 8 passed as the transfer length.
    std::vector<BYTE> parameters = ScsiOverwriteParameters(0);
    const ScsiResult r = First().ScsiCommand(cdb.data(), cdb.size(), sys::SCSI_IOCTL_DATA_OUT,
                                             parameters.data(), 8, 30);
    EXPECT_TRUE(r.Good());
    const auto records = disk.PassThroughs();
    // Has to stop the test, because back() on an empty vector is undefined.
    ASSERT_FALSE(records.empty());
    // The last record is the sanitize itself; taking it from the end keeps the check independent
    // of pass-throughs sent before it.
    const sim::PassThroughRecord& p = records.back();
    EXPECT_EQ(p.cdbLength, 10);
    EXPECT_EQ(p.dataIn, sys::SCSI_IOCTL_DATA_OUT);
    EXPECT_EQ(p.dataTransferLength, 8u);
    EXPECT_EQ(p.timeOutValue, 30u);
    EXPECT_EQ(p.senseInfoLength, sys::SCSI_SENSE_BUFFER_LENGTH);
    // The sense offset counts from the start of the request, so it must be the position of
    // SenseBuffer in the combined structure, not in the pass-through part alone.
    EXPECT_EQ(p.senseInfoOffset, offsetof(sys::SCSI_PASS_THROUGH_DIRECT_WITH_SENSE, SenseBuffer));
    // The direct form refers to the data by pointer, so the 8 parameter bytes don't add to the
    // size of the request.
    EXPECT_EQ(p.inSize, sizeof(sys::SCSI_PASS_THROUGH_DIRECT_WITH_SENSE));

    // A second sanitize while the first runs: CHECK CONDITION with the sense data returned.
    const ScsiResult busy = First().ScsiCommand(cdb.data(), cdb.size(), sys::SCSI_IOCTL_DATA_OUT,
                                                parameters.data(), 8, 30);
    // A command the device rejects still counts as sent; status and sense data tell the rest.
    // Without this the checks below would read an answer that never came.
    ASSERT_TRUE(busy.sent);
    EXPECT_EQ(busy.status, 0x02);
    EXPECT_TRUE(SenseOf(busy).SanitizeInProgress());
}

// --- sense data and vital product data ----------------------------------------------------------

TEST(ScsiSenseTest, FixedAndDescriptorFormatsWithProgress) {
    // Fixed: NOT READY, 04h/1Bh, sense-key specific progress 0x4000 (a quarter).
    const std::vector<BYTE> fixed = {0x70, 0, 0x02, 0,    0,    0, 0,    10,   0,
                                     0,    0, 0,    0x04, 0x1B, 0, 0x80, 0x40, 0x00};
    // Byte 15 has its top bit set, which makes bytes 16 and 17 a valid progress value: 0x4000 /
    // 65536 = 0.25.
    ScsiSense s = DecodeScsiSense(fixed);
    EXPECT_TRUE(s.valid && s.SanitizeInProgress());
    EXPECT_DOUBLE_EQ(s.fraction, 0.25);

    // The progress bytes stay in place and just the valid bit goes, so -1 (no progress known) must
    // come from that bit and not from missing data.
    std::vector<BYTE> noSksv = fixed;
    noSksv[15] = 0x00;  // the progress field is not valid
    EXPECT_EQ(DecodeScsiSense(noSksv).fraction, -1);

    // Descriptor: MEDIUM ERROR 31h/03h, then a progress indication descriptor (0Ah).
    const std::vector<BYTE> descriptor = {0x72, 0x03, 0x31, 0x03, 0,    0,    0,    8,
                                          0x0A, 0x06, 0x03, 0x31, 0x03, 0x00, 0xC0, 0x00};
    // Here key and codes sit in bytes 1 to 3 and descriptors start at byte 8. The one present has
    // type 0x0A and length 6, with its progress in its last two bytes: 0xC000 / 65536 = 0.75.
    s = DecodeScsiSense(descriptor);
    EXPECT_TRUE(s.SanitizeFailed());
    EXPECT_DOUBLE_EQ(s.fraction, 0.75);

    // A descriptor length running past the data is not followed.
    std::vector<BYTE> cut = descriptor;
    // A length of 64 would put the end of the descriptor at 8 + 2 + 64 = 74, while the buffer
    // holds 16 bytes.
    cut[9] = 0x40;
    EXPECT_EQ(DecodeScsiSense(cut).fraction, -1);

    EXPECT_FALSE(DecodeScsiSense(std::vector<BYTE>{0x70, 0, 2}).valid);  // too short
}

TEST(ScsiVpdTest, RotationUnmapAndThePageList) {
    // The rotation rate is the big-endian word in bytes 4 and 5, where 1 means a medium that does
    // not rotate. The header announces 0x3C bytes but only two follow, so the decoder must be
    // content with the part it needs.
    const std::vector<BYTE> b1 = {0x00, 0xB1, 0x00, 0x3C, 0x00, 0x01};
    EXPECT_EQ(DecodeScsiRotationRate(b1), 1);
    // 0x1C20 is 7200, taken as revolutions per minute.
    const std::vector<BYTE> b1Rpm = {0x00, 0xB1, 0x00, 0x3C, 0x1C, 0x20};
    EXPECT_EQ(DecodeScsiRotationRate(b1Rpm), 7200);
    // Same rate bytes under another page code: the decoder checks byte 1 and answers 0 for a page
    // that isn't B1h.
    const std::vector<BYTE> wrongPage = {0x00, 0xB2, 0x00, 0x3C, 0x00, 0x01};
    EXPECT_EQ(DecodeScsiRotationRate(wrongPage), 0);

    // Byte 5 holds one bit per way of unmapping. Bit 7 or bit 6 is enough by itself, while bit 5
    // alone does not count.
    EXPECT_TRUE(DecodeScsiUnmap(std::vector<BYTE>{0x00, 0xB2, 0x00, 0x04, 0x00, 0x80}));
    EXPECT_TRUE(DecodeScsiUnmap(std::vector<BYTE>{0x00, 0xB2, 0x00, 0x04, 0x00, 0x40}));
    EXPECT_FALSE(DecodeScsiUnmap(std::vector<BYTE>{0x00, 0xB2, 0x00, 0x04, 0x00, 0x20}));

    // The list's length field bounds it: B2h lies beyond it.
    const std::vector<BYTE> pages = {0x00, 0x00, 0x00, 0x02, 0x00, 0xB1, 0xB2};
    EXPECT_TRUE(ScsiVpdListed(pages, 0xB1));
    EXPECT_FALSE(ScsiVpdListed(pages, 0xB2));

    // The support value is in the low bits of byte 1: 3 and 5 both mean that the command is
    // supported, 1 means that it is not.
    EXPECT_TRUE(DecodeScsiOperationSupported(std::vector<BYTE>{0x00, 0x03}));
    EXPECT_TRUE(DecodeScsiOperationSupported(std::vector<BYTE>{0x00, 0x05}));
    EXPECT_FALSE(DecodeScsiOperationSupported(std::vector<BYTE>{0x00, 0x01}));
}

// --- NVMe admin commands
// --------------------------------------------------------------------------

struct NvmeCase {
    const char* name;
    std::function<sys::NVME_COMMAND()> build;
    // Only these four words differ between rows; the test body requires command words 12 to 15 to
    // be zero for each of them.
    sys::DWORD cdw0, nsid, cdw10, cdw11;
};

// Log page lengths go out as a dword count less one: 512 / 4 - 1 = 0x7F in the upper half, above
// page 0x81. Sanitize overwrite is action 3 with one pass in bits 4 and up, 0x10 | 3 = 0x13.
// Format puts the erase setting at bit 9, so 2, format 3, inline metadata, protection 1 and
// protection first give 0x400 + 3 + 0x10 + 0x20 + 0x100 = 0x533. Format index 0x12 is split: its
// low four bits stay at the bottom and the rest moves to bit 12, giving 0x1000 + 0x200 + 2 =
// 0x1202.
const NvmeCase kNvmeCommands[] = {
    {.name = "IdentifyController",
     .build = [] { return NvmeIdentify(1, 0); },
     .cdw0 = 0x06,
     .nsid = 0,
     .cdw10 = 0x01,
     .cdw11 = 0},
    {.name = "IdentifyOwnNamespace",
     .build = [] { return NvmeIdentify(0, kNvmeOwnNamespace); },
     .cdw0 = 0x06,
     .nsid = 0,
     .cdw10 = 0x00,
     .cdw11 = 0},
    {.name = "SanitizeStatusLog512Bytes",
     .build = [] { return NvmeGetLogPage(0x81, 512); },
     .cdw0 = 0x02,
     .nsid = 0xFFFFFFFFu,
     .cdw10 = 0x007F0081,
     .cdw11 = 0},
    {.name = "SanitizeBlockErase",
     .build = [] { return NvmeSanitize(NvmeSanitizeAction::BlockErase); },
     .cdw0 = 0x84,
     .nsid = 0,
     .cdw10 = 0x02,
     .cdw11 = 0},
    {.name = "SanitizeCryptoErase",
     .build = [] { return NvmeSanitize(NvmeSanitizeAction::CryptoErase); },
     .cdw0 = 0x84,
     .nsid = 0,
     .cdw10 = 0x04,
     .cdw11 = 0},
    {.name = "SanitizeOverwriteOnePassWithPattern",
     .build = [] { return NvmeSanitize(NvmeSanitizeAction::Overwrite, 0xDEADBEEF); },
     .cdw0 = 0x84,
     .nsid = 0,
     .cdw10 = 0x13,
     .cdw11 = 0xDEADBEEF},
    {.name = "FormatUserDataErase",
     .build = [] { return NvmeFormat(1, 0, false, 0, false); },
     .cdw0 = 0x80,
     .nsid = 0,
     .cdw10 = 0x0200,
     .cdw11 = 0},
    {.name = "FormatCryptoEraseKeepingFormat3WithMetadataAndProtection",
     .build = [] { return NvmeFormat(2, 3, true, 1, true); },
     .cdw0 = 0x80,
     .nsid = 0,
     .cdw10 = 0x0533,
     .cdw11 = 0},
    {.name = "FormatOfAnExtendedLbaFormatIndex",
     .build = [] { return NvmeFormat(1, 0x12, false, 0, false); },
     .cdw0 = 0x80,
     .nsid = 0,
     .cdw10 = 0x1202,
     .cdw11 = 0},
};

// DriveTest already brings the gtest Test base, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class NvmeCommandTest : public DriveTest, public ::testing::WithParamInterface<NvmeCase> {};

// Checks each command twice over: the words the builder set, and the request header and layout
// that NvmeAdminCommand wraps around them.
TEST_P(NvmeCommandTest, GoesOnTheWireInAProtocolRequest) {
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simnvme0n1").Nvme({});
    const sys::NVME_COMMAND c = GetParam().build();
    std::vector<BYTE> data(4096);
    // Each row asks for 4096 bytes from the device, even commands that return no data, so that the
    // header checks below hold for the whole table. The result is not looked at; only the recorded
    // request matters.
    First().NvmeAdminCommand(c, NvmeData::FromDevice, data.data(), 4096, 10);
    const auto records = disk.NvmeCommands();
    // Exactly one admin command may be recorded, so the drive must not send others of its own on
    // the way here.
    ASSERT_EQ(records.size(), 1u);
    const sim::NvmeCommandRecord& r = records[0];
    EXPECT_EQ(r.command.CDW0, GetParam().cdw0);
    EXPECT_EQ(r.command.NSID, GetParam().nsid);
    EXPECT_EQ(r.command.CDW10, GetParam().cdw10);
    EXPECT_EQ(r.command.CDW11, GetParam().cdw11);
    // Joined with OR, so a single bit set in one of the four words makes the check fail.
    EXPECT_EQ(r.command.CDW12 | r.command.CDW13 | r.command.CDW14 | r.command.CDW15, 0u);

    const sys::STORAGE_PROTOCOL_COMMAND& h = r.header;
    EXPECT_EQ(h.Version, 1u);
    // The structure size, which counts the one-element command array at its end and the padding
    // after it. The command itself starts earlier, at offset 80, which is why 80 and not 84
    // appears in the offsets below.
    EXPECT_EQ(h.Length, 84u);
    EXPECT_EQ(h.ProtocolType, sys::ProtocolTypeNvme);
    EXPECT_EQ(h.Flags, sys::STORAGE_PROTOCOL_COMMAND_FLAG_ADAPTER_REQUEST);
    EXPECT_EQ(h.CommandLength, 64u);
    EXPECT_EQ(h.CommandSpecific, sys::STORAGE_PROTOCOL_SPECIFIC_NVME_ADMIN_COMMAND);
    EXPECT_EQ(h.TimeOutValue, 10u);
    EXPECT_EQ(h.DataFromDeviceTransferLength, 4096u);
    EXPECT_EQ(h.DataFromDeviceBufferOffset, 80u + 64u);  // right after the command
    // Header, command and data travel in one buffer of 4240 bytes.
    EXPECT_EQ(r.inSize, 80u + 64u + 4096u);
}

INSTANTIATE_TEST_SUITE_P(Builders, NvmeCommandTest, ::testing::ValuesIn(kNvmeCommands),
                         zeltest::CaseName());

TEST_F(DriveTest, AnNvmeCommandTheControllerRefusesCarriesItsStatus) {
    // 0x84 is the sanitize opcode, the same value the command table expects in the first command
    // word.
    m_machine.AddDisk(u"/dev/simnvme0n1").Nvme({}).NvmeCommandFails(0x84, kNvmeInvalidField);
    const NvmeResult r = First().NvmeAdminCommand(NvmeSanitize(NvmeSanitizeAction::BlockErase),
                                                  NvmeData::None, nullptr, 0, 10);
    // The request got through and the controller refused it, so sent is true while Ok() is false.
    // The general protocol status and the controller's own status are reported separately.
    EXPECT_TRUE(r.sent);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.returnStatus, sys::STORAGE_PROTOCOL_STATUS_ERROR);
    EXPECT_EQ(r.status, kNvmeInvalidField);

    // A disk that is no NVMe disk takes no protocol request at all.
    m_machine.AddDisk(u"/dev/simsdb");
    const NvmeResult none =
        Fresh(1)->NvmeAdminCommand(NvmeIdentify(1, 0), NvmeData::None, nullptr, 0, 10);
    // Here the request itself failed, so the reason is found in systemError and there is no
    // controller status to read.
    EXPECT_FALSE(none.sent);
    EXPECT_EQ(none.systemError, sys::ERROR_INVALID_FUNCTION);
}

// --- NVMe answers -------------------------------------------------------------------------------

void PutLe(std::vector<BYTE>& d, std::size_t at, std::uint64_t v, unsigned bytes) {
    // Little-endian, lowest byte first: 0x0103 in two bytes is stored as 03 01. The caller must
    // keep at + bytes within the vector.
    for (unsigned i = 0; i < bytes; ++i)
        d[at + i] = static_cast<BYTE>(v >> (8 * i));
}

TEST(NvmeDecodeTest, ControllerFields) {
    std::vector<BYTE> d(4096, 0);
    const std::string model = "ZEL NVME 1TB";
    // The model field is 40 bytes wide and padded with spaces, which the decoder has to trim for
    // the comparison with the short name to hold.
    std::fill(d.begin() + 24, d.begin() + 64, ' ');
    std::copy(model.begin(), model.end(), d.begin() + 24);
    PutLe(d, 256, 0x0002, 2);      // OACS: Format NVM
    // Bit 0 is crypto erase and bit 2 overwrite. Bit 1, block erase, stays clear and must decode
    // as false.
    PutLe(d, 328, 0x00000005, 4);  // SANICAP: crypto, overwrite
    PutLe(d, 516, 4, 4);           // NN
    PutLe(d, 520, 0x0004, 2);      // ONCS: dataset management
    // Bits 1 and 2 are set and bit 0 is clear, so the flag for a plain format reaching all
    // namespaces must come out false.
    d[524] = 0x06;                 // FNA: erase covers all namespaces, crypto erase supported
    const NvmeController c = DecodeNvmeController(d);
    ASSERT_TRUE(c.valid);
    EXPECT_EQ(c.model, model);
    EXPECT_TRUE(c.formatSupported && c.sanitizeCrypto && c.sanitizeOverwrite);
    EXPECT_FALSE(c.sanitizeBlock);
    EXPECT_TRUE(c.eraseAllNamespaces && c.cryptoEraseSupported && c.datasetManagement);
    EXPECT_FALSE(c.formatAllNamespaces);
    EXPECT_EQ(c.namespaces, 4u);

    // Full length but nothing but zeros: such an answer is not taken for Identify data.
    EXPECT_FALSE(DecodeNvmeController(std::vector<BYTE>(4096, 0)).valid);
    // Filled with ones, so that its length and not empty content is what makes it invalid.
    EXPECT_FALSE(DecodeNvmeController(std::vector<BYTE>(100, 1)).valid);  // short
}

TEST(NvmeDecodeTest, NamespaceFormatInUse) {
    std::vector<BYTE> d(4096, 0);
    PutLe(d, 0, 2000000, 8);  // NSZE
    // The low four bits give the format index, bit 4 says that metadata is inline with the data.
    d[26] = 0x12;             // FLBAS: format 2, metadata inline
    // The low three bits are the protection type (1) and bit 3 puts the protection information
    // first.
    d[29] = 0x09;             // DPS: type 1, first bytes
    d[33] = 0x01;             // DLFEAT: reads zeros
    // Format entries start at byte 128 with 4 bytes each, and byte 2 of an entry is the block size
    // as a power of two: byte 138 holds 12, and 2^12 = 4096.
    d[128 + 4 * 2 + 2] = 12;  // LBAF 2: 4096-byte blocks
    const NvmeNamespace n = DecodeNvmeNamespace(d);
    EXPECT_TRUE(n.valid);
    EXPECT_EQ(n.blocks, 2000000u);
    EXPECT_EQ(n.lbaFormat, 2);
    EXPECT_TRUE(n.metadataInline && n.protectionFirst && n.deallocatedReadsZero);
    EXPECT_EQ(n.protection, 1);
    EXPECT_EQ(n.blockSize, 4096u);

    // The list holds 32-bit namespace numbers and a zero ends it. Numbers 1 and 7 count as two, so
    // gaps in the numbering don't matter.
    std::vector<BYTE> list(4096, 0);
    PutLe(list, 0, 1, 4);
    PutLe(list, 4, 7, 4);
    EXPECT_EQ(CountNvmeActiveNamespaces(list), 2u);
}

TEST(NvmeDecodeTest, SanitizeStatusLog) {
    std::vector<BYTE> d(512, 0);
    // Progress is a fraction of 65536: 0x8000 gives 0.5.
    PutLe(d, 0, 0x8000, 2);      // SPROG: half
    PutLe(d, 2, 0x0002, 2);      // SSTAT: in progress
    PutLe(d, 4, 0x04, 4);        // SCDW10: crypto erase
    // All ones means that the device gives no estimate, which is decoded as 0 seconds and not as a
    // huge time.
    PutLe(d, 8, 0xFFFFFFFF, 4);  // no overwrite estimate
    PutLe(d, 16, 30, 4);         // crypto erase: 30 s
    NvmeSanitizeLog l = DecodeNvmeSanitizeLog(d);
    EXPECT_EQ(l.state, NvmeSanitizeLog::State::InProgress);
    EXPECT_DOUBLE_EQ(l.fraction, 0.5);
    EXPECT_EQ(l.lastCdw10, 4u);
    EXPECT_EQ(l.overwriteSeconds, 0u);
    EXPECT_EQ(l.cryptoEraseSeconds, 30u);

    // The state is in the low three bits, here 3, and the bit set in the upper byte must not
    // disturb it. The progress word still holds 0x8000, so the -1 below shows that progress is
    // reported only while a sanitize runs.
    PutLe(d, 2, 0x0103, 2);  // failed
    l = DecodeNvmeSanitizeLog(d);
    EXPECT_EQ(l.state, NvmeSanitizeLog::State::Failed);
    EXPECT_EQ(l.fraction, -1);
}
