#include "standard_schemes.h"

#include <cstring>

DodScheme::DodScheme() : DodScheme(ClockSeconds()) {}

DodScheme::DodScheme(std::uint32_t clockSeconds) : m_random(0, 0, 0) {
    m_random.SeedFromTime(clockSeconds);
}

void DodScheme::Fill(std::uint32_t pass, SectorNumber, unsigned char* buffer,
                     std::uint32_t length) {
    switch (pass) {
        case 0:
            std::memset(buffer, 0xAA, length);
            break;
        case 1:
            std::memset(buffer, 0x55, length);
            break;
        default:
            m_random.Fill(buffer, length);
            break;
    }
}

void VsitrScheme::Fill(std::uint32_t pass, SectorNumber, unsigned char* buffer,
                       std::uint32_t length) {
    const int value = pass >= 6 ? 0xAA : (pass % 2 == 0 ? 0x00 : 0xFF);
    std::memset(buffer, value, length);
}

SchneierScheme::SchneierScheme() : SchneierScheme(ClockSeconds()) {}

SchneierScheme::SchneierScheme(std::uint32_t clockSeconds) : m_random(0, 0, 0) {
    m_random.SeedFromTime(clockSeconds);
}

void SchneierScheme::Fill(std::uint32_t pass, SectorNumber, unsigned char* buffer,
                          std::uint32_t length) {
    switch (pass) {
        case 0:
            std::memset(buffer, 0xFF, length);
            break;
        case 1:
            std::memset(buffer, 0x00, length);
            break;
        default:
            m_random.Fill(buffer, length);
            break;
    }
}
