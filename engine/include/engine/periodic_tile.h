// A short byte period laid out again and again, so that a sector of any size starting at any
// phase of the period costs one copy (or a few for sectors larger than the tile).
#pragma once

#include <cstdint>
#include <vector>

class PeriodicTile {
  public:
    /// Lays out periodLength bytes (at least 1) repeatedly over a little more than 2 KiB.
    PeriodicTile(const unsigned char* period, std::uint32_t periodLength);

    /// Writes length bytes: byte i is period[(phase + i) mod period length]; phase must be
    /// below the period length.
    void Copy(std::uint32_t phase, unsigned char* buffer, std::uint32_t length) const;

  private:
    std::uint32_t m_chunk;  // a whole number of periods, so each chunk ends where the next begins
    std::vector<unsigned char> m_bytes;
};

/// Copies length bytes in pieces of at most 2 KiB. Larger copies make the C library switch to
/// string instructions, which some processors run twenty times slower when the destination lies
/// a few bytes past the source modulo 4 KiB, as sector buffers and patterns often do.
void CopySectorBytes(unsigned char* destination, const unsigned char* source, std::uint32_t length);

/// The phase of byte 0 of a sector in a period laid out from disk offset 0: (sector × length)
/// mod period, exact for every 64-bit sector number.
inline std::uint32_t PhaseOfSector(std::uint64_t sector, std::uint32_t length,
                                   std::uint32_t period) {
    return static_cast<std::uint32_t>(((sector % period) * (length % period)) % period);
}
