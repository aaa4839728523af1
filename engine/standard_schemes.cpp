#include "engine/standard_schemes.h"

#include <cstring>

namespace {

// DoD and Schneier open with two fixed values; every later pass is random.
void FillTwoValuesThenRandom(int first, int second, SchemeRandom& random, std::uint32_t pass,
                             SectorNumber sector, unsigned char* buffer, std::uint32_t length) {
    if (pass == 0) {
        std::memset(buffer, first, length);
    } else if (pass == 1) {
        std::memset(buffer, second, length);
    } else {
        random.Fill(pass, sector, buffer, length);
    }
}

}  // namespace

DodScheme::DodScheme() : DodScheme(ClockSeconds()) {}

DodScheme::DodScheme(std::uint32_t clockSeconds) : m_random(clockSeconds) {}

void DodScheme::Fill(std::uint32_t pass, SectorNumber sector, unsigned char* buffer,
                     std::uint32_t length) {
    FillTwoValuesThenRandom(0xAA, 0x55, m_random, pass, sector, buffer, length);
}

void VsitrScheme::Fill(std::uint32_t pass, SectorNumber, unsigned char* buffer,
                       std::uint32_t length) {
    const int value = pass >= 6 ? 0xAA : (pass % 2 == 0 ? 0x00 : 0xFF);
    std::memset(buffer, value, length);
}

SchneierScheme::SchneierScheme() : SchneierScheme(ClockSeconds()) {}

SchneierScheme::SchneierScheme(std::uint32_t clockSeconds) : m_random(clockSeconds) {}

void SchneierScheme::Fill(std::uint32_t pass, SectorNumber sector, unsigned char* buffer,
                          std::uint32_t length) {
    FillTwoValuesThenRandom(0xFF, 0x00, m_random, pass, sector, buffer, length);
}

std::unique_ptr<WipeScheme> DodScheme::CloneForReplay() const {
    auto copy = std::make_unique<DodScheme>(0u);
    copy->m_random.CopyStreamFrom(m_random);
    return copy;
}

std::unique_ptr<WipeScheme> VsitrScheme::CloneForReplay() const {
    return std::make_unique<VsitrScheme>();
}

std::unique_ptr<WipeScheme> SchneierScheme::CloneForReplay() const {
    auto copy = std::make_unique<SchneierScheme>(0u);
    copy->m_random.CopyStreamFrom(m_random);
    return copy;
}

int DodScheme::UseFastRandom(std::shared_ptr<const FastRandom> generator) {
    m_random.Use(std::move(generator));
    return 1;
}

int SchneierScheme::UseFastRandom(std::shared_ptr<const FastRandom> generator) {
    m_random.Use(std::move(generator));
    return 1;
}

void DodScheme::FillSectors(std::uint32_t pass, SectorNumber first, std::uint32_t count,
                            unsigned char* buffer, std::uint32_t length) {
    if (pass >= 2 && m_random.MakesRuns())
        m_random.FillRun(pass, first, count, buffer, length);
    else
        WritePassScheme::FillSectors(pass, first, count, buffer, length);
}

void SchneierScheme::FillSectors(std::uint32_t pass, SectorNumber first, std::uint32_t count,
                                 unsigned char* buffer, std::uint32_t length) {
    if (pass >= 2 && m_random.MakesRuns())
        m_random.FillRun(pass, first, count, buffer, length);
    else
        WritePassScheme::FillSectors(pass, first, count, buffer, length);
}
