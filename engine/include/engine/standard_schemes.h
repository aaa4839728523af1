// The US DoD 5220.22-M (3 passes), German VSITR (7 passes) and Schneier (7 passes) schemes:
// each pass fills every byte of every sector with one value or with random bytes. The sector
// number never matters. A pass index past the last behaves as the last pass.
#pragma once

#include <cstdint>

#include "engine/scheme_random.h"
#include "engine/write_pass_scheme.h"

class DodScheme : public WritePassScheme {
  public:
    /// Seeds its generator from the clock.
    DodScheme();
    /// Seeds its generator from the given calendar time in seconds.
    explicit DodScheme(std::uint32_t clockSeconds);

    /// 0xAA, 0x55, then random bytes.
    void Fill(std::uint32_t pass, SectorNumber sector, unsigned char* buffer,
              std::uint32_t length) override;
    /// 3.
    std::uint32_t GetPassCount() override { return 3; }
    /// A copy at the same place in its random stream.
    std::unique_ptr<WipeScheme> CloneForReplay() const override;
    /// Pass 3 from the fast generator; 1.
    int UseFastRandom(std::shared_ptr<const FastRandom> generator) override;
    /// With the fast generator a random pass's run is made at once.
    void FillSectors(std::uint32_t pass, SectorNumber first, std::uint32_t count,
                     unsigned char* buffer, std::uint32_t length) override;

  private:
    SchemeRandom m_random;
};

class VsitrScheme : public WritePassScheme {
  public:
    /// 0x00 and 0xFF by turns over six passes, then 0xAA.
    void Fill(std::uint32_t pass, SectorNumber sector, unsigned char* buffer,
              std::uint32_t length) override;
    /// 7.
    std::uint32_t GetPassCount() override { return 7; }
    /// A copy at the same place in its random stream.
    std::unique_ptr<WipeScheme> CloneForReplay() const override;
};

class SchneierScheme : public WritePassScheme {
  public:
    /// Seeds its generator from the clock.
    SchneierScheme();
    /// Seeds its generator from the given calendar time in seconds.
    explicit SchneierScheme(std::uint32_t clockSeconds);

    /// 0xFF, 0x00, then five passes of random bytes.
    void Fill(std::uint32_t pass, SectorNumber sector, unsigned char* buffer,
              std::uint32_t length) override;
    /// 7.
    std::uint32_t GetPassCount() override { return 7; }
    /// A copy at the same place in its random stream.
    std::unique_ptr<WipeScheme> CloneForReplay() const override;
    /// Passes 3 to 7 from the fast generator; 1.
    int UseFastRandom(std::shared_ptr<const FastRandom> generator) override;
    /// With the fast generator a random pass's run is made at once.
    void FillSectors(std::uint32_t pass, SectorNumber first, std::uint32_t count,
                     unsigned char* buffer, std::uint32_t length) override;

  private:
    SchemeRandom m_random;
};
