// Device nodes of the configuration manager on Linux: one DEVINST per sysfs
// device (stable for the life of the process) and two virtual parents for disks
// that hang off no bus device.
#pragma once

#include <optional>
#include <string>

#include "sys/setupapi.h"

namespace sys::host {

/// The instance id of the parent shared by all loop devices.
inline constexpr const char* kLoopParentId = "virtual/loop";
/// The instance id of the parent of other virtual disks (device mapper, md, ...).
inline constexpr const char* kVirtualParentId = "virtual/block";

/// The DEVINST of an instance id (a /sys/devices path or a virtual parent), made on first use.
DEVINST InternDevice(const std::string& instanceId);
/// The DEVINST of an id if it names a device that exists; nothing otherwise.
std::optional<DEVINST> LookupDevice(const std::string& instanceId);
/// The instance id of a DEVINST; nothing for 0 or an unknown one.
std::optional<std::string> DeviceIdOf(DEVINST devInst);

/// The parent device node: for a disk the first ancestor in the pci, usb or platform
/// subsystem, else a virtual parent; CR_NO_SUCH_DEVNODE when there is none.
CONFIGRET ParentOf(DEVINST devInst, DEVINST* parent);

/// The description shown for a device node (never empty for an existing node).
std::optional<std::u16string> DescriptionOf(DEVINST devInst);

}  // namespace sys::host
