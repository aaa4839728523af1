// The identity strings of a Linux block device and its adapter descriptor; the device
// descriptor itself is built as for every made-up disk (device_descriptor.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device_descriptor.h"
#include "sys/ioctl.h"

namespace sys::host {

using emulation::DeviceStrings;
using emulation::DeviceTraits;

/// The strings sysfs gives for a whole disk of the given bus type, with our own words for
/// devices that have none (loop, virtio, virtual disks).
DeviceStrings ReadDeviceStrings(const std::string& diskSysPath, STORAGE_BUS_TYPE bus);

/// Model, serial number and firmware revision out of an IDENTIFY DEVICE block.
DeviceStrings StringsFromIdentify(const std::uint8_t (&identify)[512]);

/// The serial number in a unit serial number VPD page (0x80); nothing when malformed.
std::optional<std::string> SerialFromVpd80(const std::string& page);

/// The adapter descriptor of a whole disk from its request queue limits.
STORAGE_ADAPTER_DESCRIPTOR BuildAdapterDescriptor(const std::string& diskSysPath,
                                                  STORAGE_BUS_TYPE bus, bool commandQueueing,
                                                  std::uint32_t alignment);

}  // namespace sys::host
