// Volumes on Linux: block devices that carry a mounted file system or active
// swap, and those built on other block devices (device mapper, md), which use
// the disks beneath them whether mounted or not. Each gets a stable GUID name; its disk extents are
// found in sysfs by walking down through partitions, slaves/ (device mapper, md) and the backing
// files of loop devices, so that no disk has to be opened for it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk_list.h"
#include "handle_table.h"
#include "sys/ioctl.h"

namespace sys::host {

struct VolumeInfo {
    dev_t devno = 0;
    std::string sysPath;                  // /sys/devices/... of the block device
    std::vector<std::string> mountPaths;  // in mount table order, each ending in '/'
    bool swap = false;                    // active swap (no mount paths)
    bool stacked = false;                 // built on other block devices (no mount paths)
};

struct Extent {
    DWORD disk = 0;            // device number of the disk (DiskNumberFromDevNo)
    std::uint64_t start = 0;   // byte offset on that disk
    std::uint64_t length = 0;  // bytes
};

/// The volumes of this mount namespace, in mount table order, then swap-only ones, then
/// unmounted devices built on others.
std::vector<VolumeInfo> ListVolumes();

/// \\?\Volume{GUID}\ for a block device number: 49 characters, the same in every call.
std::u16string VolumeNameOf(dev_t devno);

/// The volume a name (with or without its trailing backslash) stands for, if it exists.
std::optional<VolumeInfo> FindVolume(std::u16string_view name);

/// The extents of the block device at sysPath on the listed disks: every listed disk that
/// the device lies on or depends on, once per distinct region.
std::vector<Extent> ResolveExtents(const std::string& sysPath, const std::vector<DiskEntry>& disks);

/// The mount paths as a list of terminated strings ending with an empty one.
std::u16string PathNameList(const VolumeInfo& volume);

/// A handle on a volume: answers IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS only.
class VolumeHandle final : public HandleObject {
  public:
    explicit VolumeHandle(std::vector<Extent> extents)
        : HandleObject(HandleKind::Volume), m_extents(std::move(extents)) {}
    BOOL Control(DWORD code, void* out, DWORD outSize, DWORD* returned);

  private:
    std::vector<Extent> m_extents;
};

/// A running volume enumeration: the names as they were when it started.
class VolumeSearch final : public HandleObject {
  public:
    explicit VolumeSearch(std::vector<std::u16string> names)
        : HandleObject(HandleKind::VolumeSearch), m_names(std::move(names)) {}
    /// Copies the next name; FALSE with ERROR_NO_MORE_FILES after the last.
    BOOL Next(LPWSTR buffer, DWORD bufferLength);

  private:
    std::mutex m_mutex;
    std::vector<std::u16string> m_names;
    size_t m_next = 0;
};

}  // namespace sys::host
