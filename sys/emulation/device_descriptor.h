// The storage device descriptor a disk answers with, built from its identity strings: the
// same layout for every backend that makes the answer up itself (Linux, image files).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sys/ioctl.h"

namespace sys::emulation {

/// The four identity strings of a device descriptor; an absent one has offset 0.
struct DeviceStrings {
    std::optional<std::string> vendor;
    std::optional<std::string> product;
    std::optional<std::string> revision;
    std::optional<std::string> serial;
};

struct DeviceTraits {
    std::uint8_t deviceType = 0;  // SCSI peripheral device type
    bool removable = false;
    bool commandQueueing = false;
    STORAGE_BUS_TYPE bus = BusTypeUnknown;
};

/// A STORAGE_DEVICE_DESCRIPTOR with its strings behind the fixed part.
std::vector<std::uint8_t> BuildDeviceDescriptor(const DeviceStrings& strings,
                                                const DeviceTraits& traits);

}  // namespace sys::emulation
