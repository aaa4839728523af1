// ATA command builders and the decoding of IDENTIFY DEVICE, DEVICE CONFIGURATION IDENTIFY
// and SANITIZE answers.
#include "disklib/ata_commands.h"

#include <algorithm>
#include <cstring>

namespace zel_disklib {

namespace {

constexpr std::uint8_t kLbaMode = 0x40;  // device register: LBA addressing

std::uint16_t Word(std::span<const std::uint8_t, 512> data, unsigned index) {
    return static_cast<std::uint16_t>(data[2 * index] | data[2 * index + 1] << 8);
}

bool Bit(std::uint16_t word, unsigned bit) {
    return (word >> bit) & 1u;
}

// Words 89 and 90: two-minute units, in bits 7:0, or in bits 14:0 when bit 15 says the
// extended form is used; the largest value of each form means "longer than that".
void EraseTime(std::uint16_t word, unsigned* minutes, bool* atLeast) {
    const bool extended = Bit(word, 15);
    const unsigned units = extended ? (word & 0x7FFFu) : (word & 0xFFu);
    *atLeast = units == (extended ? 0x7FFFu : 0xFFu);
    *minutes = (*atLeast ? units - 1 : units) * 2;  // FFh: "more than 508 minutes"
}

}  // namespace

AtaCommand AtaIdentifyDevice() {
    AtaCommand c;
    c.command = 0xEC;
    c.count = 1;
    c.protocol = AtaProtocol::PioIn;
    return c;
}

AtaCommand AtaReadNativeMaxAddressExt() {
    AtaCommand c;
    c.command = 0x27;
    c.device = kLbaMode;
    c.extended = true;
    return c;
}

AtaCommand AtaReadNativeMaxAddress() {
    AtaCommand c;
    c.command = 0xF8;
    c.device = kLbaMode;
    return c;
}

AtaCommand AtaSetMaxAddressExt(std::uint64_t maxLba, bool keep) {
    AtaCommand c;
    c.command = 0x37;
    c.count = keep ? 1 : 0;  // bit 0: the value survives a power cycle
    c.lba = maxLba & 0xFFFFFFFFFFFFull;
    c.device = kLbaMode;
    c.extended = true;
    return c;
}

AtaCommand AtaSetMaxAddress(std::uint32_t maxLba, bool keep) {
    AtaCommand c;
    c.command = 0xF9;
    c.count = keep ? 1 : 0;
    c.lba = maxLba & 0x0FFFFFFFu;
    c.device = kLbaMode;
    return c;
}

AtaCommand AtaGetNativeMaxAddressExt() {
    AtaCommand c;
    c.command = 0x78;
    c.features = 0x0000;  // GET NATIVE MAX ADDRESS EXT
    c.device = kLbaMode;
    c.extended = true;
    return c;
}

AtaCommand AtaDeviceConfigurationIdentify() {
    AtaCommand c;
    c.command = 0xB1;
    c.features = 0xC2;
    c.count = 1;
    c.protocol = AtaProtocol::PioIn;
    return c;
}

AtaCommand AtaSanitize(AtaSanitizeOperation operation, std::uint32_t pattern, bool clearFailure) {
    AtaCommand c;
    c.command = 0xB4;
    c.features = static_cast<std::uint16_t>(operation);
    c.device = kLbaMode;
    c.extended = true;
    switch (operation) {
        case AtaSanitizeOperation::Status:
            c.count = clearFailure ? 0x0001 : 0x0000;  // bit 0: CLEAR SANITIZE OPERATION FAILED
            break;
        case AtaSanitizeOperation::CryptoScramble:
            c.lba = 0x43727970;  // "Cryp"
            break;
        case AtaSanitizeOperation::BlockErase:
            c.lba = 0x426B4572;  // "BkEr"
            break;
        case AtaSanitizeOperation::Overwrite:
            // Key "OW" in LBA 47:32, the pattern in LBA 31:0; count: one pass (bits 3:0),
            // no inversion between passes (bit 7), failure mode 0.
            c.lba = 0x4F57ull << 32 | pattern;
            c.count = 0x0001;
            break;
        case AtaSanitizeOperation::FreezeLock:
            c.lba = 0x46724C6B;  // "FrLk"
            break;
    }
    return c;
}

AtaCommand AtaSecurity(AtaSecurityOperation operation, std::uint32_t timeoutSeconds) {
    AtaCommand c;
    c.command = static_cast<std::uint8_t>(operation);
    c.timeoutSeconds = timeoutSeconds;
    if (operation == AtaSecurityOperation::ErasePrepare ||
        operation == AtaSecurityOperation::FreezeLock) {
        c.protocol = AtaProtocol::NonData;
    } else {
        c.protocol = AtaProtocol::PioOut;
        c.count = 1;  // one block
    }
    return c;
}

void AtaSecurityBlock(std::span<std::uint8_t, 512> block, const std::string& password, bool master,
                      bool enhancedErase) {
    std::fill(block.begin(), block.end(), std::uint8_t{0});
    block[0] = static_cast<std::uint8_t>((master ? 0x01 : 0x00) | (enhancedErase ? 0x02 : 0x00));
    // The password's bytes go in as they stand: byte 2 is the first character.
    std::memcpy(block.data() + 2, password.data(), std::min<std::size_t>(password.size(), 32));
}

AtaIdentity DecodeAtaIdentify(std::span<const std::uint8_t, 512> data) {
    AtaIdentity id;
    id.valid = std::any_of(data.begin(), data.end(), [](std::uint8_t b) { return b != 0; });
    if (!id.valid)
        return id;
    id.lba48 = Bit(Word(data, 83), 10);
    if (id.lba48) {
        for (unsigned w = 103; w >= 100; --w)
            id.sectors = id.sectors << 16 | Word(data, w);
    } else {
        id.sectors = static_cast<std::uint64_t>(Word(data, 61)) << 16 | Word(data, 60);
    }
    id.rotationRate = Word(data, 217);
    id.trim = Bit(Word(data, 169), 0);

    const std::uint16_t w59 = Word(data, 59);
    id.sanitizeSupported = Bit(w59, 12);
    id.sanitizeCrypto = id.sanitizeSupported && Bit(w59, 13);
    id.sanitizeOverwrite = id.sanitizeSupported && Bit(w59, 14);
    id.sanitizeBlock = id.sanitizeSupported && Bit(w59, 15);

    id.hpaSupported = Bit(Word(data, 82), 10);
    id.hpaEnabled = Bit(Word(data, 85), 10);
    id.dcoSupported = Bit(Word(data, 83), 11);
    const std::uint16_t w119 = Word(data, 119);
    id.accessibleMaxAddress = (w119 & 0xC000) == 0x4000 && Bit(w119, 8);

    const std::uint16_t w128 = Word(data, 128);
    AtaSecurityState& s = id.security;
    s.supported = Bit(w128, 0) || Bit(Word(data, 82), 1);
    if (s.supported) {
        s.enabled = Bit(w128, 1);
        s.locked = Bit(w128, 2);
        s.frozen = Bit(w128, 3);
        s.countExpired = Bit(w128, 4);
        s.enhancedEraseSupported = Bit(w128, 5);
        s.levelMaximum = Bit(w128, 8);
        EraseTime(Word(data, 89), &s.eraseMinutes, &s.eraseMinutesAtLeast);
        EraseTime(Word(data, 90), &s.enhancedEraseMinutes, &s.enhancedEraseMinutesAtLeast);
    }
    return id;
}

std::optional<std::uint64_t> DecodeDcoMaxLba(std::span<const std::uint8_t, 512> data) {
    // Word 255: signature A5h in the low byte; the high byte makes the sum of all 512 bytes 0.
    if (data[510] != 0xA5)
        return std::nullopt;
    std::uint8_t sum = 0;
    for (std::uint8_t b : data)
        sum = static_cast<std::uint8_t>(sum + b);
    if (sum != 0)
        return std::nullopt;
    std::uint64_t max = 0;
    for (unsigned w = 6; w >= 3; --w)
        max = max << 16 | Word(data, w);
    return max;
}

AtaSanitizeStatus DecodeAtaSanitizeStatus(const AtaResult& result) {
    AtaSanitizeStatus s;
    if (!result.sent)
        return s;
    if (!result.Ok()) {
        s.reason = static_cast<std::uint8_t>(result.lba & 0xFF);
        s.failed = result.Aborted() && s.reason == 1;
        s.frozen = result.Aborted() && s.reason == 3;
        return s;
    }
    s.commandOk = true;
    s.lastSucceeded = Bit(result.count, 15);
    s.inProgress = Bit(result.count, 14);
    s.frozen = Bit(result.count, 13);
    if (s.inProgress) {
        const unsigned progress = static_cast<unsigned>(result.lba & 0xFFFF);
        s.fraction = progress / 65536.0;
    }
    return s;
}

}  // namespace zel_disklib
