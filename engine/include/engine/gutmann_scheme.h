// The 35-pass Gutmann scheme: four random passes, 27 passes of fixed values and three-byte
// patterns, four random passes. The three-byte patterns run on across sector boundaries, so the
// disk carries one continuous repetition whatever the sector size.
#pragma once

#include <cstdint>

#include "engine/periodic_tile.h"
#include "engine/scheme_random.h"
#include "engine/write_pass_scheme.h"

class GutmannScheme : public WritePassScheme {
  public:
    /// Seeds its generator from the clock.
    GutmannScheme();
    /// Seeds its generator from the given calendar time in seconds.
    explicit GutmannScheme(std::uint32_t clockSeconds);

    /// Passes 0-3 and from 31 on random; 4 0x55; 5 0xAA; 6-8 and 25-27 92 49 24 rotated by 0,
    /// 1, 2; 9-24 (pass - 9) × 0x11; 28-30 6D B6 DB rotated by 0, 1, 2. The byte at disk
    /// offset o of a pattern pass is P[(o + rotation) mod 3].
    void Fill(std::uint32_t pass, SectorNumber sector, unsigned char* buffer,
              std::uint32_t length) override;
    /// 35.
    std::uint32_t GetPassCount() override { return 35; }
    /// A copy at the same place in its random stream.
    std::unique_ptr<WipeScheme> CloneForReplay() const override;
    /// The eight random passes from the fast generator; 1.
    int UseFastRandom(std::shared_ptr<const FastRandom> generator) override;
    /// With the fast generator a random pass's run is made at once.
    void FillSectors(std::uint32_t pass, SectorNumber first, std::uint32_t count,
                     unsigned char* buffer, std::uint32_t length) override;

  private:
    SchemeRandom m_random;
    PeriodicTile m_patternA;
    PeriodicTile m_patternB;
};
