// Reading the kernel's device tree under /sys: attributes, links and the chain
// of devices above a block device. Nothing here opens a device node.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sys::host {

/// One directory level on the way from a block device up to /sys/devices.
struct ChainNode {
    std::string name;       // the directory's own name, e.g. "0000:00:1f.2", "host0", "sda"
    std::string subsystem;  // the name its "subsystem" link points to, or empty
    std::string driver;     // the name its "driver" link points to, or empty
    std::string type;       // the "type" attribute of mmc cards ("SD", "MMC", "SDIO"), or empty
};

/// A text attribute with surrounding white space removed; nothing when unreadable.
std::optional<std::string> ReadAttribute(const std::string& path);
/// The raw bytes of a (binary) attribute, at most maxBytes; nothing when unreadable.
std::optional<std::string> ReadAttributeBytes(const std::string& path, size_t maxBytes);
/// An attribute parsed as an unsigned decimal number; nothing when unreadable or not a number.
std::optional<std::uint64_t> ReadNumber(const std::string& path);
/// The canonical path, or an empty text when it does not exist.
std::string RealPath(const std::string& path);
/// The last component of the target of a symbolic link, or an empty text.
std::string LinkName(const std::string& path);
/// The last component of a path.
std::string BaseName(const std::string& path);
/// The path without its last component.
std::string DirName(const std::string& path);
/// TRUE when the path exists (file, directory or link target).
bool PathExists(const std::string& path);

/// The /sys/devices path of the block device with that device number, or an empty text.
std::string BlockSysPath(dev_t devno);
/// The device number recorded in a block device's "dev" attribute.
std::optional<dev_t> BlockDevNo(const std::string& sysPath);
/// TRUE when the block device is a partition (it has a "partition" attribute).
bool IsPartition(const std::string& sysPath);
/// The whole disk a block device belongs to: itself, or the parent of a partition.
std::string WholeDiskSysPath(const std::string& sysPath);

/// The device directories from sysPath itself up to (not including) /sys/devices.
std::vector<ChainNode> ReadChain(const std::string& sysPath);

}  // namespace sys::host
