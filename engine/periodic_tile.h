// A short byte period laid out again and again, so that a sector of any size starting at any
// phase of the period costs one copy (or a few for sectors larger than the tile).
#pragma once

#include <cstdint>
#include <vector>

class PeriodicTile {
  public:
    /// Lays out periodLength bytes (at least 1) repeatedly over a little more than 4 KiB.
    PeriodicTile(const unsigned char* period, std::uint32_t periodLength);

    /// Writes length bytes: byte i is period[(phase + i) mod period length]; phase must be
    /// below the period length.
    void Copy(std::uint32_t phase, unsigned char* buffer, std::uint32_t length) const;

    std::uint32_t GetPeriodLength() const { return m_periodLength; }

  private:
    std::uint32_t m_periodLength;
    std::uint32_t m_chunk;  // a whole number of periods, so each chunk ends where the next begins
    std::vector<unsigned char> m_bytes;
};

/// The phase of byte 0 of a sector in a period laid out from disk offset 0: (sector × length)
/// mod period, exact for every 64-bit sector number.
inline std::uint32_t PhaseOfSector(std::uint64_t sector, std::uint32_t length,
                                   std::uint32_t period) {
    return static_cast<std::uint32_t>(((sector % period) * (length % period)) % period);
}
