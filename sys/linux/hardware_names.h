// Human-readable names of bus devices (host adapters): the udev hardware
// database first, then the PCI id list, then a plain text of our own.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace sys::host {

/// Vendor and model names found for a device; either may be empty.
struct HardwareName {
    std::string vendor;
    std::string model;
};

/// The description of the device at a /sys/devices path (never empty).
std::string DeviceDescription(const std::string& sysPath);

/// Looks up a PCI vendor and device id in text of the pci.ids format; nothing when the
/// vendor is not listed (a listed vendor with an unlisted device gives the vendor alone).
std::optional<HardwareName> LookupPciIds(std::istream& ids, std::uint16_t vendor,
                                         std::uint16_t device);

/// "vendor model", or whichever of the two exists; empty when both are.
std::string JoinName(const HardwareName& name);

}  // namespace sys::host
