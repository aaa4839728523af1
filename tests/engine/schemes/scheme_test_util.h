// Helpers shared by the scheme tests: a fill that catches writes outside the sector, and the
// hex form of bytes for readable failures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "engine/byte_random.h"
#include "engine/wipe_scheme.h"
#include "environment.h"

namespace scheme_test {

constexpr std::uint64_t k2Pow31 = 1ull << 31;
constexpr std::uint64_t k2Pow32 = 1ull << 32;

// Fills one sector inside a larger buffer of marker bytes and fails the test when any byte
// outside the sector changed. Returns the sector's bytes.
inline std::vector<unsigned char> FillGuarded(WipeScheme& scheme, std::uint32_t pass,
                                              SectorNumber sector, std::uint32_t length) {
    constexpr std::size_t kGuard = 64;
    constexpr unsigned char kMarker = 0xC3;
    std::vector<unsigned char> area(length + 2 * kGuard, kMarker);
    scheme.Fill(pass, sector, area.data() + kGuard, length);
    for (std::size_t i = 0; i < kGuard; ++i) {
        EXPECT_EQ(area[i], kMarker) << "written before the sector, at -" << (kGuard - i);
        EXPECT_EQ(area[kGuard + length + i], kMarker) << "written past the sector, at +" << i;
    }
    return {area.begin() + kGuard, area.begin() + kGuard + length};
}

// The next n bytes of a generator, drawn one at a time.
inline std::vector<unsigned char> Draw(ByteRandom& random, std::size_t n) {
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes) {
        b = random.NextByte();
    }
    return bytes;
}

inline std::vector<unsigned char> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

inline std::string Hex(const std::vector<unsigned char>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Index of the first byte that is not value, or -1.
inline long FirstNot(const std::vector<unsigned char>& bytes, unsigned char value) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != value) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// Local time comes from TZ; POSIX zone strings need no time-zone database.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
            hadOld_ = true;
        }
        zeltest::SetEnv("TZ", zone);
        zeltest::ReloadTimeZone();
    }
    ~ScopedTimeZone() {
        if (hadOld_) {
            zeltest::SetEnv("TZ", old_);
        } else {
            zeltest::UnsetEnv("TZ");
        }
        zeltest::ReloadTimeZone();
    }

  private:
    std::string old_;
    bool hadOld_ = false;
};

}  // namespace scheme_test
