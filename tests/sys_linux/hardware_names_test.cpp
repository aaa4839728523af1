// Adapter names from the PCI id list: vendors, devices, and the lines that must
// not be mistaken for them.
#include <gtest/gtest.h>

#include <sstream>

#include "case_name.h"
#include "hardware_names.h"

namespace {

using zeltest::PrintTo;  // table rows print as their names

// A pci.ids style list in which indentation carries the meaning: no tab marks a vendor, one tab a
// device of the vendor above it, two tabs a subsystem of the device above it. The first line hides
// a vendor id inside a comment. The last two are class entries, which have the same shape as a
// vendor with a device but start with "C ".
constexpr const char* kIds =
    "# a comment line 1234  Not a vendor\n"
    "1234  Acme Storage\n"
    "\t0001  Widget Controller\n"
    "\t\t1234 0002  Widget subsystem name\n"
    "\t0002  Gadget Controller\n"
    "1af5  Other Vendor\n"
    "\t0001  Other Thing\n"
    "C 01  Mass storage controller\n"
    "\t00  SCSI storage controller\n";

struct Case {
    const char* name;
    std::uint16_t vendor;
    std::uint16_t device;
    bool found;
    const char* expected;  // the joined name
};

// A known vendor with an unknown device still counts as found and gives the vendor name alone;
// just an unknown vendor gives nothing. Device 0x1234 is asked for because the subsystem line
// begins with that number, and vendor 0x0c01 because "C 01" would read as that id if the blank
// were skipped.
const Case kCases[] = {
    {.name = "VendorAndDevice",
     .vendor = 0x1234,
     .device = 0x0002,
     .found = true,
     .expected = "Acme Storage Gadget Controller"},
    {.name = "FirstDeviceOfVendor",
     .vendor = 0x1234,
     .device = 0x0001,
     .found = true,
     .expected = "Acme Storage Widget Controller"},
    {.name = "UnlistedDeviceGivesVendor",
     .vendor = 0x1234,
     .device = 0x0003,
     .found = true,
     .expected = "Acme Storage"},
    {.name = "SubsystemLineIsNoDevice",
     .vendor = 0x1234,
     .device = 0x1234,
     .found = true,
     .expected = "Acme Storage"},
    {.name = "SameDeviceIdOfAnotherVendor",
     .vendor = 0x1af5,
     .device = 0x0001,
     .found = true,
     .expected = "Other Vendor Other Thing"},
    {.name = "UnknownVendor", .vendor = 0x0bad, .device = 0x0001, .found = false, .expected = ""},
    {.name = "ClassListIsNoVendor",
     .vendor = 0x0c01,
     .device = 0x0000,
     .found = false,
     .expected = ""},
};

class PciIdsTest : public testing::TestWithParam<Case> {};

TEST_P(PciIdsTest, LooksUp) {
    // The lookup consumes the stream, so each row gets a new one that starts at the top of the
    // list.
    std::istringstream ids(kIds);
    const auto name = sys::host::LookupPciIds(ids, GetParam().vendor, GetParam().device);
    // A mismatch ends the row here; rows that rightly find nothing skip the name check below.
    ASSERT_EQ(name.has_value(), GetParam().found);
    if (name) {
        EXPECT_EQ(sys::host::JoinName(*name), GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, PciIdsTest, testing::ValuesIn(kCases), zeltest::CaseName());

}  // namespace
