// Reading write passes back: a copy of the scheme is kept as each such pass begins, and once
// the pass has ended the disk is read and compared with what that copy regenerates. Private to
// the engine.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/verification.h"
#include "engine/wipe_scheme.h"

struct EraseJob;

namespace erase_run {

struct Run;

class Verifier {
  public:
    /// The passes `mode` reads back, of `scheme` (the run's scheme, before any of it is used).
    Verifier(EraseJob& job, WipeScheme& scheme, VerifyMode mode);

    /// True when write pass `pass` is read back after it ends.
    bool Verifies(std::uint32_t pass) const;

    /// Keeps a copy of `scheme` as it stands before the first sector of `pass` is filled.
    /// Called by whichever thread fills.
    void Keep(std::uint32_t pass, const WipeScheme& scheme);

    /// Reads `pass` back when it is one to verify; called by the worker once every sector of
    /// it is written. False when the run was stopped meanwhile: the run ends where it is.
    bool AfterPass(Run& run, std::uint32_t pass);

  private:
    bool ReadBack(Run& run, std::uint32_t pass, WipeScheme& replay);

    EraseJob& m_job;
    VerifyMode m_mode;
    std::vector<bool> m_verified;  // by pass
    std::mutex m_mutex;            // m_kept: filled by the filling thread, taken by the worker
    std::map<std::uint32_t, std::unique_ptr<WipeScheme>> m_kept;
};

// The run's scheme as the transfer paths see it: everything goes to the real scheme, and the
// first fill of each pass to verify first leaves a copy with the verifier.
class KeepingScheme : public WipeScheme {
  public:
    KeepingScheme(WipeScheme& inner, Verifier& verifier) : m_inner(inner), m_verifier(verifier) {}

    void Fill(std::uint32_t pass, SectorNumber sector, unsigned char* buffer,
              std::uint32_t length) override;
    void FillSectors(std::uint32_t pass, SectorNumber first, std::uint32_t count,
                     unsigned char* buffer, std::uint32_t length) override;
    std::uint32_t GetPassCount() override { return m_inner.GetPassCount(); }
    int IsWritePass(std::uint32_t pass) override { return m_inner.IsWritePass(pass); }
    int Verify(std::uint32_t pass, SectorNumber sector, const unsigned char* buffer,
               std::uint32_t length) override {
        return m_inner.Verify(pass, sector, buffer, length);
    }
    std::uint32_t GetReadStep(std::uint32_t pass) override { return m_inner.GetReadStep(pass); }
    int IsDisposable() override { return 0; }

  private:
    void KeepAtPassStart(std::uint32_t pass);

    WipeScheme& m_inner;
    Verifier& m_verifier;
    std::int64_t m_lastPass = -1;
};

}  // namespace erase_run
