// The pattern source of an erasure: what each pass writes into each sector,
// which passes read back, and who owns the scheme object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class FastRandom;

/// Sector numbers are 64-bit everywhere in the engine so disks of 2^32 sectors and more are
/// erased to their last sector.
using SectorNumber = std::uint64_t;

class WipeScheme {
  public:
    virtual ~WipeScheme() = default;

    /// Fills length bytes (one sector) with what the pass writes into the sector.
    virtual void Fill(std::uint32_t pass, SectorNumber sector, unsigned char* buffer,
                      std::uint32_t length) = 0;
    /// Number of passes.
    virtual std::uint32_t GetPassCount() = 0;
    /// Non-zero: the pass writes; zero: it reads every sector back and verifies it.
    virtual int IsWritePass(std::uint32_t pass) = 0;
    /// Non-zero when the sector read back holds what this read pass expects.
    virtual int Verify(std::uint32_t pass, SectorNumber sector, const unsigned char* buffer,
                       std::uint32_t length) = 0;
    /// How many sectors the worker advances after a sector of a read pass.
    virtual std::uint32_t GetReadStep(std::uint32_t pass) = 0;
    /// Non-zero: the job destroys the scheme when the next Start replaces it.
    virtual int IsDisposable() = 0;

    /// A scheme that gives from here on exactly what this one gives (its random stream at the
    /// same place), so that a pass can be regenerated to verify what it wrote; null when the
    /// scheme cannot be replayed.
    virtual std::unique_ptr<WipeScheme> CloneForReplay() const { return nullptr; }

    /// Fills `count` consecutive sectors of `length` bytes from `first` on, exactly as `count`
    /// calls of Fill in sector order would; a scheme that can make a whole run at once says
    /// so by doing it.
    virtual void FillSectors(std::uint32_t pass, SectorNumber first, std::uint32_t count,
                             unsigned char* buffer, std::uint32_t length) {
        for (std::uint32_t i = 0; i < count; ++i)
            Fill(pass, first + i, buffer + static_cast<std::size_t>(i) * length, length);
    }

    /// Takes the bytes of its random passes from `generator` (the fast generator) instead of
    /// its own stream; non-zero when the scheme has random passes to take them for. Copies
    /// made for a replay share the generator, so they replay any pass at any time.
    virtual int UseFastRandom(std::shared_ptr<const FastRandom> generator) {
        (void)generator;
        return 0;
    }
};
