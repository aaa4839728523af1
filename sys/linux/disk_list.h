// The disks of the machine as the platform layer numbers them: every block
// device of type "disk" that may be offered, in the natural order of their
// kernel names (loop2 before loop10, sda before sdb). A disk's device number is
// its index in this list; volume extents use the same numbers.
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


/// The device number of the disk with that sysfs path within a snapshot.
std::optional<DWORD> DiskNumberOf(const std::vector<DiskEntry>& disks, const std::string& sysPath);

}  // namespace sys::host
