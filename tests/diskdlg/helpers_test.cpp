// Digit grouping and the search among seen parent devices; both work on a dialog object
// whose window was never created.
#include "case_name.h"
#include "disk_dlg_fixture.h"

namespace diskdlg_test {
namespace {

using zeltest::PrintTo;  // table rows print as their names

// A row of the digit grouping table. The text travels as a QString, but the suffix is handed over
// as the raw pointer, which lets one row pass null where the others pass a string.
struct GroupingCase {
    const char* name;
    const char16_t* text;
    const char16_t* suffix;  // null: none
    const char16_t* expected;
};

// The lengths sit on both sides of the group boundaries: three digits stay whole, four get a comma
// after the first, and six must not start with one. The nineteen digits are the largest signed
// 64-bit value, far past what a detour through a 32-bit number could carry.
const GroupingCase kGrouping[] = {
    {.name = "SevenDigits", .text = u"1234567", .suffix = u"", .expected = u"1,234,567"},
    {.name = "ThreeDigits", .text = u"123", .suffix = u"", .expected = u"123"},
    {.name = "SixDigits", .text = u"123456", .suffix = u"", .expected = u"123,456"},
    {.name = "FourDigits", .text = u"1234", .suffix = u"", .expected = u"1,234"},
    {.name = "TwoDigits", .text = u"12", .suffix = u"", .expected = u"12"},
    {.name = "OneDigit", .text = u"1", .suffix = u"", .expected = u"1"},
    {.name = "Empty", .text = u"", .suffix = u"", .expected = u""},
    {.name = "Zero", .text = u"0", .suffix = u"", .expected = u"0"},
    {.name = "MegabyteSuffix", .text = u"76319", .suffix = u" MB", .expected = u"76,319 MB"},
    {.name = "NineteenDigits",
     .text = u"9223372036854775807",
     .suffix = u"",
     .expected = u"9,223,372,036,854,775,807"},
    {.name = "NullSuffix", .text = u"1000", .suffix = nullptr, .expected = u"1,000"},
};

class CommaIzeTest : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(CommaIzeTest, GroupsDigitsByThreeAndAppendsTheSuffix) {
    const GroupingCase& c = GetParam();
    CZelDiskDlg dlg;  // no window, no disks
    QString text = QString::fromUtf16(c.text);
    // The string is edited in place. The suffix must not shift the groups: 76319 with " MB"
    // becomes "76,319 MB", and the blank in it comes from the suffix itself.
    dlg.CommaIzeAndSuffix(&text, c.suffix);
    EXPECT_EQ(text, QString::fromUtf16(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Digits, CommaIzeTest, ::testing::ValuesIn(kGrouping), zeltest::CaseName());

// TEST does not use the parameterized fixture of the same name, so this runs once and not per
// table row.
TEST(CommaIzeTest, NullTextIsLeftAlone) {
    CZelDiskDlg dlg;
    dlg.CommaIzeAndSuffix(nullptr, u" MB");  // must not crash
}

// The expected value is a zero-based position. A miss is -1, since 0 already means a hit on the
// first element.
struct SearchCase {
    const char* name;
    std::vector<sys::DWORD> values;
    sys::DWORD value;
    int expected;
};

// The duplicate 5 shows that the search stops at the first hit, 0 and not 2. A zero parent is an
// ordinary value to find, not an end mark.
const SearchCase kSearches[] = {
    {.name = "EmptyArray", .values = {}, .value = 5, .expected = -1},
    {.name = "FirstOfTwoEqual", .values = {5, 7, 5}, .value = 5, .expected = 0},
    {.name = "Middle", .values = {5, 7, 5}, .value = 7, .expected = 1},
    {.name = "Missing", .values = {5, 7, 5}, .value = 6, .expected = -1},
    {.name = "ZeroParent", .values = {0x10, 0}, .value = 0, .expected = 1},
};

class IndexOfDWordTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(IndexOfDWordTest, FindsTheFirstEqualElement) {
    const SearchCase& c = GetParam();
    CZelDiskDlg dlg;
    const QList<sys::DWORD> array(c.values.begin(), c.values.end());
    EXPECT_EQ(Access::GetIndexOfDWord(dlg, &array, c.value), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Values, IndexOfDWordTest, ::testing::ValuesIn(kSearches),
                         zeltest::CaseName());

}  // namespace
}  // namespace diskdlg_test
