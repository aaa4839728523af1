// The DSX scheme: zeros, ones and a text naming the tool and the start of the run, each write
// pass followed by a pass that reads every sector back and verifies it.
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>

#include "engine/periodic_tile.h"
#include "engine/wipe_scheme.h"

class DsxScheme : public WipeScheme {
  public:
    /// Length of the stamp text, always 39 characters.
    static constexpr std::uint32_t kTextLength = 39;

    /// Stamps the text with the current local time.
    DsxScheme();
    /// Stamps the text with the given calendar time, converted to local time. The month is the
    /// English abbreviation whatever locale the process runs in.
    explicit DsxScheme(std::time_t startTime);
    DsxScheme(const DsxScheme&) = delete;
    DsxScheme& operator=(const DsxScheme&) = delete;

    /// Passes 0 and 1 zeros, 2 and 3 0xFF bytes, from 4 on the stamp text; the byte at disk
    /// offset o of a text pass is text[o mod 39].
    void Fill(std::uint32_t pass, SectorNumber sector, unsigned char* buffer,
              std::uint32_t length) override;
    /// 6.
    std::uint32_t GetPassCount() override { return 6; }
    /// 1 for the even passes (write), 0 for the odd ones (read back and verify).
    int IsWritePass(std::uint32_t pass) override { return (pass - 1) & 1; }
    /// 1 when the buffer holds exactly what Fill gives for this pass and sector (also for
    /// length 0), else 0.
    int Verify(std::uint32_t pass, SectorNumber sector, const unsigned char* buffer,
               std::uint32_t length) override;
    /// 1.
    std::uint32_t GetReadStep(std::uint32_t) override { return 1; }
    /// Non-zero: the job destroys it at the next Start.
    int IsDisposable() override { return 1; }
    /// A copy with the same stamp text.
    std::unique_ptr<WipeScheme> CloneForReplay() const override;

    /// The zero-terminated stamp text, "ZEL Tamblevor 1.0 dd-Mon-yyyy hh:mm:ss ".
    const char* GetStampText() const { return m_text; }

  private:
    char m_text[kTextLength + 1] = {};  // declared before m_tile, which is laid out from it
    std::uint32_t m_textLength = kTextLength;
    PeriodicTile m_tile;
    std::vector<unsigned char> m_expected;  // Verify's scratch sector, kept between calls
};
