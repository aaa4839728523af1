// The US DoD 5220.22-M (3 passes), German VSITR (7 passes) and Schneier (7 passes) schemes:
// each pass fills every byte of every sector with one value or with random bytes. The sector
// number never matters. A pass index past the last behaves as the last pass.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/byte_random.h"
#include "engine/scheme_random.h"
#include "engine/write_pass_scheme.h"

// DoD and Schneier: two passes of one value each, then random passes from the scheme's own
// stream (or the fast generator, once given one).
template <class Self, int kFirst, int kSecond, std::uint32_t kPasses>
class TwoValuesThenRandomScheme : public WritePassScheme {
  public:
    void Fill(std::uint32_t pass, SectorNumber sector, unsigned char* buffer,
              std::uint32_t length) override {
        if (pass == 0)
            std::memset(buffer, kFirst, length);
        else if (pass == 1)
            std::memset(buffer, kSecond, length);
        else
            m_random.Fill(pass, sector, buffer, length);
    }
    std::uint32_t GetPassCount() override { return kPasses; }
    /// A copy at the same place in its random stream.
    std::unique_ptr<WipeScheme> CloneForReplay() const override {
        auto copy = std::make_unique<Self>(0u);
        static_cast<TwoValuesThenRandomScheme&>(*copy).m_random.CopyStreamFrom(m_random);
        return copy;
    }
    /// The random passes from the fast generator; 1.
    int UseFastRandom(std::shared_ptr<const FastRandom> generator) override {
        m_random.Use(std::move(generator));
        return 1;
    }
    /// With the fast generator a random pass's run is made at once.
    void FillSectors(std::uint32_t pass, SectorNumber first, std::uint32_t count,
                     unsigned char* buffer, std::uint32_t length) override {
        if (pass >= 2 && m_random.MakesRuns())
            m_random.FillRun(pass, first, count, buffer, length);
        else
            WritePassScheme::FillSectors(pass, first, count, buffer, length);
    }

  protected:
    explicit TwoValuesThenRandomScheme(std::uint32_t clockSeconds) : m_random(clockSeconds) {}

  private:
    SchemeRandom m_random;
};

/// 0xAA, 0x55, then random bytes: 3 passes.
class DodScheme : public TwoValuesThenRandomScheme<DodScheme, 0xAA, 0x55, 3> {
  public:
    /// Seeds its generator from the clock.
    DodScheme() : DodScheme(ClockSeconds()) {}
    /// Seeds its generator from the given calendar time in seconds.
    explicit DodScheme(std::uint32_t clockSeconds) : TwoValuesThenRandomScheme(clockSeconds) {}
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

/// 0xFF, 0x00, then five passes of random bytes: 7 passes.
class SchneierScheme : public TwoValuesThenRandomScheme<SchneierScheme, 0xFF, 0x00, 7> {
  public:
    /// Seeds its generator from the clock.
    SchneierScheme() : SchneierScheme(ClockSeconds()) {}
    /// Seeds its generator from the given calendar time in seconds.
    explicit SchneierScheme(std::uint32_t clockSeconds) : TwoValuesThenRandomScheme(clockSeconds) {}
};
