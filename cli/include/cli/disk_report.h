// The text zel_list_disks prints for one disk, built from what the disk library
// reports, so that it can be checked without real disks.
#pragma once

#include <cstdint>
#include <string>

#include "sys/types.h"

/// What is shown for one disk.
struct DiskFacts {
    std::string path;              // the device path
    bool opened = false;           // the disk answered (its geometry is known)
    sys::DWORD openError = 0;      // why it could not be opened, when not opened
    unsigned busType = 0;          // STORAGE_BUS_TYPE
    std::string model;             // vendor and product, or the ATA model
    std::string serial;            // the serial number, if any
    std::uint32_t sectorSize = 0;  // bytes
    std::uint64_t sectors = 0;     // addressable sectors
    bool systemDisk = false;       // holds the running system
    std::string mountPoints;       // "; "-separated, as the library gives them
};

/// The name of a storage bus type value ("SATA", "USB", ...), "unknown" for others.
std::string BusTypeName(unsigned busType);

/// A short reason for an open failure ("access denied", ...), with the code.
std::string OpenErrorText(sys::DWORD code);

/// The lines printed for one disk, each ending in a newline.
std::string FormatDisk(const DiskFacts& disk);
