// Digit grouping of the disk list and the drive summary, and the reader of a drive's wide
// texts that the worker, the list and the dialog share.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "disklib/digit_grouping.h"
#include "disklib/drive_text.h"
#include "drive_fixture.h"

namespace {

TEST(DigitGrouping, GroupsByThreeFromTheRight) {
    const struct {
        std::int64_t value;
        const char16_t* grouped;
    } cases[] = {
        {0, u"0"},
        {999, u"999"},
        {1000, u"1,000"},
        {953869, u"953,869"},
        {1953525168, u"1,953,525,168"},
        {std::numeric_limits<std::int64_t>::max(), u"9,223,372,036,854,775,807"},
        // The text is grouped as it stands, as the dialog groups a formatted number.
        {-1000, u"-1,000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GroupedDecimal(c.value), c.grouped) << c.value;
    EXPECT_EQ(GroupDigits(u""), u"");
    EXPECT_EQ(GroupDigits(u"12"), u"12");
    EXPECT_EQ(GroupDigits(u"1234"), u"1,234");
}

class DriveTextTest : public DriveTest {};

TEST_F(DriveTextTest, ReadsEachTextWholeAndEmptyWhereThereIsNone) {
    m_machine.AddDisk(u"/dev/simsd0");
    m_machine.AddDisk(u"/dev/simsd1");
    m_machine.AddVolume().Extent(0).Path(u"D:\\");
    m_machine.AddVolume().Extent(0).Path(u"C:\\");
    m_machine.AddVolume().Extent(0).Path(u"C:\\mnt\\data\\");
    Drive& first = *Drives().at(0);
    Drive& second = *Drives().at(1);
    EXPECT_EQ(ReadDriveText(first, &Drive::GetDevicePath), u"/dev/simsd0");
    EXPECT_EQ(ReadDriveText(first, &Drive::GetDriveLetters), u"CD");
    EXPECT_EQ(ReadDriveText(first, &Drive::GetMountPoints), u"C:\\mnt\\data\\");
    EXPECT_EQ(ReadDriveText(second, &Drive::GetDevicePath), u"/dev/simsd1");
    EXPECT_EQ(ReadDriveText(second, &Drive::GetDriveLetters), u"");
    EXPECT_EQ(ReadDriveText(second, &Drive::GetMountPoints), u"");
}

}  // namespace
