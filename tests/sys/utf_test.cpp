// The platform layer's UTF-8 <-> UTF-16 conversion: well-formed texts convert both ways
// unchanged, and every kind of malformed input becomes U+FFFD without losing what follows.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "case_name.h"
#include "sys/utf.h"

namespace {

using zeltest::PrintTo;  // table rows print as their names

// One text in both forms. For the malformed tables one side is the input and the other the
// conversion's expected result.
struct Case {
    const char* name;
    std::string_view utf8;
    std::u16string_view utf16;
};

// Texts whose two forms are exact counterparts.
constexpr Case kWellFormed[] = {
    {.name = "Empty", .utf8 = "", .utf16 = u""},
    {.name = "Ascii", .utf8 = "/dev/simloop7", .utf16 = u"/dev/simloop7"},
    {.name = "TwoByteUmlauts", .utf8 = "L\xC3\xB6schen \xC3\x9C", .utf16 = u"L\u00F6schen \u00DC"},
    {.name = "LastTwoByte", .utf8 = "\xDF\xBF", .utf16 = u"\u07FF"},
    {.name = "ThreeByteEuro", .utf8 = "5 \xE2\x82\xAC", .utf16 = u"5 \u20AC"},
    {.name = "LastBmpCharacter", .utf8 = "\xEF\xBF\xBF", .utf16 = u"\uFFFF"},
    {.name = "FourByteIsASurrogatePair", .utf8 = "\xF0\x9F\x98\x80!", .utf16 = u"\xD83D\xDE00!"},
    {.name = "LastCodePoint", .utf8 = "\xF4\x8F\xBF\xBF", .utf16 = u"\xDBFF\xDFFF"},
};

class UtfWellFormed : public testing::TestWithParam<Case> {};

TEST_P(UtfWellFormed, ConvertsBothWaysUnchanged) {
    const Case& c = GetParam();
    EXPECT_EQ(sys::Utf16FromUtf8(c.utf8), c.utf16);
    EXPECT_EQ(sys::Utf8FromUtf16(c.utf16), c.utf8);
    EXPECT_TRUE(sys::IsWellFormedUtf16(c.utf16));
}

INSTANTIATE_TEST_SUITE_P(Texts, UtfWellFormed, testing::ValuesIn(kWellFormed), zeltest::CaseName());

// Malformed UTF-8 in, UTF-16 out: each byte that starts no well-formed sequence is one
// U+FFFD, and the conversion picks up again at the next byte.
constexpr Case kMalformedUtf8[] = {
    {.name = "StrayContinuation", .utf8 = "a\x80z", .utf16 = u"a\uFFFDz"},
    {.name = "InvalidLeadByte", .utf8 = "\xF8\xFF", .utf16 = u"\uFFFD\uFFFD"},
    {.name = "OverlongSlash", .utf8 = "\xC0\xAF", .utf16 = u"\uFFFD\uFFFD"},
    {.name = "OverlongThreeByte", .utf8 = "\xE0\x80\xAF", .utf16 = u"\uFFFD\uFFFD\uFFFD"},
    {.name = "EncodedSurrogate", .utf8 = "\xED\xA0\x80", .utf16 = u"\uFFFD\uFFFD\uFFFD"},
    {.name = "BeyondU10FFFF", .utf8 = "\xF4\x90\x80\x80", .utf16 = u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {.name = "CutOffAtTheEnd", .utf8 = "x\xE2\x82", .utf16 = u"x\uFFFD\uFFFD"},
    {.name = "CutOffBeforeAscii", .utf8 = "\xE2\x82z", .utf16 = u"\uFFFD\uFFFDz"},
    {.name = "CutOffBeforeAnotherLead", .utf8 = "\xC3\xC3\xB6", .utf16 = u"\uFFFD\u00F6"},
};

class Utf8Malformed : public testing::TestWithParam<Case> {};

TEST_P(Utf8Malformed, BecomesReplacementCharacters) {
    EXPECT_EQ(sys::Utf16FromUtf8(GetParam().utf8), GetParam().utf16);
}

INSTANTIATE_TEST_SUITE_P(Bytes, Utf8Malformed, testing::ValuesIn(kMalformedUtf8),
                         zeltest::CaseName());

// UTF-16 with unpaired surrogates in, UTF-8 out: each becomes U+FFFD (EF BF BD), and the
// text is not well-formed.
constexpr Case kMalformedUtf16[] = {
    {.name = "HighAtTheEnd", .utf8 = "a\xEF\xBF\xBD", .utf16 = u"a\xD83D"},
    {.name = "HighBeforeAscii", .utf8 = "\xEF\xBF\xBDz", .utf16 = u"\xD83Dz"},
    {.name = "LoneLow", .utf8 = "\xEF\xBF\xBD", .utf16 = u"\xDE00"},
    {.name = "PairInTheWrongOrder", .utf8 = "\xEF\xBF\xBD\xEF\xBF\xBD", .utf16 = u"\xDE00\xD83D"},
    {.name = "TwoHighsThenALow",
     .utf8 = "\xEF\xBF\xBD\xF0\x9F\x98\x80",
     .utf16 = u"\xD83D\xD83D\xDE00"},
};

class Utf16Malformed : public testing::TestWithParam<Case> {};

TEST_P(Utf16Malformed, BecomesReplacementCharacters) {
    EXPECT_EQ(sys::Utf8FromUtf16(GetParam().utf16), GetParam().utf8);
    EXPECT_FALSE(sys::IsWellFormedUtf16(GetParam().utf16));
}

INSTANTIATE_TEST_SUITE_P(Units, Utf16Malformed, testing::ValuesIn(kMalformedUtf16),
                         zeltest::CaseName());

}  // namespace
