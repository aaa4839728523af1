// The random bytes of a scheme's random passes: the scheme's own ByteRandom stream, or, once
// the scheme is given one, the fast generator (zelwipe's --generator fast).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/byte_random.h"
#include "engine/fast_random.h"
#include "engine/wipe_scheme.h"

class SchemeRandom {
  public:
    /// The stream seeded from a calendar time in seconds, as the schemes seed it.
    explicit SchemeRandom(std::uint32_t clockSeconds) : m_stream(0, 0, 0) {
        m_stream.SeedFromTime(clockSeconds);
    }

    /// The bytes of a random pass for one sector of `length` bytes: the stream's next bytes,
    /// or the fast generator's for that pass and place of the disk.
    void Fill(std::uint32_t pass, SectorNumber sector, unsigned char* buffer,
              std::uint32_t length) {
        if (m_fast)
            m_fast->Fill(pass, sector * length, buffer, length);
        else
            m_stream.Fill(buffer, length);
    }

    /// Whether a run of sectors can be made at once: the fast generator makes any place.
    bool MakesRuns() const { return m_fast != nullptr; }
    /// The bytes of a random pass for `count` sectors from `first` on, as `count` calls of
    /// Fill would give them; only while MakesRuns().
    void FillRun(std::uint32_t pass, SectorNumber first, std::uint32_t count, unsigned char* buffer,
                 std::uint32_t length) {
        m_fast->Fill(pass, first * length, buffer, count * length);
    }

    /// From here on the random passes come from `generator` (null: the stream again).
    void Use(std::shared_ptr<const FastRandom> generator) { m_fast = std::move(generator); }
    /// The fast generator in use, or null.
    const std::shared_ptr<const FastRandom>& Fast() const { return m_fast; }

    /// Takes over other's place in its stream and its generator: from here on both give the
    /// same bytes.
    void CopyStreamFrom(const SchemeRandom& other) {
        m_stream.CopyStreamFrom(other.m_stream);
        m_fast = other.m_fast;
    }

  private:
    ByteRandom m_stream;
    std::shared_ptr<const FastRandom> m_fast;
};
