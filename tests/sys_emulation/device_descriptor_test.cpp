// The device descriptor built from identity strings: every offset points at a terminated
// string inside the descriptor, and a missing string has offset 0.
#include <gtest/gtest.h>

#include <cstring>

#include "device_descriptor.h"

namespace {

using sys::emulation::DeviceStrings;

TEST(DeviceDescriptor, OffsetsPointAtTerminatedStringsInside) {
    DeviceStrings s;
    s.product = "Loop device";
    s.serial = "S1";
    const std::vector<std::uint8_t> d =
        sys::emulation::BuildDeviceDescriptor(s, {.removable = true, .bus = sys::BusTypeUsb});
    sys::STORAGE_DEVICE_DESCRIPTOR h;
    ASSERT_GE(d.size(), sizeof h);
    std::memcpy(&h, d.data(), sizeof h);
    EXPECT_EQ(h.Size, d.size());
    EXPECT_EQ(h.VendorIdOffset, 0u) << "a missing string has offset 0";
    EXPECT_EQ(h.ProductRevisionOffset, 0u);
    ASSERT_GE(h.ProductIdOffset, sizeof h);
    ASSERT_LT(h.SerialNumberOffset, d.size());
    EXPECT_STREQ(reinterpret_cast<const char*>(d.data() + h.ProductIdOffset), "Loop device");
    EXPECT_STREQ(reinterpret_cast<const char*>(d.data() + h.SerialNumberOffset), "S1");
    EXPECT_EQ(d.back(), 0);
    EXPECT_EQ(h.RemovableMedia, 1);
    EXPECT_EQ(h.BusType, sys::BusTypeUsb);
}

}  // namespace
