#include "engine/standard_schemes.h"

#include <cstring>

void VsitrScheme::Fill(std::uint32_t pass, SectorNumber, unsigned char* buffer,
                       std::uint32_t length) {
    const int value = pass >= 6 ? 0xAA : (pass % 2 == 0 ? 0x00 : 0xFF);
    std::memset(buffer, value, length);
}

std::unique_ptr<WipeScheme> VsitrScheme::CloneForReplay() const {
    return std::make_unique<VsitrScheme>();
}
