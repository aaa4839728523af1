// The storage property descriptors (adapter and device) of a Linux block
// device, and the identity strings they carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sys/ioctl.h"

namespace sys::host {

/// The four identity strings of a device descriptor; an absent one has offset 0.
struct DeviceStrings {
    std::optional<std::string> vendor;
    std::optional<std::string> product;
    std::optional<std::string> revision;
    std::optional<std::string> serial;
};

/// The strings sysfs gives for a whole disk of the given bus type, with our own words for
/// devices that have none (loop, virtio, virtual disks).
DeviceStrings ReadDeviceStrings(const std::string& diskSysPath, STORAGE_BUS_TYPE bus);

/// Model, serial number and firmware revision out of an IDENTIFY DEVICE block.
DeviceStrings StringsFromIdentify(const std::uint8_t (&identify)[512]);

/// The serial number in a unit serial number VPD page (0x80); nothing when malformed.
std::optional<std::string> SerialFromVpd80(const std::string& page);

struct DeviceTraits {
    std::uint8_t deviceType = 0;  // SCSI peripheral device type
    bool removable = false;
    bool commandQueueing = false;
    STORAGE_BUS_TYPE bus = BusTypeUnknown;
};

/// A STORAGE_DEVICE_DESCRIPTOR with its strings behind the fixed part.
std::vector<std::uint8_t> BuildDeviceDescriptor(const DeviceStrings& strings,
                                                const DeviceTraits& traits);

/// The adapter descriptor of a whole disk from its request queue limits.
STORAGE_ADAPTER_DESCRIPTOR BuildAdapterDescriptor(const std::string& diskSysPath,
                                                  STORAGE_BUS_TYPE bus, bool commandQueueing,
                                                  std::uint32_t alignment);

}  // namespace sys::host
