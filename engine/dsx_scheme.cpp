/*
 * Wipes with a fixed sequence: zeros in passes 0 and 1, 0xFF in passes 2 and 3, and from pass 4 on
 * a repeated text holding the start time. The text is formatted once at construction and tiled,
 * and each sector copies from the tile at its own phase. Verification regenerates the sector
 * through Fill and compares, so it needs no record of what was written.
 */
#include "engine/dsx_scheme.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>

namespace {

// The Qt shell sets the process locale from the environment, which would turn %b into a
// localised month of another length. The text is formatted in the classic locale instead.
const unsigned char* FormatStamp(std::time_t startTime, char* text, std::size_t capacity) {
    std::tm local{};
    // If the time cannot be converted, the zeroed fields are formatted instead.
    if (const std::tm* converted = std::localtime(&startTime)) {
        local = *converted;
    }
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::put_time(&local, "ZEL Tamblevor 1.0 %d-%b-%Y %H:%M:%S ");
    const std::string formatted = out.str();
    std::memset(text, 0, capacity);
    // Copying at most capacity - 1 bytes keeps a terminating zero from the memset.
    std::memcpy(text, formatted.data(), std::min(formatted.size(), capacity - 1));
    return reinterpret_cast<const unsigned char*>(text);
}

}  // namespace

DsxScheme::DsxScheme() : DsxScheme(std::time(nullptr)) {}

// m_text is filled while the tile's arguments are evaluated, because the tile is built from that
// text.
DsxScheme::DsxScheme(std::time_t startTime)
    : m_tile(FormatStamp(startTime, m_text, sizeof m_text), kTextLength) {}

void DsxScheme::Fill(std::uint32_t pass, SectorNumber sector, unsigned char* buffer,
                     std::uint32_t length) {
    if (pass < 2) {
        std::memset(buffer, 0x00, length);
    } else if (pass < 4) {
        std::memset(buffer, 0xFF, length);
    } else {
        m_tile.Copy(PhaseOfSector(sector, length, m_textLength), buffer, length);
    }
}

int DsxScheme::Verify(std::uint32_t pass, SectorNumber sector, const unsigned char* buffer,
                      std::uint32_t length) {
    if (length == 0) {
        return 1;
    }
    // The scratch buffer only grows, so just its first `length` bytes belong to this sector.
    if (m_expected.size() < length) {
        m_expected.resize(length);
    }
    Fill(pass, sector, m_expected.data(), length);
    return std::memcmp(m_expected.data(), buffer, length) == 0 ? 1 : 0;
}

std::unique_ptr<WipeScheme> DsxScheme::CloneForReplay() const {
    // The stamp made from time 0 is replaced at once, so the clone repeats the original's start
    // time.
    auto copy = std::make_unique<DsxScheme>(std::time_t{0});
    std::memcpy(copy->m_text, m_text, sizeof m_text);
    copy->m_textLength = m_textLength;
    copy->m_tile = m_tile;
    return copy;
}
