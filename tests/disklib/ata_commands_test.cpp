// ATA commands: the task files each builder puts on the wire (as the simulated disk received
// them through Drive::AtaCommand), and the decoding of IDENTIFY DEVICE, DEVICE CONFIGURATION
// IDENTIFY and SANITIZE STATUS answers.
#include <array>
#include <functional>

#include "case_name.h"
#include "disklib/ata_commands.h"
#include "drive_fixture.h"
#include "test_data.h"

using namespace zel_disklib;
using sys::BYTE;

using zeltest::PrintTo;

// --- task files ---------------------------------------------------------------------------

struct TaskFileCase {
    const char* name;
    // Builders without parameters are named directly. The others are wrapped in a lambda that
    // fixes their arguments; AtaSanitize needs one even for its defaults, which a function pointer
    // does not carry.
    std::function<AtaCommand()> build;
    // The values add up from bits: 0x01 device ready required, 0x02 data in, 0x04 data out, 0x08
    // 48-bit command. So 0x03 reads a block, 0x05 sends one, and 0x09 is a 48-bit command without
    // data.
    sys::USHORT flags;             // ATA_FLAGS_*
    std::array<BYTE, 8> current;   // features, count, LBA low/mid/high, device, command, 0
    // Same slot order as the current registers. A 48-bit LBA is split in the middle: for
    // 0xA1B2C3D4E5F6 the current slots carry F6, E5, D4 and these carry C3, B2, A1, lowest byte
    // first in both.
    std::array<BYTE, 8> previous;  // the high-order bytes of a 48-bit command
    // In seconds, the unit of the pass-through structure. Rows that leave it out expect the
    // default of 15; the erase row passes its own 7200, since an erase can run for hours.
    sys::DWORD timeout = 15;
};

