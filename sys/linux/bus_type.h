// How a block device's place in the device tree maps to the storage bus type
// and to the set of disks that are offered at all. Pure functions of what sysfs
// says, so that they can be checked against made-up device chains.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sys/ioctl.h"
#include "sysfs.h"

namespace sys::host {

/// The bus type of the block device at chain[0]; BusTypeUnknown for an empty or unknown chain.
STORAGE_BUS_TYPE BusTypeFromChain(const std::vector<ChainNode>& chain);

/// TRUE for the SCSI-host based transports where SG_IO reaches a real device (sd, libata, usb).
bool ChainHasScsiDevice(const std::vector<ChainNode>& chain);

/// What decides whether a block device of type "disk" is listed as a disk.
struct DiskFacts {
    std::string name;             // kernel name, e.g. "sda", "loop3"
    unsigned major = 0;           // device major number
    bool hidden = false;          // the "hidden" attribute is 1
    std::uint64_t sectors = 0;    // the "size" attribute (512-byte units)
    int scsiType = -1;            // device/type of SCSI devices, -1 when there is none
    bool hasBackingFile = false;  // loop devices: a backing file is attached
};

/// TRUE when the device is a disk that can be offered for erasing.
bool IsListedDisk(const DiskFacts& facts);

}  // namespace sys::host
