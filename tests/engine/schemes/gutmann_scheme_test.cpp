/*
 * Checks the bytes that Fill writes for each of the 35 passes of the Gutmann scheme. Passes 6-8
 * and 25-30 are compared with literal rows and with a modular rule, passes 4, 5 and 9-24 with one
 * value per pass, and the rest with a reference generator. The expected pattern and fixed bytes
 * follow from the pass and the disk offset alone, so those tests may fill in any order. The random
 * passes share one generator inside the scheme, so the last test has to keep its fills and its
 * reference draws in step.
 */
#include "engine/gutmann_scheme.h"

#include <gtest/gtest.h>

#include <vector>

#include "case_name.h"
#include "scheme_test_util.h"

using scheme_test::Draw;
using scheme_test::FillGuarded;
using scheme_test::FirstNot;
using scheme_test::Hex;
using scheme_test::k2Pow31;
using scheme_test::k2Pow32;

namespace {

using zeltest::PrintTo;  // table rows print as their names

constexpr std::uint32_t kClock = 1700000000;
// kB is the bitwise complement of kA (0x92 against 0x6D). None of the six bytes is 0, so a byte
// left unwritten in a zeroed buffer matches neither pattern.
const unsigned char kA[3] = {0x92, 0x49, 0x24};
const unsigned char kB[3] = {0x6D, 0xB6, 0xDB};

struct PatternCase {
    const char* name;
    std::uint32_t pass;
    SectorNumber sector;
    std::uint32_t length;
    // Must not be longer than length, because the test reads this many bytes from the filled
    // sector; the 1-byte row therefore lists a single byte.
    std::vector<unsigned char> head;  // the first bytes of the sector
    unsigned char tail;               // its last byte
};

// The expected bytes are literals, independent of the formula in the next test. A2_512_Sector1,
// for example, has rotation 2 and starts at disk offset 512: (512 + 2) mod 3 = 1 gives 49 24 92,
// and the last byte, (512 + 511 + 2) mod 3 = 2, gives 24.
const PatternCase kPatternCases[] = {
    // 512 mod 3 = 2: sectors 0, 1, 2, 3 start at phases 0, 2, 1, 0.
    {.name = "A0_512_Sector0",
     .pass = 6,
     .sector = 0,
     .length = 512,
     .head = {0x92, 0x49, 0x24},
     .tail = 0x49},
    {.name = "A0_512_Sector1",
     .pass = 6,
     .sector = 1,
     .length = 512,
     .head = {0x24, 0x92, 0x49},
     .tail = 0x92},
    {.name = "A0_512_Sector2",
     .pass = 6,
     .sector = 2,
     .length = 512,
     .head = {0x49, 0x24, 0x92},
     .tail = 0x24},
    {.name = "A0_512_Sector3",
     .pass = 6,
     .sector = 3,
     .length = 512,
     .head = {0x92, 0x49, 0x24},
     .tail = 0x49},
    {.name = "A1_512_Sector0",
     .pass = 7,
     .sector = 0,
     .length = 512,
     .head = {0x49, 0x24, 0x92},
     .tail = 0x24},
    {.name = "A2_512_Sector1",
     .pass = 8,
     .sector = 1,
     .length = 512,
     .head = {0x49, 0x24, 0x92},
     .tail = 0x24},
    {.name = "A0Again_512_Sector1",
     .pass = 25,
     .sector = 1,
     .length = 512,
     .head = {0x24, 0x92, 0x49},
     .tail = 0x92},
    {.name = "A2Again_512_Sector0",
     .pass = 27,
     .sector = 0,
     .length = 512,
     .head = {0x24, 0x92, 0x49},
     .tail = 0x92},
    {.name = "B0_512_Sector0",
     .pass = 28,
     .sector = 0,
     .length = 512,
     .head = {0x6D, 0xB6, 0xDB},
     .tail = 0xB6},
    {.name = "B1_512_Sector1",
     .pass = 29,
     .sector = 1,
     .length = 512,
     .head = {0x6D, 0xB6, 0xDB},
     .tail = 0xB6},
    {.name = "B2_512_Sector2",
     .pass = 30,
     .sector = 2,
     .length = 512,
     .head = {0x6D, 0xB6, 0xDB},
     .tail = 0xB6},
    // 4096 mod 3 = 1: the phase of sector s is s mod 3.
    {.name = "A0_4096_Sector1",
     .pass = 6,
     .sector = 1,
     .length = 4096,
     .head = {0x49, 0x24, 0x92},
     .tail = 0x49},
    {.name = "A0_4096_Sector2",
     .pass = 6,
     .sector = 2,
     .length = 4096,
     .head = {0x24, 0x92, 0x49},
     .tail = 0x24},
    {.name = "B0_4096_Sector4",
     .pass = 28,
     .sector = 4,
     .length = 4096,
     .head = {0xB6, 0xDB, 0x6D},
     .tail = 0xB6},
    // 2^31 mod 3 = 2, 2^32 mod 3 = 1: the phase stays exact above 32 bits.
    {.name = "A0_512_Sector2p31",
     .pass = 6,
     .sector = k2Pow31,
     .length = 512,
     .head = {0x49, 0x24, 0x92},
     .tail = 0x24},
    {.name = "A0_512_Sector2p32",
     .pass = 6,
     .sector = k2Pow32,
     .length = 512,
     .head = {0x24, 0x92, 0x49},
     .tail = 0x92},
    // Lengths that are no multiple of 3 or 4 are filled to the last byte.
    {.name = "A0_4Bytes_Sector1",
     .pass = 6,
     .sector = 1,
     .length = 4,
     .head = {0x49, 0x24, 0x92},
     .tail = 0x49},
    {.name = "B0_5Bytes_Sector1",
     .pass = 28,
     .sector = 1,
     .length = 5,
     .head = {0xDB, 0x6D, 0xB6},
     .tail = 0x6D},
    {.name = "A0_1Byte_Sector2", .pass = 6, .sector = 2, .length = 1, .head = {0x24}, .tail = 0x24},
};

class GutmannPattern : public testing::TestWithParam<PatternCase> {};

TEST_P(GutmannPattern, HeadAndTailOfSector) {
    const PatternCase& c = GetParam();
    GutmannScheme scheme(kClock);
    const auto bytes = FillGuarded(scheme, c.pass, c.sector, c.length);
    // An ASSERT, because the lines below take iterators and the last byte from this vector.
    ASSERT_EQ(bytes.size(), c.length);
    EXPECT_EQ(Hex({bytes.begin(), bytes.begin() + c.head.size()}), Hex(c.head));
    EXPECT_EQ(bytes.back(), c.tail);
}

INSTANTIATE_TEST_SUITE_P(Phases, GutmannPattern, testing::ValuesIn(kPatternCases),
                         zeltest::CaseName());

// The rule itself: the byte at disk offset o = sector × length + i is P[(o + rotation) mod 3],
// the offset taken exactly even where sector × length passes 64 bits (the last sector number
// below), and sectors larger than the scheme's internal tile.
TEST(GutmannScheme, PatternPassesAreOneStreamAcrossSectors) {
    struct Pass {
        std::uint32_t pass;
        const unsigned char* pattern;
        unsigned rotation;
    };
    // Passes 25-27 repeat 6-8, and 28-30 go through the same three rotations with kB.
    const Pass passes[] = {{6, kA, 0},  {7, kA, 1},  {8, kA, 2},  {25, kA, 0}, {26, kA, 1},
                           {27, kA, 2}, {28, kB, 0}, {29, kB, 1}, {30, kB, 2}};
    GutmannScheme scheme(kClock);
    for (const Pass& p : passes) {
        // No length here is a multiple of 3, so the phase moves from one sector to the next: by 1
        // for 1, 4, 4096, 4099 and 9001, by 2 for 2, 5 and 512.
        for (std::uint32_t length : {1u, 2u, 4u, 5u, 512u, 4096u, 4099u, 9001u}) {
            // 2^32 + 2 is a multiple of 3 and so starts at phase 0; its low 32 bits alone, 2,
            // would give phase 1 at length 512.
            for (SectorNumber sector : {SectorNumber{0}, SectorNumber{1}, SectorNumber{2},
                                        k2Pow31 + 1, k2Pow32 + 2, ~SectorNumber{0}}) {
                std::vector<unsigned char> bytes(length);
                scheme.Fill(p.pass, sector, bytes.data(), length);
                // 2^64 mod 3 is 1, so a product wrapped to 64 bits would shift the phase. For the
                // last sector at length 512 the exact product is a multiple of 3, phase 0, but the
                // wrapped one, 2^64 - 512, would give phase 2.
                const unsigned __int128 base = static_cast<unsigned __int128>(sector) * length;
                for (std::uint32_t i = 0; i < length; ++i) {
                    const unsigned expected = p.pattern[(base + i + p.rotation) % 3];
                    ASSERT_EQ(bytes[i], expected) << "pass " << p.pass << " sector " << sector
                                                  << " length " << length << " byte " << i;
                }
            }
        }
    }
}

TEST(GutmannScheme, FixedPasses) {
    GutmannScheme scheme(kClock);
    std::vector<std::pair<std::uint32_t, unsigned char>> fixed = {{4, 0x55}, {5, 0xAA}};
    for (std::uint32_t pass = 9; pass <= 24; ++pass) {
        // Runs from 0x00 at pass 9 to 15 × 0x11 = 0xFF at pass 24, so the cast loses nothing. Pass
        // 14 gives 5 × 0x11 = 0x55 and pass 19 gives 10 × 0x11 = 0xAA.
        fixed.emplace_back(pass, static_cast<unsigned char>((pass - 9) * 0x11));
    }
    for (const auto& [pass, value] : fixed) {
        for (std::uint32_t length : {3u, 511u, 4096u}) {
            EXPECT_EQ(FirstNot(FillGuarded(scheme, pass, k2Pow32 + 1, length), value), -1)
                << "pass " << pass << " length " << length;
        }
    }
    // The two values that come round again in the sixteen-step run.
    EXPECT_EQ(FirstNot(FillGuarded(scheme, 14, 3, 512), 0x55), -1);
    EXPECT_EQ(FirstNot(FillGuarded(scheme, 19, 3, 512), 0xAA), -1);
}

// The random passes 0-3 and 31-34 draw exactly length bytes each; the 27 passes between draw
// nothing, so the stream runs on from the first four passes into the last four.
TEST(GutmannScheme, RandomPassesDrawOneStream) {
    GutmannScheme scheme(kClock);
    ByteRandom reference;
    reference.SeedFromTime(kClock);
    // The passes must run in ascending order on this one scheme, since each random byte depends on
    // how many were drawn before it.
    for (std::uint32_t pass = 0; pass < 35; ++pass) {
        for (SectorNumber sector = 0; sector < 3; ++sector) {
            for (std::uint32_t length : {512u, 0u, 4096u, 7u}) {
                const auto bytes = FillGuarded(scheme, pass, sector, length);
                // The middle passes are filled but not compared here; a byte drawn by one of them
                // would show up as a mismatch at pass 31. The first four passes draw 4 × 3 × (512
                // + 0 + 4096 + 7) = 55380 bytes, so pass 31 has to begin with byte 55380 of the
                // stream, counted from 0.
                if (pass < 4 || pass > 30) {
                    ASSERT_EQ(bytes, Draw(reference, length))
                        << "pass " << pass << " sector " << sector << " length " << length;
                }
            }
        }
    }
}

}  // namespace