// Two layouts are easy to get wrong. A 28-bit address has four bits left over after three LBA
// bytes: 0x0ABCDEF1 gives F1, DE, BC, and the 0xA joins 0x40 in the device register as 0x4A. The
// sanitize keys are ASCII read as a number: "Cryp" is 0x43727970, so 70, 79, 72 go into the
// current LBA slots and 43 into the previous one. Overwrite puts its pattern in the low 32 bits
// and "OW" above it, as 57 and 4F.
const TaskFileCase kTaskFiles[] = {
    {.name = "IdentifyDevice",
     .build = AtaIdentifyDevice,
     .flags = 0x03,  // DRDY required, data in
     .current = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC, 0x00},
     .previous = {}},
    {.name = "ReadNativeMaxAddressExt",
     .build = AtaReadNativeMaxAddressExt,
     .flags = 0x09,  // DRDY, 48-bit
     .current = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x27, 0x00},
     .previous = {}},
    {.name = "ReadNativeMaxAddress28",
     .build = AtaReadNativeMaxAddress,
     .flags = 0x01,
     .current = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0xF8, 0x00},
     .previous = {}},
    {.name = "SetMaxAddressExtVolatile",
     .build = [] { return AtaSetMaxAddressExt(0xA1B2C3D4E5F6ull, false); },
     .flags = 0x09,
     .current = {0x00, 0x00, 0xF6, 0xE5, 0xD4, 0x40, 0x37, 0x00},
     .previous = {0x00, 0x00, 0xC3, 0xB2, 0xA1, 0x00, 0x00, 0x00}},
    {.name = "SetMaxAddressExtKept",
     .build = [] { return AtaSetMaxAddressExt(0x1000, true); },
     .flags = 0x09,
     .current = {0x00, 0x01, 0x00, 0x10, 0x00, 0x40, 0x37, 0x00},  // count bit 0: kept
     .previous = {}},
    {.name = "SetMaxAddress28CarriesBits27To24InTheDevice",
     .build = [] { return AtaSetMaxAddress(0x0ABCDEF1, false); },
     .flags = 0x01,
     .current = {0x00, 0x00, 0xF1, 0xDE, 0xBC, 0x4A, 0xF9, 0x00},
     .previous = {}},
    {.name = "GetNativeMaxAddressExt",
     .build = AtaGetNativeMaxAddressExt,
     .flags = 0x09,
     .current = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x78, 0x00},
     .previous = {}},
    {.name = "DeviceConfigurationIdentify",
     .build = AtaDeviceConfigurationIdentify,
     .flags = 0x03,
     .current = {0xC2, 0x01, 0x00, 0x00, 0x00, 0x00, 0xB1, 0x00},
     .previous = {}},
    {.name = "SanitizeStatus",
     .build = [] { return AtaSanitize(AtaSanitizeOperation::Status); },
     .flags = 0x09,
     .current = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0xB4, 0x00},
     .previous = {}},
    {.name = "SanitizeStatusClearingTheFailure",
     .build = [] { return AtaSanitize(AtaSanitizeOperation::Status, 0, true); },
     .flags = 0x09,
     .current = {0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0xB4, 0x00},
     .previous = {}},
    {.name = "CryptoScrambleKeyCryp",
     .build = [] { return AtaSanitize(AtaSanitizeOperation::CryptoScramble); },
     .flags = 0x09,
     .current = {0x11, 0x00, 0x70, 0x79, 0x72, 0x40, 0xB4, 0x00},
     .previous = {0x00, 0x00, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {.name = "BlockEraseKeyBkEr",
     .build = [] { return AtaSanitize(AtaSanitizeOperation::BlockErase); },
     .flags = 0x09,
     .current = {0x12, 0x00, 0x72, 0x45, 0x6B, 0x40, 0xB4, 0x00},
     .previous = {0x00, 0x00, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {.name = "OverwriteKeyOWAndPatternOnePass",
     .build = [] { return AtaSanitize(AtaSanitizeOperation::Overwrite, 0x11223344); },
     .flags = 0x09,
     .current = {0x14, 0x01, 0x44, 0x33, 0x22, 0x40, 0xB4, 0x00},
     .previous = {0x00, 0x00, 0x11, 0x57, 0x4F, 0x00, 0x00, 0x00}},
    {.name = "SanitizeFreezeLockKeyFrLk",
     .build = [] { return AtaSanitize(AtaSanitizeOperation::FreezeLock); },
     .flags = 0x09,
     .current = {0x20, 0x00, 0x6B, 0x4C, 0x72, 0x40, 0xB4, 0x00},
     .previous = {0x00, 0x00, 0x46, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {.name = "SecuritySetPassword",
     .build = [] { return AtaSecurity(AtaSecurityOperation::SetPassword); },
     .flags = 0x05,  // DRDY, data out
     .current = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xF1, 0x00},
     .previous = {}},
    {.name = "SecurityErasePrepare",
     .build = [] { return AtaSecurity(AtaSecurityOperation::ErasePrepare); },
     .flags = 0x01,
     .current = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF3, 0x00},
     .previous = {}},
    {.name = "SecurityEraseUnitWaitsItsTimeout",
     .build = [] { return AtaSecurity(AtaSecurityOperation::EraseUnit, 7200); },
     .flags = 0x05,
     .current = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xF4, 0x00},
     .previous = {},
     .timeout = 7200},
    {.name = "SecurityDisablePassword",
     .build = [] { return AtaSecurity(AtaSecurityOperation::DisablePassword); },
     .flags = 0x05,
     .current = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xF6, 0x00},
     .previous = {}},
};

class AtaTaskFileTest : public DriveTest, public ::testing::WithParamInterface<TaskFileCase> {};

TEST_P(AtaTaskFileTest, GoesOnTheWireAsMapped) {
    // The disk gets IDENTIFY data so that it takes ATA commands; a disk set up with SCSI inquiry
    // data alone refuses them, as a later test shows.
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsda").Identify(testdata::TestDisk1000());
    std::array<BYTE, 512> block{};
    const AtaCommand command = GetParam().build();
    // The result is dropped on purpose. The test is about what reached the disk, whether or not
    // the simulated disk carried the command out.
    First().AtaCommand(command, block.data(), block.size());

    const auto records = disk.AtaPassThroughs();
    // Exactly one record: neither opening the drive nor a retry may add a pass-through of its own.
    // The check is fatal because the first record is used next.
    ASSERT_EQ(records.size(), 1u);
    const sim::AtaPassThroughRecord& r = records[0];
    EXPECT_EQ(r.length, sizeof(sys::ATA_PASS_THROUGH_DIRECT));
    EXPECT_EQ(r.flags, GetParam().flags);
    EXPECT_EQ(r.current, GetParam().current);
    EXPECT_EQ(r.previous, GetParam().previous);
    EXPECT_EQ(r.timeOutValue, GetParam().timeout);
    // The same 512-byte block is offered to every command, so the builder's protocol has to
    // decide. A command without data must announce a length of 0 even though a buffer was passed.
    EXPECT_EQ(r.dataTransferLength, command.protocol == AtaProtocol::NonData ? 0u : 512u);
}

INSTANTIATE_TEST_SUITE_P(Builders, AtaTaskFileTest, ::testing::ValuesIn(kTaskFiles),
                         zeltest::CaseName());

TEST(AtaSecurityBlockTest, ControlWordAndPasswordBytes) {
    std::array<std::uint8_t, 512> block;
    // The filler makes leftovers visible. The function has to clear the whole block itself, as
    // stale bytes after a short password would become part of it.
    block.fill(0xEE);
    AtaSecurityBlock(block, "pass", false, true);
    // The two flags share the first byte: bit 0 selects the master password and bit 1 the enhanced
    // erase. False and true give 0x02 here, true and false give 0x01 below.
    EXPECT_EQ(block[0], 0x02);  // user password, enhanced erase
    EXPECT_EQ(block[1], 0x00);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[2]), 4), "pass");
    // The password starts at byte 2, so its four characters end at byte 5 and the zero padding
    // begins at 6.
    for (std::size_t i = 6; i < block.size(); ++i)
        ASSERT_EQ(block[i], 0) << i;

    // Forty characters are more than the field holds. It spans bytes 2 to 33, so byte 33 is the
    // last one copied and byte 34 must already be zero again.
    AtaSecurityBlock(block, std::string(40, 'x'), true, false);
    EXPECT_EQ(block[0], 0x01);  // master password
    EXPECT_EQ(block[33], 'x');  // 32 bytes of it, the rest cut
    EXPECT_EQ(block[34], 0);
}

