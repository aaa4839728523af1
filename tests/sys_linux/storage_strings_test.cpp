// Identity strings from device data (VPD page 0x80, IDENTIFY DEVICE): malformed data must
// neither crash nor be read past.
#include <gtest/gtest.h>

#include "case_name.h"
#include "storage_descriptors.h"

namespace {

using zeltest::PrintTo;  // table rows print as their names

using sys::host::DeviceStrings;

struct VpdCase {
    const char* name;
    std::string page;
    // Empty optional when the page gives no usable serial; an empty string would be a different
    // answer and fail the comparison.
    std::optional<std::string> serial;
};

// Joins raw header bytes and text. The length in header bytes 2 and 3 is not derived from the
// body, so a row can make the two disagree.
std::string Page(std::initializer_list<int> header, const std::string& body) {
    std::string p;
    for (int b : header)
        p.push_back(static_cast<char>(b));
    return p + body;
}

// The length is big-endian: 0x01, 0x00 claims 256 bytes where 3 follow, and the parser must stop
// at those 3. Blanks are trimmed at both ends, and a serial of nothing but blanks counts as none.
const VpdCase kVpdCases[] = {
    {.name = "Plain", .page = Page({0, 0x80, 0, 6}, "ZX1234"), .serial = "ZX1234"},
    {.name = "PaddedWithBlanks", .page = Page({0, 0x80, 0, 10}, "  ZX12    "), .serial = "ZX12"},
    {.name = "LengthBeyondTheData", .page = Page({0, 0x80, 0x01, 0x00}, "ABC"), .serial = "ABC"},
    {.name = "WrongPage", .page = Page({0, 0x83, 0, 3}, "ABC"), .serial = std::nullopt},
    {.name = "HeaderOnly", .page = Page({0, 0x80, 0, 0}, ""), .serial = std::nullopt},
    {.name = "Truncated", .page = Page({0, 0x80}, ""), .serial = std::nullopt},
    {.name = "AllBlanks", .page = Page({0, 0x80, 0, 4}, "    "), .serial = std::nullopt},
};

class VpdSerialTest : public testing::TestWithParam<VpdCase> {};

TEST_P(VpdSerialTest, Parses) {
    EXPECT_EQ(sys::host::SerialFromVpd80(GetParam().page), GetParam().serial);
}

INSTANTIATE_TEST_SUITE_P(Pages, VpdSerialTest, testing::ValuesIn(kVpdCases), zeltest::CaseName());

// IDENTIFY strings keep the first character of each pair in the high byte.
void PutAta(std::uint8_t (&id)[512], int word, const std::string& text, int words) {
    // Fills the whole field, padding with blanks as a drive does. The i ^ 1 swaps neighbours: for
    // word 10, character 0 goes to byte 21 and character 1 to byte 20.
    for (int i = 0; i < words * 2; ++i) {
        const char c = i < static_cast<int>(text.size()) ? text[i] : ' ';
        id[2 * word + (i ^ 1)] = static_cast<std::uint8_t>(c);
    }
}

TEST(IdentifyStrings, AreSwappedAndTrimmed) {
    std::uint8_t id[512] = {};
    PutAta(id, 10, "      SER-0001", 10);
    PutAta(id, 23, "FW1.2", 4);
    PutAta(id, 27, "ZEL TESTDISK 1000", 20);
    const DeviceStrings s = sys::host::StringsFromIdentify(id);
    EXPECT_EQ(s.serial, "SER-0001");
    EXPECT_EQ(s.revision, "FW1.2");
    EXPECT_EQ(s.product, "ZEL TESTDISK 1000");
    // IDENTIFY data has no vendor field, so the vendor stays unset instead of being guessed from
    // the model.
    EXPECT_FALSE(s.vendor.has_value());

    std::uint8_t blank[512] = {};
    // An empty text writes 20 blanks, which must give no serial rather than an empty one.
    PutAta(blank, 10, "", 10);
    EXPECT_FALSE(sys::host::StringsFromIdentify(blank).serial.has_value());
}

}  // namespace
