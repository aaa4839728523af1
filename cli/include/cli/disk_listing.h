// What `zelwipe list` shows of every disk: the disk selection dialog's columns, the adapter,
// volumes and mount points, and whether the disk holds the system or is in use; as text for
// people and as JSON for scripts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disklib/drive_capabilities.h"
#include "sys/types.h"

class Drive;

namespace zelwipe {

struct DiskEntry {
    std::u16string path;        // the device path, the TARGET that `erase` takes
    bool opened = false;        // the disk answered (its geometry is known)
    sys::DWORD openError = 0;   // why it did not, when not opened
    std::u16string deviceType;  // the dialog's columns, with the dialog's texts
    std::u16string model;
    std::u16string location;
    std::u16string serial;
    std::int64_t sectors = 0;
    std::uint32_t sectorSize = 0;
    std::int64_t capacityMb = 0;          // whole mebibytes of the geometry's capacity
    std::u16string adapter;               // the parent device's description; empty when unreadable
    std::vector<std::u16string> volumes;  // drive roots, "C:\"
    std::vector<std::u16string> mountPoints;  // mount paths that are not drive roots
    bool systemDisk = false;
    bool inUse = false;  // a volume lies on the disk (mounted, swap, a device built on it)
    /// What the disk's firmware tells (solid state, sanitize, security, hidden sectors); unset
    /// for a disk that did not open.
    std::optional<zel_disklib::DriveCapabilities> capabilities;
};

/// Describes one drive as the dialog's row would. With `probeInUse`, also whether the disk is
/// in use, from the volumes on it (nothing is opened for writing or claimed for it).
DiskEntry DescribeDrive(Drive& drive, bool probeInUse);

/// DescribeDrive of a disk about to be erased (in use not asked), with the sector count the
/// erasure goes by (GetSectors) in place of the list's.
DiskEntry DescribeTarget(Drive& drive);

/// Every disk of the current platform, in enumeration order, each with its adapter's
/// description. False (and *error the last-error code) when the disks cannot be enumerated.
bool ListDisks(std::vector<DiskEntry>* disks, sys::DWORD* error);

/// The list as text: a count, then the disks under their adapters.
std::string FormatDisksText(const std::vector<DiskEntry>& disks);

/// The detail lines of one disk (each indented by four blanks and ending in a newline).
std::string FormatDiskDetails(const DiskEntry& disk);

/// The list as one JSON array of objects with fixed keys, ending in a newline.
std::string FormatDisksJson(const std::vector<DiskEntry>& disks);

/// A JSON string literal of a text: quotes, backslashes and control characters escaped, every
/// character outside ASCII as \u escapes, an unpaired surrogate as \ufffd; always valid JSON.
std::string JsonString(std::u16string_view text);

}  // namespace zelwipe