TEST_F(DriveTest, ResultRegistersOfA48BitCommandSpanBothTaskFiles) {
    m_machine.AddDisk(u"/dev/simsda")
        .Sectors(0xA1B2C3D4E5F7ull)
        .Identify(testdata::TestDisk1000())
        .HostProtectedArea(1000);
    const AtaResult r = First().AtaCommand(AtaReadNativeMaxAddressExt(), nullptr, 0);
    ASSERT_TRUE(r.Ok());
    // The highest address is the sector count less one, and the host protected area set above does
    // not lower it. A decoder that read the current registers alone would return just 0xD4E5F6.
    EXPECT_EQ(r.lba, 0xA1B2C3D4E5F6ull);  // the native max LBA, all 48 bits
}

// A command refused by the system differs from one the device failed: sent stays false and the
// reason is in systemError. Ok() has to look at sent too, since no device status came back to
// judge by.
TEST_F(DriveTest, AnAtaCommandToADiskWithoutPassThroughIsNotSent) {
    m_machine.AddDisk(u"/dev/simsda").Inquiry(testdata::ScsiDisk());
    const AtaResult r = First().AtaCommand(AtaIdentifyDevice(), nullptr, 0);
    EXPECT_FALSE(r.sent);
    EXPECT_EQ(r.systemError, sys::ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(r.Ok());
}

// --- IDENTIFY DEVICE -----------------------------------------------------------------------

struct IdentifyCase {
    const char* name;
    // Pairs of word number and value, written over the base data, so a row lists just the words
    // its check depends on.
    std::vector<std::pair<unsigned, sys::WORD>> words;
    std::function<void(const AtaIdentity&)> check;
};

// Several rows set a bit without the one that gives it meaning. Security word 128 = 0x000E has the
// enabled, locked and frozen bits but not bit 0, supported, so frozen must read false. Word 119
// counts when bit 14 is set and bit 15 clear: 0x4100 passes, while 0x0100 carries the same feature
// bit without that mark and is ignored.
const IdentifyCase kIdentifyCases[] = {
    {.name = "SolidState",
     .words = {{217, 0x0001}},
     .check = [](const AtaIdentity& id) { EXPECT_EQ(id.rotationRate, 1); }},
    {.name = "SpinningAt7200",
     .words = {{217, 7200}},
     .check = [](const AtaIdentity& id) { EXPECT_EQ(id.rotationRate, 7200); }},
    {.name = "Trim",
     .words = {{169, 0x0001}},
     .check = [](const AtaIdentity& id) { EXPECT_TRUE(id.trim); }},
    {.name = "SecurityFrozenWithEnhancedErase",
     .words = {{82, 0x0002}, {128, 0x0029}, {89, 0x0005}, {90, 0x8012}},
     .check =
         [](const AtaIdentity& id) {
             const AtaSecurityState& s = id.security;
             // Word 128 is 0x0029: bit 0 supported, bit 3 frozen, bit 5 enhanced erase. Bits 1 and
             // 2, enabled and locked, are clear.
             EXPECT_TRUE(s.supported && s.frozen && s.enhancedEraseSupported);
             EXPECT_FALSE(s.enabled || s.locked);
             EXPECT_EQ(s.eraseMinutes, 10u);          // 5 two-minute units
             // Word 90 is 0x8012. Bit 15 marks the extended form, in which the low 15 bits hold
             // the time: 0x12 is 18, times 2 minutes is 36. Taken as a plain number it would be
             // far too large.
             EXPECT_EQ(s.enhancedEraseMinutes, 36u);  // extended form: 0x12 units
             EXPECT_FALSE(s.eraseMinutesAtLeast);
         }},
    {.name = "EraseTimeBeyondTheFieldIsALowerBound",
     .words = {{128, 0x0001}, {89, 0x00FF}, {90, 0xFFFF}},
     .check =
         [](const AtaIdentity& id) {
             // The highest code means "more than the field can say", so the value is that of the
             // code below it: 255 is read as 254 * 2 = 508 minutes, with the flag marking it as a
             // minimum.
             EXPECT_EQ(id.security.eraseMinutes, 508u);
             EXPECT_TRUE(id.security.eraseMinutesAtLeast);
             // The same rule in the extended form: the field of 0xFFFF is 0x7FFF, or 32767, and
             // 32766 * 2 is 65532.
             EXPECT_EQ(id.security.enhancedEraseMinutes, 65532u);
             EXPECT_TRUE(id.security.enhancedEraseMinutesAtLeast);
         }},
    {.name = "LockedWithAPassword",
     .words = {{128, 0x0007}},
     .check =
         [](const AtaIdentity& id) { EXPECT_TRUE(id.security.enabled && id.security.locked); }},
    {.name = "SecurityWordIgnoredWithoutTheFeature",
     .words = {{128, 0x000E}},
     .check = [](const AtaIdentity& id) { EXPECT_FALSE(id.security.frozen); }},
    {.name = "SanitizeActions",
     .words = {{59, 0xB000}},
     .check =
         [](const AtaIdentity& id) {
             // 0xB000 has bits 15, 13 and 12: block erase, crypto scramble and the feature itself.
             // Bit 14, overwrite, is clear.
             EXPECT_TRUE(id.sanitizeSupported && id.sanitizeCrypto && id.sanitizeBlock);
             EXPECT_FALSE(id.sanitizeOverwrite);
         }},
    {.name = "SanitizeActionBitsNeedTheFeatureBit",
     .words = {{59, 0xE000}},
     .check =
         [](const AtaIdentity& id) {
             // 0xE000 sets the three action bits but not bit 12. Without the feature bit none of
             // them may be reported, or a caller would offer an operation the disk does not claim
             // to have.
             EXPECT_FALSE(id.sanitizeCrypto || id.sanitizeBlock || id.sanitizeOverwrite);
         }},
    {.name = "HpaAndDco",
     .words = {{82, 0x0400}, {85, 0x0400}, {83, 0x0800}},
     .check =
         [](const AtaIdentity& id) {
             // Supported and enabled come from different words: bit 10 of word 82 says the disk
             // can have a protected area, bit 10 of word 85 that the feature is on. Bit 11 of word
             // 83 stands for device configuration.
             EXPECT_TRUE(id.hpaSupported && id.hpaEnabled && id.dcoSupported);
         }},
    {.name = "AccessibleMaxAddressNeedsAValidWord119",
     .words = {{119, 0x0100}},
     .check = [](const AtaIdentity& id) { EXPECT_FALSE(id.accessibleMaxAddress); }},
    {.name = "AccessibleMaxAddress",
     .words = {{119, 0x4100}},
     .check = [](const AtaIdentity& id) { EXPECT_TRUE(id.accessibleMaxAddress); }},
    {.name = "Sectors48Bit",
     .words = {{83, 0x0400}, {100, 0x5678}, {101, 0x1234}, {102, 0x0001}, {60, 0xFFFF}},
     .check = [](const AtaIdentity& id) { EXPECT_EQ(id.sectors, 0x000112345678ull); }},
    {.name = "Sectors28Bit",
     .words = {{60, 0x5678}, {61, 0x0234}, {100, 0x1111}},
     .check = [](const AtaIdentity& id) { EXPECT_EQ(id.sectors, 0x02345678u); }},
};

class IdentifyDecodeTest : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(IdentifyDecodeTest, Decodes) {
    sim::IdentifyData data;
    // The model name makes the block more than zeros, which would not count as an identity. The
    // words of the row are written after it.
    data.Model("ZEL DECODE");
    for (auto [word, value] : GetParam().words)
        data.Word(word, value);
    // The sector count depends on bit 10 of word 83. With it, words 100 to 102 are joined lowest
    // first, 0x5678, 0x1234 and 0x0001 to 0x000112345678, and word 60 is ignored. Without it,
    // words 60 and 61 give 0x02345678 and word 100 is ignored.
    const AtaIdentity id = DecodeAtaIdentify(data.Bytes());
    ASSERT_TRUE(id.valid);
    GetParam().check(id);
}

INSTANTIATE_TEST_SUITE_P(Words, IdentifyDecodeTest, ::testing::ValuesIn(kIdentifyCases),
                         zeltest::CaseName());

// A zeroed buffer that no data arrived in looks just like this, so it must not pass for a disk
// with no features and no sectors.
TEST(IdentifyDecodeTest, AllZeroDataIsNoIdentity) {
    std::array<std::uint8_t, 512> zero{};
    EXPECT_FALSE(DecodeAtaIdentify(zero).valid);
}

// --- DEVICE CONFIGURATION IDENTIFY ------------------------------------------------------------

std::array<std::uint8_t, 512> DcoBlock(std::uint64_t maxLba) {
    std::array<std::uint8_t, 512> b{};
    b[0] = 0x02;
    // The address is stored lowest byte first in bytes 6 to 13. For 0x123456789ABC byte 6 is BC,
    // byte 11 is 12, and the last two are 0.
    for (unsigned i = 0; i < 8; ++i)
        b[6 + i] = static_cast<std::uint8_t>(maxLba >> (8 * i));
    // The signature has to be in place before the sum is taken, because the sum covers it.
    b[510] = 0xA5;
    std::uint8_t sum = 0;
    for (unsigned i = 0; i < 511; ++i)
        sum = static_cast<std::uint8_t>(sum + b[i]);
    // The last byte is the negated sum of the other 511, so that all 512 add up to 0 modulo 256.
    // For the block in the test below the others sum to 0x11, which makes this byte 0xEF.
    b[511] = static_cast<std::uint8_t>(-sum);
    return b;
}

TEST(DcoDecodeTest, MaxLbaOnlyWithSignatureAndChecksum) {
    std::array<std::uint8_t, 512> good = DcoBlock(0x0000123456789ABCull);
    EXPECT_EQ(DecodeDcoMaxLba(good), 0x0000123456789ABCull);

    std::array<std::uint8_t, 512> badSum = good;
    // Byte 100 lies outside the address and the signature, so the checksum is the one thing that
    // can reject this block.
    badSum[100] ^= 0x01;
    EXPECT_EQ(DecodeDcoMaxLba(badSum), std::nullopt);

    std::array<std::uint8_t, 512> noSignature = good;
    noSignature[510] = 0x00;
    // Taking 0xA5 out of byte 510 and adding it here keeps the sum at 0: 0xEF becomes 0x94. The
    // missing signature alone must then be enough for a refusal.
    noSignature[511] = static_cast<std::uint8_t>(noSignature[511] + 0xA5);  // the sum still 0
    EXPECT_EQ(DecodeDcoMaxLba(noSignature), std::nullopt);
}

// --- SANITIZE STATUS -------------------------------------------------------------------------

TEST(AtaSanitizeStatusTest, FlagsProgressAndFailureReasons) {
    AtaResult running;
    running.sent = true;
    // Bit 0, the error bit, is clear in 0x50, so the command itself went through. What the
    // sanitize operation is doing is told by the count and LBA registers.
    running.status = 0x50;
    running.count = 0x4000;  // in progress
    // The progress is a fraction of 65536, so 0x8000 is 32768 / 65536 = 0.5.
    running.lba = 0x8000;    // half way
    AtaSanitizeStatus s = DecodeAtaSanitizeStatus(running);
    EXPECT_TRUE(s.commandOk && s.inProgress);
    EXPECT_DOUBLE_EQ(s.fraction, 0.5);

    // The copy keeps the old LBA of 0x8000. With the progress bit gone from the count that number
    // has no meaning, so the fraction must become -1 and not stay at 0.5.
    AtaResult done = running;
    done.count = 0xA000;  // completed without error, frozen
    s = DecodeAtaSanitizeStatus(done);
    EXPECT_TRUE(s.lastSucceeded && s.frozen);
    EXPECT_FALSE(s.inProgress);
    EXPECT_EQ(s.fraction, -1);

    AtaResult failed;
    failed.sent = true;
    // 0x51 is the status from above with the error bit set. In that case the low LBA byte holds a
    // reason code in place of the progress.
    failed.status = 0x51;
    failed.error = 0x04;
    failed.lba = 0x01;  // reason: unsuccessful
    s = DecodeAtaSanitizeStatus(failed);
    EXPECT_TRUE(s.failed);
    EXPECT_FALSE(s.commandOk);

    failed.lba = 0x03;  // reason: frozen
    // The rest of the result is unchanged, so the reason code alone moves the answer. A command
    // refused because of the freeze lock does not mean that a sanitize operation failed, and the
    // two flags must stay apart.
    s = DecodeAtaSanitizeStatus(failed);
    EXPECT_TRUE(s.frozen);
    EXPECT_FALSE(s.failed);

    // A default result has sent false, and its zero status shows no error bit. Judging by the
    // status alone would take it for a success.
    EXPECT_FALSE(DecodeAtaSanitizeStatus(AtaResult{}).commandOk);  // never sent
}
