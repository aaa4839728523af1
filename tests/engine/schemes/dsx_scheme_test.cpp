#include "engine/dsx_scheme.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "case_name.h"
#include "environment.h"
#include "scheme_test_util.h"
#include "temp_dir.h"

using scheme_test::FillGuarded;
using scheme_test::FirstNot;
using scheme_test::k2Pow31;
using scheme_test::k2Pow32;
using scheme_test::ScopedTimeZone;

namespace {

using zeltest::PrintTo;  // table rows print as their names

constexpr std::time_t kStart = 1700000000;  // 14 Nov 2023 22:13:20 UTC

struct StampCase {
    const char* name;
    const char* zone;
    std::time_t start;
    const char* text;
};

const StampCase kStampCases[] = {
    {.name = "Utc",
     .zone = "UTC0",
     .start = kStart,
     .text = "ZEL Tamblevor 1.0 14-Nov-2023 22:13:20 "},
    {.name = "LocalTimeCrossesMidnight",
     .zone = "XYZ-2",
     .start = kStart,
     .text = "ZEL Tamblevor 1.0 15-Nov-2023 00:13:20 "},
    {.name = "LeadingZeros",
     .zone = "UTC0",
     .start = 1704067200,
     .text = "ZEL Tamblevor 1.0 01-Jan-2024 00:00:00 "},
    {.name = "September",
     .zone = "UTC0",
     .start = 1694000000,
     .text = "ZEL Tamblevor 1.0 06-Sep-2023 11:33:20 "},
};

class DsxStamp : public testing::TestWithParam<StampCase> {};

TEST_P(DsxStamp, TextNamesToolAndLocalStartTime) {
    const StampCase& c = GetParam();
    ScopedTimeZone zone(c.zone);
    DsxScheme scheme(c.start);
    EXPECT_STREQ(scheme.GetStampText(), c.text);
    ASSERT_EQ(std::strlen(scheme.GetStampText()), DsxScheme::kTextLength);
}

INSTANTIATE_TEST_SUITE_P(Times, DsxStamp, testing::ValuesIn(kStampCases), zeltest::CaseName());

// A process whose locale follows the environment (as the Qt shell's does) still stamps the
// English month, so the text keeps its 39 characters. The German locale is built for the test.
TEST(DsxScheme, StampIgnoresTheProcessLocale) {
    zeltest::TempDir folder("zel-locale-");
    const std::string dir = folder.Path().string();
    struct Cleanup {
        std::string locale;
        ~Cleanup() {
            std::setlocale(LC_ALL, locale.c_str());
            zeltest::UnsetEnv("LOCPATH");
        }
    } cleanup{std::setlocale(LC_ALL, nullptr)};
    const std::string build = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0) {
        GTEST_SKIP() << "localedef could not build de_DE.UTF-8 (package locales missing?)";
    }
    zeltest::SetEnv("LOCPATH", dir);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "the German locale built for the test does not load";
    }
    ScopedTimeZone zone("UTC0");
    const std::time_t october = 1697000000;  // 11 Oct 2023 04:53:20 UTC
    char localised[16];
    std::strftime(localised, sizeof localised, "%b", std::gmtime(&october));
    ASSERT_STREQ(localised, "Okt") << "the locale should localise the month";

    DsxScheme scheme(october);
    EXPECT_STREQ(scheme.GetStampText(), "ZEL Tamblevor 1.0 11-Oct-2023 04:53:20 ");
}

TEST(DsxScheme, SameSecondSameText) {
    DsxScheme first(kStart), second(kStart), later(kStart + 1);
    EXPECT_STREQ(first.GetStampText(), second.GetStampText());
    EXPECT_STRNE(first.GetStampText(), later.GetStampText());
}

TEST(DsxScheme, ClockBuiltTextIsCurrentTime) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t before = std::time(nullptr);
        DsxScheme fromClock;
        if (std::time(nullptr) != before) {
            continue;
        }
        EXPECT_STREQ(fromClock.GetStampText(), DsxScheme(before).GetStampText());
        return;
    }
    FAIL() << "the clock kept changing second";
}

TEST(DsxScheme, ZerosAndOnesPasses) {
    DsxScheme scheme(kStart);
    const std::pair<std::uint32_t, unsigned char> passes[] = {
        {0, 0x00}, {1, 0x00}, {2, 0xFF}, {3, 0xFF}};
    for (const auto& [pass, value] : passes) {
        for (std::uint32_t length : {1u, 511u, 512u, 4096u}) {
            EXPECT_EQ(FirstNot(FillGuarded(scheme, pass, k2Pow32 + 5, length), value), -1)
                << "pass " << pass << " length " << length;
        }
    }
}

struct OffsetCase {
    const char* name;
    SectorNumber sector;
    std::uint32_t length;
    std::uint32_t offset;  // where in the text the sector starts
};

