// The order in which the host lists its disks: natural order of the kernel names, so rows
// read loop2 before loop10 and sda before sdb, whatever else is attached. (The disk set's own
// order is checked on this machine by the enumeration tests.)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "case_name.h"
#include "disk_order.h"

namespace {

using zeltest::PrintTo;  // table rows print as their names

struct OrderCase {
    const char* name;
    const char* before;
    const char* after;
};

const OrderCase kOrderCases[] = {
    {.name = "LoopNumbersByValue", .before = "loop2", .after = "loop10"},
    {.name = "LoopZeroFirst", .before = "loop0", .after = "loop1"},
    {.name = "ScsiLetters", .before = "sda", .after = "sdb"},
    {.name = "ScsiLettersAsTheKernelCountsThem", .before = "sdz", .after = "sdaa"},
    {.name = "ScsiTwoLetterNames", .before = "sdab", .after = "sdba"},
    {.name = "NvmeNamespaces", .before = "nvme0n2", .after = "nvme0n10"},
    {.name = "NvmeControllers", .before = "nvme9n1", .after = "nvme10n1"},
    {.name = "FamiliesByName", .before = "loop7", .after = "nvme0n1"},
    {.name = "VirtioAfterScsi", .before = "sdc", .after = "vda"},
    {.name = "DeviceMapperNumbers", .before = "dm-3", .after = "dm-12"},
    {.name = "MmcCards", .before = "mmcblk1", .after = "mmcblk2"},
    {.name = "PrefixFirst", .before = "md", .after = "md0"},
};

class NaturalOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(NaturalOrder, OneWayOnly) {
    const OrderCase& c = GetParam();
    EXPECT_TRUE(sys::host::NaturalNameLess(c.before, c.after));
    EXPECT_FALSE(sys::host::NaturalNameLess(c.after, c.before));
    EXPECT_FALSE(sys::host::NaturalNameLess(c.before, c.before));
}

INSTANTIATE_TEST_SUITE_P(Table, NaturalOrder, ::testing::ValuesIn(kOrderCases),
                         zeltest::CaseName());

TEST(NaturalOrder, SortsAMixedMachine) {
    std::vector<std::string> names = {"sdb",     "loop10",  "vda",   "loop2", "sdaa",
                                      "nvme0n1", "sda",     "loop1", "sdz",   "dm-10",
                                      "dm-2",    "nvme1n1", "zd16",  "zd0",   "md127"};
    std::sort(names.begin(), names.end(), sys::host::NaturalNameLess);
    EXPECT_EQ(names, (std::vector<std::string>{"dm-2", "dm-10", "loop1", "loop2", "loop10", "md127",
                                               "nvme0n1", "nvme1n1", "sda", "sdb", "sdz", "sdaa",
                                               "vda", "zd0", "zd16"}));
}

}  // namespace
