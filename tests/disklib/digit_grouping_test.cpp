// Digit grouping of the disk list and the drive summary, and the reader of a drive's wide
// texts that the worker, the list and the dialog share.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "disklib/digit_grouping.h"
#include "disklib/disk_columns.h"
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

// Whole mebibytes from 1 MiB on, rounded down; the exact bytes of a smaller disk rather than
// "0 MB".
TEST(CapacityText, MegabytesFromOneMebibyteOnAndBytesBelow) {
    const struct {
        std::int64_t sectors;
        std::uint64_t sectorSize;
        const char16_t* text;
    } cases[] = {
        {0, 512, u"0 MB"},  // unknown
        {64, 0, u"0 MB"},
        {-1, 512, u"0 MB"},
        {1, 512, u"512 bytes"},
        {64, 512, u"32,768 bytes"},
        {2047, 512, u"1,048,064 bytes"},
        {255, 4096, u"1,044,480 bytes"},
        {2048, 512, u"1 MB"},
        {256, 4096, u"1 MB"},
        {3071, 512, u"1 MB"},  // 1.5 MiB less a sector: rounded down
        {16384, 512, u"8 MB"},
        {2048, 4096, u"8 MB"},  // 8 MiB of 4096-byte sectors: less than one cylinder
        {1953525168, 512, u"953,869 MB"},
        // A product past 2^64 bytes is still counted exactly in mebibytes.
        {std::int64_t{1} << 62, 4096, u"18,014,398,509,481,984 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CapacityText(c.sectors, c.sectorSize), c.text)
            << c.sectors << " x " << c.sectorSize;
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
