/*
 * Fills sectors with ones, random bytes, a repeated text or zeros, then lays an optional signature
 * and sector number over them. Text comes from a cached pattern that is longer than a sector by
 * one text length, so each sector is one copy from the right offset; a new text or another sector
 * length discards the cache. Random runs can be made in bulk, after which each sector is marked by
 * the same method that single sectors use. A clone takes over the settings and the random stream's
 * state, so it can repeat the fills.
 */
#include "engine/custom_scheme.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/periodic_tile.h"

namespace {

// With a null buffer this only reports the stored size and returns 0. Otherwise it copies what
// fits, and both `*length` and the result give the full stored size: with 10 bytes stored and room
// for 4, 4 are copied and 10 is reported.
int CopyOut(const std::vector<unsigned char>& stored, unsigned char* buffer,
            std::uint32_t* length) {
    if (length == nullptr) {
        return 0;
    }
    const auto storedLength = static_cast<std::uint32_t>(stored.size());
    const std::uint32_t n = buffer == nullptr ? 0 : std::min(*length, storedLength);
    *length = storedLength;
    if (n == 0) {
        return 0;
    }
    std::memcpy(buffer, stored.data(), n);
    return static_cast<int>(storedLength);
}

void CopyIn(std::vector<unsigned char>& stored, const unsigned char* bytes, std::uint32_t count) {
    if (bytes == nullptr) {
        count = 0;
    }
    stored.assign(bytes, bytes + count);
    stored.shrink_to_fit();  // the old bytes are released, not kept as spare capacity
}

}  // namespace

CustomScheme::CustomScheme() : CustomScheme(ClockSeconds()) {}

CustomScheme::CustomScheme(std::uint32_t clockSeconds) : m_random(clockSeconds) {}

int CustomScheme::GetText(unsigned char* buffer, std::uint32_t* length) const {
    return CopyOut(m_text, buffer, length);
}

void CustomScheme::SetText(const unsigned char* bytes, std::uint32_t count) {
    CopyIn(m_text, bytes, count);
    // The pattern was built from the old text. Emptying it makes the next text fill build a new
    // one.
    m_pattern.clear();
    m_pattern.shrink_to_fit();
    m_patternSectorLength = 0;
}

int CustomScheme::GetSignature(unsigned char* buffer, std::uint32_t* length) const {
    return CopyOut(m_signature, buffer, length);
}

void CustomScheme::SetSignature(const unsigned char* bytes, std::uint32_t count) {
    CopyIn(m_signature, bytes, count);
}

// Needs a non-empty text, since its length is the divisor. The extra text length leaves room for a
// whole sector from any offset within the text: "ABC" with 4-byte sectors gives ABCABCA, and
// offset 2 reads CABC.
void CustomScheme::BuildPattern(std::uint32_t sectorLength) {
    const std::size_t textLength = m_text.size();
    m_pattern.resize(textLength + sectorLength);
    for (std::size_t j = 0; j < m_pattern.size(); ++j) {
        m_pattern[j] = m_text[j % textLength];
    }
    m_patternSectorLength = sectorLength;
}

void CustomScheme::FillWithText(SectorNumber sector, unsigned char* buffer, std::uint32_t length) {
    const auto textLength = static_cast<std::uint32_t>(m_text.size());
    const std::uint32_t offset = PhaseOfSector(sector, length, textLength);
    // A pattern made for shorter sectors could end before the copy does, so a change of length
    // forces a rebuild.
    if (!m_pattern.empty() && m_patternSectorLength != length) {
        m_pattern.clear();
    }
    if (m_pattern.empty()) {
        BuildPattern(length);
    }
    CopySectorBytes(buffer, m_pattern.data() + offset, length);
}

void CustomScheme::Fill(std::uint32_t pass, SectorNumber sector, unsigned char* buffer,
                        std::uint32_t length) {
    if (length == 0) {
        return;
    }
    switch (m_mode) {
        case FillOnes:
            std::memset(buffer, 0xFF, length);
            break;
        case FillRandom:
            m_random.Fill(pass, sector, buffer, length);
            break;
        // An empty text cannot be repeated, so this mode then writes zeros like the default.
        case FillText:
            if (!m_text.empty()) {
                FillWithText(sector, buffer, length);
                break;
            }
            [[fallthrough]];
        default:
            std::memset(buffer, 0x00, length);
            break;
    }

    MarkSector(sector, buffer, length);
}

// The signature goes in first and the number second, so where a short sector makes them overlap,
// the number wins.
void CustomScheme::MarkSector(SectorNumber sector, unsigned char* buffer, std::uint32_t length) {
    if (m_signatureAtEnd && !m_signature.empty()) {
        const auto signatureLength = static_cast<std::uint32_t>(m_signature.size());
        // A 5-byte signature in a 512-byte sector takes bytes 507 to 511. One longer than the
        // sector is cut to its first `length` bytes.
        if (signatureLength <= length) {
            std::memcpy(buffer + (length - signatureLength), m_signature.data(), signatureLength);
        } else {
            std::memcpy(buffer, m_signature.data(), length);
        }
    }

    if (m_sectorNumberAtStart) {
        // The number is printed as the signed 32-bit value of its low half, so sectors from
        // 2^31 on read as negative numbers. The text is cut to the sector, and its terminating
        // zero byte is written only where the sector has room for it.
        char stamp[24];
        // The longest text, "Sector -2147483648", has 18 characters, so it fits the array with its
        // zero and `written` is the true length.
        const int written = std::snprintf(
            stamp, sizeof stamp, "Sector %i",
            static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(sector))));
        const auto stampLength = static_cast<std::uint32_t>(written);
        if (stampLength < length) {
            std::memcpy(buffer, stamp, stampLength + 1);
        } else {
            std::memcpy(buffer, stamp, length);
        }
    }
}

std::unique_ptr<WipeScheme> CustomScheme::CloneForReplay() const {
    // The clock value 0 is only a placeholder seed, as the stream state is copied over below. The
    // text pattern is not copied; the clone builds its own when it first needs it.
    auto copy = std::make_unique<CustomScheme>(0u);
    copy->m_mode = m_mode;
    copy->m_passCount = m_passCount;
    copy->m_text = m_text;
    copy->m_signature = m_signature;
    copy->m_signatureAtEnd = m_signatureAtEnd;
    copy->m_sectorNumberAtStart = m_sectorNumberAtStart;
    copy->m_random.CopyStreamFrom(m_random);
    return copy;
}

int CustomScheme::UseFastRandom(std::shared_ptr<const FastRandom> generator) {
    m_random.Use(std::move(generator));
    return 1;
}

void CustomScheme::FillSectors(std::uint32_t pass, SectorNumber first, std::uint32_t count,
                               unsigned char* buffer, std::uint32_t length) {
    // Only random runs gain from bulk generation. The other cases go to the base class.
    if (m_mode != FillRandom || !m_random.MakesRuns() || length == 0) {
        WritePassScheme::FillSectors(pass, first, count, buffer, length);
        return;
    }
    // The random bytes of the whole run at once, then each sector's signature and stamp.
    m_random.FillRun(pass, first, count, buffer, length);
    // The offset is widened before multiplying, so where size_t has 64 bits a long run does not
    // wrap at 4 GiB.
    for (std::uint32_t i = 0; i < count; ++i)
        MarkSector(first + i, buffer + static_cast<std::size_t>(i) * length, length);
}
