// The fast generator of random passes: AES-256 in counter mode under a key from the system's
// random source. Beside the byte generator of the schemes (one serial chain, about 1 GB/s on
// one core) it gives several GB/s a core, and every sector's bytes can be made on their own:
// in any order, on any thread, and again later to read a pass back.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

class FastRandom {
  public:
    using Key = std::array<std::uint8_t, 32>;

    /// A generator under a fresh key from the system's random source (getrandom); throws
    /// std::runtime_error when none can be had.
    static std::shared_ptr<const FastRandom> Create();
    /// A generator under `key` (tests, and a replay of a run whose key was kept).
    explicit FastRandom(const Key& key);
    ~FastRandom();
    FastRandom(const FastRandom&) = delete;
    FastRandom& operator=(const FastRandom&) = delete;

    /// The `length` bytes that pass `pass` writes from byte `offset` of the disk on: the
    /// cipher's stream at counter block (pass x 2^64 + offset / 16), so that no two places of
    /// a run share bytes. `offset` is a multiple of 16. Safe from several threads at once;
    /// each thread makes the stream ahead in stretches, so calls along the disk cost a copy,
    /// and a long run is split across a few helper threads, so several cores make it.
    void Fill(std::uint32_t pass, std::uint64_t offset, unsigned char* buffer,
              std::uint32_t length) const;

    /// The key, to replay the run's random passes later.
    const Key& GetKey() const { return m_key; }
    /// The generator's name for reports.
    static const char* Name() { return "AES-256-CTR"; }

  private:
    void FillHere(std::uint32_t pass, std::uint64_t offset, unsigned char* buffer,
                  std::uint32_t length) const;

    Key m_key;
    std::uint64_t m_id;  // tells this generator's streams apart in a thread's cache
};
