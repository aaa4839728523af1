// The pattern source of an erasure: what each pass writes into each sector,
// which passes read back, and who owns the scheme object.
#pragma once

#include <cstdint>
#include <memory>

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
};
