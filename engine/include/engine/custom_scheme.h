// The operator's own scheme: a fill mode, a pass count, a text, a signature at the end and a
// sector-number stamp at the start of every sector. The main window keeps one object for its
// whole life and hands it to every custom run, so the job never destroys it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/scheme_random.h"
#include "engine/write_pass_scheme.h"

class CustomScheme : public WritePassScheme {
  public:
    /// Fill modes.
    static constexpr int FillOnes = 0;
    static constexpr int FillZeros = 1;
    static constexpr int FillRandom = 2;
    static constexpr int FillText = 3;

    /// Zeros, one pass, no text, no signature, no stamp; the generator seeded from the clock.
    CustomScheme();
    /// The same with the generator seeded from the given calendar time in seconds.
    explicit CustomScheme(std::uint32_t clockSeconds);
    CustomScheme(const CustomScheme&) = delete;
    CustomScheme& operator=(const CustomScheme&) = delete;

    /// Every pass writes the same kind of content: the mode's bytes, then the signature into
    /// the last bytes, then the "Sector %i" stamp at the start (it wins where both overlap).
    /// A signature longer than the sector gives its first length bytes, filling the sector.
    /// An unknown mode writes zeros.
    void Fill(std::uint32_t pass, SectorNumber sector, unsigned char* buffer,
              std::uint32_t length) override;
    /// The stored pass count.
    std::uint32_t GetPassCount() override { return m_passCount; }
    /// 0: the scheme belongs to the main window and is reused by later runs.
    int IsDisposable() override { return 0; }
    /// A copy of the settings, at the same place in the random stream.
    std::unique_ptr<WipeScheme> CloneForReplay() const override;
    /// The random fill mode from the fast generator; 1 (the mode may be random in a later run).
    int UseFastRandom(std::shared_ptr<const FastRandom> generator) override;
    /// With the fast generator a random pass's run is made at once.
    void FillSectors(std::uint32_t pass, SectorNumber first, std::uint32_t count,
                     unsigned char* buffer, std::uint32_t length) override;

    /// The fill mode (FillOnes, FillZeros, FillRandom or FillText).
    int GetMode() const { return m_mode; }
    /// Stores the fill mode.
    void SetMode(int mode) { m_mode = mode; }
    /// Stores the pass count (the options dialog allows 1 to 35).
    void SetPassCount(std::uint32_t passCount) { m_passCount = passCount; }

    /// On entry *length is the buffer's capacity. Copies min(capacity, stored length) bytes
    /// without a terminator, sets *length to the stored length and returns it; when nothing is
    /// copied (capacity 0, empty text or no buffer) it sets *length the same and returns 0.
    int GetText(unsigned char* buffer, std::uint32_t* length) const;
    /// Replaces the text with a copy of count bytes (none when bytes is null) and discards the
    /// pattern, so the next text fill builds it anew.
    void SetText(const unsigned char* bytes, std::uint32_t count);
    /// Like GetText, for the signature.
    int GetSignature(unsigned char* buffer, std::uint32_t* length) const;
    /// Replaces the signature with a copy of count bytes; the pattern stays.
    void SetSignature(const unsigned char* bytes, std::uint32_t count);

    /// Non-zero: the signature goes into the last bytes of every sector.
    int GetSignatureAtEnd() const { return m_signatureAtEnd; }
    /// Stores the signature-at-end flag.
    void SetSignatureAtEnd(int on) { m_signatureAtEnd = on; }
    /// Non-zero: every sector starts with the text "Sector %i" of its number (low 32 bits,
    /// signed), followed by a zero byte when the sector has room for one.
    int GetSectorNumberAtStart() const { return m_sectorNumberAtStart; }
    /// Stores the sector-number-at-start flag.
    void SetSectorNumberAtStart(int on) { m_sectorNumberAtStart = on; }

  protected:
    /// Builds the text repeated over text length + sectorLength bytes, so that each sector of
    /// that length costs one copy. Called only when the text or the sector length changed.
    virtual void BuildPattern(std::uint32_t sectorLength);

  private:
    void FillWithText(SectorNumber sector, unsigned char* buffer, std::uint32_t length);
    // The signature at the end and the stamp at the start, over what the mode wrote.
    void MarkSector(SectorNumber sector, unsigned char* buffer, std::uint32_t length);

    int m_mode = FillZeros;
    std::uint32_t m_passCount = 1;
    std::vector<unsigned char> m_text;
    std::vector<unsigned char> m_signature;
    int m_signatureAtEnd = 0;
    int m_sectorNumberAtStart = 0;
    SchemeRandom m_random;
    std::vector<unsigned char> m_pattern;  // empty: not built
    std::uint32_t m_patternSectorLength = 0;
};
