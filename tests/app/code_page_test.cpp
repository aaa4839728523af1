// The 8-bit code page: Windows-1252 both ways, the default character, other charsets.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "case_name.h"
#include "sys/qt/ansi_code_page.h"

namespace {

using sys::qt::AnsiCodePage;

struct Case {
    const char* name;
    const char* charset;
    std::u16string wide;  // what the text is
    std::string bytes;    // what it becomes in the code page
};

using zeltest::PrintTo;  // table rows print as their names

// Each case converts both ways, so the table checks both directions of each row.
const Case kRoundTrips[] = {
    {.name = "Ascii", .charset = "WINDOWS-1252", .wide = u"ZEL 123", .bytes = "ZEL 123"},
    {.name = "Latin1Umlauts",
     .charset = "WINDOWS-1252",
     .wide = u"L\u00f6schvorgang \u00c4\u00df",
     .bytes = "L\xf6schvorgang \xc4\xdf"},
    {.name = "EuroAndQuotes",
     .charset = "WINDOWS-1252",
     .wide = u"\u20ac\u201c\u201d\u2122\u0178",
     .bytes = "\x80\x93\x94\x99\x9f"},
    {.name = "UnusedBytesKeepTheirC1Value",
     .charset = "WINDOWS-1252",
     .wide = u"\u0081\u008d\u008f\u0090\u009d",
     .bytes = "\x81\x8d\x8f\x90\x9d"},
    {.name = "Iso885915Euro",
     .charset = "ISO-8859-15",
     .wide = u"\u20ac\u0160",
     .bytes = "\xa4\xa6"},
};

class CodePageRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(CodePageRoundTrip, ConvertsBothWays) {
    const Case& c = GetParam();
    const std::unique_ptr<AnsiCodePage> page = AnsiCodePage::ForCharset(c.charset);
    ASSERT_TRUE(page) << c.charset;
    const QString wide = QString::fromStdU16String(c.wide);
    EXPECT_EQ(page->FromWide(wide), c.bytes);
    EXPECT_EQ(page->ToWide(c.bytes.data(), c.bytes.size()), wide);
}

INSTANTIATE_TEST_SUITE_P(Table, CodePageRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         zeltest::CaseName());

TEST(CodePage, CharactersOutsideBecomeOneDefaultCharacterEach) {
    const std::unique_ptr<AnsiCodePage> page = AnsiCodePage::ForCharset("CP1252");
    ASSERT_TRUE(page);
    // Cyrillic, CJK, an emoji (a surrogate pair: one character, one '?'), a lone surrogate.
    const QString text = QString::fromStdU16String(u"a\u0416\u65e5\U0001F600b\xd800");
    EXPECT_EQ(page->FromWide(text), "a???b?");
    const std::unique_ptr<AnsiCodePage> latin9 = AnsiCodePage::ForCharset("ISO-8859-15");
    ASSERT_TRUE(latin9);
    EXPECT_EQ(latin9->FromWide(text), "a???b?");
}

TEST(CodePage, ZeroBytesAreConvertedLikeAnyOther) {
    const std::unique_ptr<AnsiCodePage> page = AnsiCodePage::ForCharset("WINDOWS-1252");
    const char bytes[] = {'a', 0, 'b'};
    EXPECT_EQ(page->ToWide(bytes, 3), QString::fromStdU16String(std::u16string(u"a\0b", 3)));
}

TEST(CodePage, UndefinedBytesOfOtherCharsetsBecomeReplacementCharacters) {
    // ISO-8859-6 leaves 0xA1 to 0xA3 without a character.
    const std::unique_ptr<AnsiCodePage> page = AnsiCodePage::ForCharset("ISO-8859-6");
    ASSERT_TRUE(page);
    const char bytes[] = {'x', static_cast<char>(0xA1), 'y'};
    EXPECT_EQ(page->ToWide(bytes, 3), QString::fromStdU16String(u"x\ufffdy"));
}

TEST(CodePage, Utf8AndUnknownCharsetsAreRefused) {
    EXPECT_FALSE(AnsiCodePage::ForCharset("UTF-8"));
    EXPECT_FALSE(AnsiCodePage::ForCharset("utf8"));
    EXPECT_FALSE(AnsiCodePage::ForCharset("NO-SUCH-CHARSET-42"));
}

TEST(CodePage, CurrentIsAnEightBitCodePageAndStaysTheSame) {
    const AnsiCodePage& first = AnsiCodePage::Current();
    EXPECT_NE(first.Name(), "UTF-8");
    EXPECT_EQ(&first, &AnsiCodePage::Current());
    // Under a UTF-8 or C locale (the test machines) the program uses Windows-1252.
    const char* lang = std::getenv("LC_ALL");
    if (!lang || !*lang)
        lang = std::getenv("LC_CTYPE");
    if (!lang || !*lang)
        lang = std::getenv("LANG");
    const std::string locale = lang ? lang : "";
    if (locale.empty() || locale == "C" || locale == "POSIX" ||
        locale.find("UTF-8") != std::string::npos || locale.find("utf8") != std::string::npos) {
        EXPECT_EQ(first.Name(), "WINDOWS-1252");
    }
}

}  // namespace
