// SCSI command blocks beyond INQUIRY and READ CAPACITY, and the decoding of their answers.
#include "disklib/scsi_commands.h"

#include <algorithm>

namespace zel_disklib {

namespace {

constexpr std::uint8_t kSenseNoSense = 0x00;
constexpr std::uint8_t kSenseNotReady = 0x02;

std::uint16_t Be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

}  // namespace

std::array<std::uint8_t, 6> ScsiInquiryVpdCdb(std::uint8_t page, std::uint16_t allocation) {
    return {
        0x12,                                        // INQUIRY
        0x01,                                        // EVPD: vital product data
        page,                                        // page code
        static_cast<std::uint8_t>(allocation >> 8),  // allocation length, big-endian
        static_cast<std::uint8_t>(allocation),
        0x00,  // control
    };
}

std::array<std::uint8_t, 12> ScsiReportOperationCodeCdb(std::uint8_t opcode,
                                                        std::uint16_t serviceAction,
                                                        std::uint32_t allocation) {
    return {
        0xA3,  // MAINTENANCE IN
        0x0C,  // service action REPORT SUPPORTED OPERATION CODES
        0x02,  // reporting option 2: one command, by operation code and service action
        opcode,
        static_cast<std::uint8_t>(serviceAction >> 8),  // requested service action
        static_cast<std::uint8_t>(serviceAction),
        static_cast<std::uint8_t>(allocation >> 24),  // allocation length, big-endian
        static_cast<std::uint8_t>(allocation >> 16),
        static_cast<std::uint8_t>(allocation >> 8),
        static_cast<std::uint8_t>(allocation),
        0x00,  // reserved
        0x00,  // control
    };
}

std::array<std::uint8_t, 6> ScsiRequestSenseCdb(std::uint8_t allocation) {
    return {
        0x03,              // REQUEST SENSE
        0x00,              // DESC 0: fixed-format sense data
        0x00,       0x00,  // reserved
        allocation,        // allocation length
        0x00,              // control
    };
}

std::array<std::uint8_t, 10> ScsiSanitizeCdb(ScsiSanitizeAction action,
                                             std::uint16_t parameterLength) {
    return {
        kScsiSanitize,
        static_cast<std::uint8_t>(0x80 | static_cast<std::uint8_t>(action)),  // IMMED, action
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,                                             // reserved
        static_cast<std::uint8_t>(parameterLength >> 8),  // parameter list length, big-endian
        static_cast<std::uint8_t>(parameterLength),
        0x00,  // control
    };
}

std::vector<std::uint8_t> ScsiOverwriteParameters(std::uint32_t pattern) {
    return {
        0x01,  // INVERT 0, TEST 0, overwrite count 1
        0x00,  // reserved
        0x00,
        0x04,                                      // initialization pattern length 4, big-endian
        static_cast<std::uint8_t>(pattern >> 24),  // the pattern
        static_cast<std::uint8_t>(pattern >> 16),
        static_cast<std::uint8_t>(pattern >> 8),
        static_cast<std::uint8_t>(pattern),
    };
}

std::uint16_t DecodeScsiRotationRate(std::span<const std::uint8_t> page) {
    if (page.size() < 6 || page[1] != 0xB1)
        return 0;
    return Be16(page.data() + 4);
}

bool DecodeScsiUnmap(std::span<const std::uint8_t> page) {
    if (page.size() < 6 || page[1] != 0xB2)
        return false;
    return (page[5] & 0xC0) != 0;  // LBPU (UNMAP) or LBPWS (WRITE SAME(16) with UNMAP)
}

bool ScsiVpdListed(std::span<const std::uint8_t> supportedPages, std::uint8_t page) {
    if (supportedPages.size() < 4 || supportedPages[1] != 0x00)
        return false;
    const std::size_t end =
        std::min<std::size_t>(supportedPages.size(), 4 + Be16(supportedPages.data() + 2));
    return std::find(supportedPages.begin() + 4, supportedPages.begin() + end, page) !=
           supportedPages.begin() + end;
}

bool DecodeScsiOperationSupported(std::span<const std::uint8_t> answer) {
    if (answer.size() < 2)
        return false;
    const std::uint8_t support = answer[1] & 0x07;
    return support == 0x03 || support == 0x05;  // per the standard, or vendor-specific
}

ScsiSense DecodeScsiSense(std::span<const std::uint8_t> sense) {
    ScsiSense s;
    if (sense.empty())
        return s;
    const std::uint8_t code = sense[0] & 0x7F;
    if ((code == 0x70 || code == 0x71) && sense.size() >= 14) {
        s.valid = true;
        s.key = sense[2] & 0x0F;
        s.asc = sense[12];
        s.ascq = sense[13];
        // Sense-key specific bytes 15-17: a progress indication under NO SENSE or NOT READY.
        if (sense.size() >= 18 && (sense[15] & 0x80) &&
            (s.key == kSenseNoSense || s.key == kSenseNotReady))
            s.fraction = Be16(sense.data() + 16) / 65536.0;
    } else if ((code == 0x72 || code == 0x73) && sense.size() >= 4) {
        s.valid = true;
        s.key = sense[1] & 0x0F;
        s.asc = sense[2];
        s.ascq = sense[3];
        const std::size_t end =
            sense.size() >= 8 ? std::min<std::size_t>(sense.size(), 8 + sense[7]) : 0;
        for (std::size_t at = 8; at + 2 <= end; at += 2 + sense[at + 1]) {
            const std::uint8_t type = sense[at];
            const std::size_t length = 2 + sense[at + 1];
            if (at + length > end)
                break;
            if (type == 0x02 && length >= 7 && (sense[at + 4] & 0x80) &&
                (s.key == kSenseNoSense || s.key == kSenseNotReady))
                s.fraction = Be16(sense.data() + at + 5) / 65536.0;  // sense-key specific
            else if (type == 0x0A && length >= 8)
                s.fraction = Be16(sense.data() + at + 6) / 65536.0;  // progress indication
        }
    }
    return s;
}

}  // namespace zel_disklib
