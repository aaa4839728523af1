// The data blocks a simulated disk answers with: IDENTIFY DEVICE and INQUIRY.
#include <stdexcept>

#include "sim/sim_machine.h"

namespace sim {

// The exact size makes the copy fill the whole block and never run past it.
IdentifyData::IdentifyData(const std::vector<BYTE>& raw) {
    if (raw.size() != m_bytes.size())
        throw std::invalid_argument("IDENTIFY data must be exactly 512 bytes");
    std::copy(raw.begin(), raw.end(), m_bytes.begin());
}

IdentifyData& IdentifyData::Word(unsigned index, WORD value) {
    if (index >= 256)
        throw std::invalid_argument("IDENTIFY word index beyond 255");
    // Words are stored low byte first: value 0x0200 in word 49 puts 0x00 in byte 98 and 0x02 in
    // byte 99. GetWord reads them back in the same order.
    m_bytes[2 * index] = static_cast<BYTE>(value & 0xFF);
    m_bytes[2 * index + 1] = static_cast<BYTE>(value >> 8);
    return *this;
}

WORD IdentifyData::GetWord(unsigned index) const {
    if (index >= 256)
        throw std::invalid_argument("IDENTIFY word index beyond 255");
    return static_cast<WORD>(m_bytes[2 * index] | (m_bytes[2 * index + 1] << 8));
}

IdentifyData& IdentifyData::Text(unsigned firstWord, unsigned words, std::string_view text) {
    // Written as a subtraction so that a large word count can't wrap around. From word 250, six
    // words fit and seven throw.
    if (firstWord >= 256 || words > 256 - firstWord)
        throw std::invalid_argument("IDENTIFY text field beyond word 255");
    if (text.size() > 2 * words)
        throw std::invalid_argument("IDENTIFY text longer than its field");
    for (unsigned i = 0; i < 2 * words; ++i) {
        // Text shorter than its field is padded with spaces. "ABC" in two words from word 10 puts
        // B, A, a space and C in bytes 20 to 23.
        BYTE c = i < text.size() ? static_cast<BYTE>(text[i]) : BYTE{' '};
        // ATA strings keep the first character of each pair in the word's high byte.
        unsigned byte = 2 * (firstWord + i / 2) + ((i % 2 == 0) ? 1 : 0);
        m_bytes[byte] = c;
    }
    return *this;
}

IdentifyData& IdentifyData::Lba28Sectors(std::uint32_t sectors) {
    // Reading the word back first keeps its other bits. The count is then split low half first:
    // 0x12345678 gives 0x5678 in word 60 and 0x1234 in word 61.
    Word(49, GetWord(49) | 0x0200);  // LBA supported
    Word(60, static_cast<WORD>(sectors & 0xFFFF));
    return Word(61, static_cast<WORD>(sectors >> 16));
}

IdentifyData& IdentifyData::Lba48Sectors(std::uint64_t sectors, bool announce) {
    // The lowest 16 bits go into word 100 and the highest into word 103, so 2^32 sectors set word
    // 102 to 1. Without announce, words 83 and 86 keep what they held; the bits are not cleared.
    for (unsigned i = 0; i < 4; ++i)
        Word(100 + i, static_cast<WORD>(sectors >> (16 * i)));
    if (announce) {
        Word(83, GetWord(83) | 0x0400);  // 48-bit Address feature set supported
        Word(86, GetWord(86) | 0x0400);  // ... and enabled
    }
    return *this;
}

IdentifyData& IdentifyData::Security(bool supported, WORD eraseTime, WORD enhancedEraseTime) {
    WORD w82 = GetWord(82);
    // Only bit 1 changes. The two erase times are written even when the feature is reported as
    // unsupported.
    Word(82, supported ? (w82 | 0x0002) : (w82 & ~0x0002));
    Word(89, eraseTime);
    return Word(90, enhancedEraseTime);
}

InquiryData::InquiryData() : m_bytes(56, 0) {
    m_bytes[2] = 0x05;  // version: SPC-3
    m_bytes[3] = 0x02;  // response data format 2
    // The field counts the bytes that follow it, so 56 bytes less the first 5 gives 51.
    m_bytes[4] = 51;    // additional length: 56 bytes in all
    for (unsigned i = 8; i < 36; ++i)
        m_bytes[i] = ' ';
}

// A raw block may be shorter than the standard 56 bytes, which is why the setters below check the
// length before they write.
InquiryData::InquiryData(const std::vector<BYTE>& raw) : m_bytes(raw) {
    if (raw.empty() || raw.size() > 255)
        throw std::invalid_argument("INQUIRY data must be 1 to 255 bytes");
}

InquiryData& InquiryData::DeviceType(BYTE type) {
    if (type > 0x1F)
        throw std::invalid_argument("peripheral device type beyond 0x1F");
    // The type takes the low five bits and the top three are kept: type 5 on a byte of 0x60 gives
    // 0x65.
    m_bytes[0] = static_cast<BYTE>((m_bytes[0] & 0xE0) | type);
    return *this;
}

InquiryData& InquiryData::Removable(bool removable) {
    if (m_bytes.size() < 2)
        throw std::invalid_argument("INQUIRY data too short for byte 1");
    m_bytes[1] = static_cast<BYTE>(removable ? (m_bytes[1] | 0x80) : (m_bytes[1] & 0x7F));
    return *this;
}

namespace {
// Fills the whole field, so a shorter text leaves nothing of the earlier one: "ACME" as vendor
// becomes four letters and four spaces. Both checks come before the first write.
void PutPadded(std::vector<BYTE>& bytes, unsigned offset, unsigned width, std::string_view text) {
    if (text.size() > width)
        throw std::invalid_argument("INQUIRY text longer than its field");
    if (bytes.size() < offset + width)
        throw std::invalid_argument("INQUIRY data too short");
    for (unsigned i = 0; i < width; ++i)
        bytes[offset + i] = i < text.size() ? static_cast<BYTE>(text[i]) : BYTE{' '};
}
}  // namespace

InquiryData& InquiryData::Vendor(std::string_view text) {
    PutPadded(m_bytes, 8, 8, text);
    return *this;
}

InquiryData& InquiryData::Product(std::string_view text) {
    PutPadded(m_bytes, 16, 16, text);
    return *this;
}

InquiryData& InquiryData::Revision(std::string_view text) {
    PutPadded(m_bytes, 32, 4, text);
    return *this;
}

InquiryData& InquiryData::Raw(unsigned offset, std::string_view bytes) {
    // Testing the offset first keeps the subtraction from wrapping. An offset equal to the size
    // passes only with no bytes, so the block never grows.
    if (offset > m_bytes.size() || bytes.size() > m_bytes.size() - offset)
        throw std::invalid_argument("INQUIRY raw bytes past the block's end");
    for (std::size_t i = 0; i < bytes.size(); ++i)
        m_bytes[offset + i] = static_cast<BYTE>(bytes[i]);
    return *this;
}

}  // namespace sim
