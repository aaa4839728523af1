// The common ground of the schemes whose every pass writes: nothing is ever read back.
#pragma once

#include <cstdint>

#include "engine/wipe_scheme.h"

class WritePassScheme : public WipeScheme {
  public:
    /// Always 1: every pass writes.
    int IsWritePass(std::uint32_t) override { return 1; }
    /// Always 1; the worker never calls it since no pass reads back.
    int Verify(std::uint32_t, SectorNumber, const unsigned char*, std::uint32_t) override {
        return 1;
    }
    /// Always 1.
    std::uint32_t GetReadStep(std::uint32_t) override { return 1; }
    /// Non-zero: a built-in scheme belongs to the job, which destroys it at the next Start.
    int IsDisposable() override { return 1; }
};
