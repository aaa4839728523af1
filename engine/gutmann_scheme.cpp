#include "engine/gutmann_scheme.h"

#include <cstring>

namespace {
constexpr unsigned char kPatternA[3] = {0x92, 0x49, 0x24};
constexpr unsigned char kPatternB[3] = {0x6D, 0xB6, 0xDB};
}  // namespace

GutmannScheme::GutmannScheme() : GutmannScheme(ClockSeconds()) {}

GutmannScheme::GutmannScheme(std::uint32_t clockSeconds)
    : m_random(clockSeconds), m_patternA(kPatternA, 3), m_patternB(kPatternB, 3) {}

void GutmannScheme::Fill(std::uint32_t pass, SectorNumber sector, unsigned char* buffer,
                         std::uint32_t length) {
    const std::uint32_t phase = PhaseOfSector(sector, length, 3);
    if (pass < 4 || pass > 30) {
        m_random.Fill(pass, sector, buffer, length);
    } else if (pass == 4) {
        std::memset(buffer, 0x55, length);
    } else if (pass == 5) {
        std::memset(buffer, 0xAA, length);
    } else if (pass <= 8) {
        m_patternA.Copy((phase + pass - 6) % 3, buffer, length);
    } else if (pass <= 24) {
        std::memset(buffer, static_cast<int>((pass - 9) * 0x11), length);
    } else if (pass <= 27) {
        m_patternA.Copy((phase + pass - 25) % 3, buffer, length);
    } else {
        m_patternB.Copy((phase + pass - 28) % 3, buffer, length);
    }
}

std::unique_ptr<WipeScheme> GutmannScheme::CloneForReplay() const {
    auto copy = std::make_unique<GutmannScheme>(0u);
    copy->m_random.CopyStreamFrom(m_random);
    return copy;
}

int GutmannScheme::UseFastRandom(std::shared_ptr<const FastRandom> generator) {
    m_random.Use(std::move(generator));
    return 1;
}

void GutmannScheme::FillSectors(std::uint32_t pass, SectorNumber first, std::uint32_t count,
                                unsigned char* buffer, std::uint32_t length) {
    if ((pass < 4 || pass > 30) && m_random.MakesRuns())
        m_random.FillRun(pass, first, count, buffer, length);
    else
        WritePassScheme::FillSectors(pass, first, count, buffer, length);
}
