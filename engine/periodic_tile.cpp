#include "engine/periodic_tile.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::uint32_t kPiece = 2048;
}

void CopySectorBytes(unsigned char* destination, const unsigned char* source,
                     std::uint32_t length) {
    while (length != 0) {
        const std::uint32_t part = std::min(length, kPiece);
        std::memcpy(destination, source, part);
        destination += part;
        source += part;
        length -= part;
    }
}

PeriodicTile::PeriodicTile(const unsigned char* period, std::uint32_t periodLength)
    : m_chunk(std::max<std::uint32_t>(1, kPiece / periodLength) * periodLength) {
    // A chunk may start at any phase, so the tile carries one period less one byte past it.
    m_bytes.resize(static_cast<std::size_t>(m_chunk) + periodLength - 1);
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        m_bytes[i] = period[i % periodLength];
    }
}

void PeriodicTile::Copy(std::uint32_t phase, unsigned char* buffer, std::uint32_t length) const {
    const unsigned char* source = m_bytes.data() + phase;
    while (length != 0) {
        const std::uint32_t part = std::min(length, m_chunk);
        CopySectorBytes(buffer, source, part);
        buffer += part;
        length -= part;
    }
}
