#include "engine/standard_schemes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "case_name.h"
#include "scheme_test_util.h"

using scheme_test::Draw;
using scheme_test::FillGuarded;
using scheme_test::FirstNot;
using scheme_test::k2Pow31;
using scheme_test::k2Pow32;

namespace {

using zeltest::PrintTo;  // table rows print as their names

constexpr std::uint32_t kClock = 0x6543A1B2;
constexpr int kRandom = -1;

struct StandardCase {
    const char* name;
    std::function<std::unique_ptr<WipeScheme>()> make;
    std::vector<int> passes;  // the byte value of each pass, or kRandom
};

const StandardCase kStandardCases[] = {
    {.name = "Dod",
     .make = [] { return std::make_unique<DodScheme>(kClock); },
     .passes = {0xAA, 0x55, kRandom}},
    {.name = "Vsitr",
     .make = [] { return std::make_unique<VsitrScheme>(); },
     .passes = {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xAA}},
    {.name = "Schneier",
     .make = [] { return std::make_unique<SchneierScheme>(kClock); },
     .passes = {0xFF, 0x00, kRandom, kRandom, kRandom, kRandom, kRandom}},
};

class StandardScheme : public testing::TestWithParam<StandardCase> {};

// Fixed passes give their value in every byte, whatever the sector number and size; the sector
// numbers reach past 32 bits.
TEST_P(StandardScheme, FixedPassesFillEveryByte) {
    const StandardCase& c = GetParam();
    auto scheme = c.make();
    for (std::uint32_t pass = 0; pass < c.passes.size(); ++pass) {
        if (c.passes[pass] == kRandom) {
            continue;
        }
        for (SectorNumber sector : {SectorNumber{0}, SectorNumber{1}, k2Pow31, k2Pow32 + 3}) {
            for (std::uint32_t length : {1u, 4u, 511u, 512u, 4096u}) {
                const auto bytes = FillGuarded(*scheme, pass, sector, length);
                EXPECT_EQ(FirstNot(bytes, static_cast<unsigned char>(c.passes[pass])), -1)
                    << "pass " << pass << " sector " << sector << " length " << length;
            }
        }
    }
}

// Every random pass draws exactly length bytes per sector, in order, from a generator seeded
// with the clock's three low bytes; fixed passes draw nothing, and the stream runs on across
// sectors and passes. Length 0 writes and draws nothing.
TEST_P(StandardScheme, RandomPassesAreOneContinuousStream) {
    const StandardCase& c = GetParam();
    auto scheme = c.make();
    ByteRandom reference;
    reference.Seed(kClock & 0xFF, (kClock >> 8) & 0xFF, (kClock >> 16) & 0xFF);
    for (std::uint32_t pass = 0; pass < c.passes.size(); ++pass) {
        for (std::uint32_t length : {512u, 0u, 511u, 4096u, 3u}) {
            for (SectorNumber sector : {SectorNumber{0}, SectorNumber{1}, k2Pow32 + 9}) {
                const auto bytes = FillGuarded(*scheme, pass, sector, length);
                if (c.passes[pass] == kRandom) {
                    ASSERT_EQ(bytes, Draw(reference, length))
                        << "pass " << pass << " sector " << sector << " length " << length;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, StandardScheme, testing::ValuesIn(kStandardCases),
                         zeltest::CaseName());

TEST(StandardSchemes, FirstRandomSectorIsTheFreshStream) {
    DodScheme dod(kClock);
    SchneierScheme schneier(kClock);
    ByteRandom reference;
    reference.SeedFromTime(kClock);
    const auto first512 = Draw(reference, 512);
    EXPECT_EQ(FillGuarded(dod, 2, 0, 512), first512);
    EXPECT_EQ(FillGuarded(schneier, 2, 0, 512), first512);
}

TEST(StandardSchemes, SameSecondOrSameLowBytesGiveSameRandomBytes) {
    DodScheme first(kClock), sameSecond(kClock), otherTopByte(kClock ^ 0xFF000000u);
    DodScheme nextSecond(kClock + 1);
    const auto bytes = FillGuarded(first, 2, 0, 512);
    EXPECT_EQ(FillGuarded(sameSecond, 2, 0, 512), bytes);
    EXPECT_EQ(FillGuarded(otherTopByte, 2, 0, 512), bytes);
    EXPECT_NE(FillGuarded(nextSecond, 2, 0, 512), bytes);
}

}  // namespace