const OffsetCase kOffsetCases[] = {
    // 512 mod 39 = 5.
    {.name = "S512_Sector0", .sector = 0, .length = 512, .offset = 0},
    {.name = "S512_Sector1", .sector = 1, .length = 512, .offset = 5},
    {.name = "S512_Sector8", .sector = 8, .length = 512, .offset = 1},
    // 4096 mod 39 = 1.
    {.name = "S4096_Sector1", .sector = 1, .length = 4096, .offset = 1},
    {.name = "S4096_Sector38", .sector = 38, .length = 4096, .offset = 38},
    {.name = "S4096_Sector39", .sector = 39, .length = 4096, .offset = 0},
    {.name = "S4096_Sector40", .sector = 40, .length = 4096, .offset = 1},
    // Above 32 bits, and where sector × length no longer fits 64 bits.
    {.name = "S512_Sector2p31", .sector = k2Pow31, .length = 512, .offset = 16},
    {.name = "S512_Sector2p32", .sector = k2Pow32, .length = 512, .offset = 32},
    {.name = "S4096_Sector2p32plus1", .sector = k2Pow32 + 1, .length = 4096, .offset = 23},
    {.name = "S512_LastSector", .sector = ~SectorNumber{0}, .length = 512, .offset = 36},
    {.name = "S4096_LastSector", .sector = ~SectorNumber{0}, .length = 4096, .offset = 15},
    {.name = "Odd511_Sector5", .sector = 5, .length = 511, .offset = 20},
    {.name = "Tiny4_Sector3", .sector = 3, .length = 4, .offset = 12},
    {.name = "LargerThanTile", .sector = 2, .length = 9001, .offset = 23},
};

class DsxText : public testing::TestWithParam<OffsetCase> {};

// The sector holds the text from its offset on, wrapping round every 39 bytes, to its last
// byte; the write pass and its verify pass give the same bytes.
TEST_P(DsxText, SectorContinuesTheText) {
    const OffsetCase& c = GetParam();
    ScopedTimeZone zone("UTC0");
    DsxScheme scheme(kStart);
    const std::string text = scheme.GetStampText();
    const auto bytes = FillGuarded(scheme, 4, c.sector, c.length);
    for (std::uint32_t i = 0; i < c.length; ++i) {
        ASSERT_EQ(bytes[i], static_cast<unsigned char>(text[(c.offset + i) % 39])) << "byte " << i;
    }
    EXPECT_EQ(FillGuarded(scheme, 5, c.sector, c.length), bytes);
}

INSTANTIATE_TEST_SUITE_P(Offsets, DsxText, testing::ValuesIn(kOffsetCases), zeltest::CaseName());

TEST(DsxScheme, TextNeverCarriesItsTerminator) {
    DsxScheme scheme(kStart);
    for (SectorNumber sector : {0, 1, 2}) {
        for (unsigned char b : FillGuarded(scheme, 4, sector, 39 * 3 + 7)) {
            ASSERT_NE(b, 0) << "sector " << sector;
        }
    }
}

struct VerifyCase {
    const char* name;
    std::uint32_t pass;
    SectorNumber sector;
    std::uint32_t length;
    long flip;  // index of the byte changed after reading back, or -1
    int verified;
};

const VerifyCase kVerifyCases[] = {
    {.name = "ZerosIntact", .pass = 1, .sector = 3, .length = 512, .flip = -1, .verified = 1},
    {.name = "ZerosLastByte", .pass = 1, .sector = 3, .length = 512, .flip = 511, .verified = 0},
    {.name = "OnesIntact", .pass = 3, .sector = 0, .length = 4096, .flip = -1, .verified = 1},
    {.name = "OnesFirstByte", .pass = 3, .sector = 0, .length = 4096, .flip = 0, .verified = 0},
    {.name = "TextIntact", .pass = 5, .sector = 8, .length = 512, .flip = -1, .verified = 1},
    {.name = "TextLastByte", .pass = 5, .sector = 8, .length = 512, .flip = 511, .verified = 0},
    {.name = "TextMiddle",
     .pass = 5,
     .sector = k2Pow32 + 1,
     .length = 4096,
     .flip = 2000,
     .verified = 0},
    {.name = "TextOddLengthLastByte",
     .pass = 5,
     .sector = 7,
     .length = 13,
     .flip = 12,
     .verified = 0},
    {.name = "EmptySector", .pass = 5, .sector = 1, .length = 0, .flip = -1, .verified = 1},
};

class DsxVerify : public testing::TestWithParam<VerifyCase> {};

// The read pass checks what the write pass before it wrote.
TEST_P(DsxVerify, ComparesWithWhatTheWritePassWrote) {
    const VerifyCase& c = GetParam();
    DsxScheme scheme(kStart);
    auto sector = FillGuarded(scheme, c.pass - 1, c.sector, c.length);
    if (c.flip >= 0) {
        sector[c.flip] ^= 0x01;
    }
    EXPECT_EQ(scheme.Verify(c.pass, c.sector, sector.data(), c.length), c.verified);
}

INSTANTIATE_TEST_SUITE_P(ReadBack, DsxVerify, testing::ValuesIn(kVerifyCases), zeltest::CaseName());

TEST(DsxScheme, VerifyAcrossChangingSectorSizes) {
    DsxScheme scheme(kStart);
    for (std::uint32_t length : {512u, 4096u, 512u, 1u, 4096u}) {
        const auto sector = FillGuarded(scheme, 4, 11, length);
        EXPECT_EQ(scheme.Verify(5, 11, sector.data(), length), 1) << "length " << length;
        EXPECT_EQ(scheme.Verify(5, 12, sector.data(), length), length % 39 == 0 ? 1 : 0)
            << "the next sector's text starts elsewhere, length " << length;
    }
}

// Verify asks the scheme's own Fill for the expected bytes, so a refined Fill is honoured.
TEST(DsxScheme, VerifyUsesTheVirtualFill) {
    struct Sevens : DsxScheme {
        using DsxScheme::DsxScheme;
        void Fill(std::uint32_t, SectorNumber, unsigned char* buffer,
                  std::uint32_t length) override {
            std::memset(buffer, 0x77, length);
        }
    } scheme(kStart);
    const std::vector<unsigned char> sevens(512, 0x77);
    EXPECT_EQ(scheme.Verify(1, 0, sevens.data(), 512), 1);
}

}  // namespace
