// The disks of the machine as the platform layer lists them: every block device
// of type "disk" that may be offered, in the natural order of their kernel names
// (loop2 before loop10, sda before sdb). A disk's device number comes from its
// device number in the kernel (dev_t), so it does not change while the disk stays
// attached, whatever else comes and goes; volume extents use the same numbers.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "sys/types.h"

namespace sys::host {

struct DiskEntry {
    std::string sysPath;  // /sys/devices/... of the block device
    std::string name;     // kernel name ("sda"); the device path is /dev/<name>
    dev_t devno = 0;
};

/// A fresh snapshot of the listed disks, in NaturalNameLess order of their names (disk_order.h;
/// empty when udev is unusable).
std::vector<DiskEntry> ListDisks();

/// The device number of a disk: the kernel's own packing of major and minor (12 and 20 bits).
DWORD DiskNumberFromDevNo(dev_t devno);

/// The device number of the disk with that sysfs path, when it is one of the snapshot's.
std::optional<DWORD> DiskNumberOf(const std::vector<DiskEntry>& disks, const std::string& sysPath);

}  // namespace sys::host
