// The first steps of every command that writes to a disk: the target named on the command
// line, the disk it is among the machine's disks, and the refusals of the main window's Start.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cli/refusal.h"
#include "sys/platform.h"

class Drive;

namespace sys {
class ImageFilePlatform;
}

namespace zelwipe {

/// What a target's name was found to be on this system before the disks were asked.
enum class Found {
    Unknown,      // not looked at, or it could not be (the disk list decides)
    Nothing,      // there is nothing of that name
    Unreachable,  // the name could not be looked at (foundError says why)
    BlockDevice,  // a block device (a whole disk, as far as its node tells)
};

/// A target and the machine it is erased on.
struct Target {
    std::u16string path;  // the disk's device path (a link resolved), or the image file's path
    std::string shown;    // path as the messages show it (UTF-8)
    /// The machine with the image file as a disk of its own, or with every device but the
    /// target opened for reading only. Installed (sys::ScopedPlatform) for the later steps.
    std::unique_ptr<sys::Platform> platform;
    sys::ImageFilePlatform* image = nullptr;  // the platform, when the target is an image file
    /// What the name was found to be, held open for as long as the target lives (on Linux for
    /// no access; on Windows for reading, with no leave to rename or delete it), so every
    /// later open reaches that file and no other put in its place.
    std::shared_ptr<const void> held;
    Found found = Found::Unknown;
    std::string foundError;  // the system's reason, for Found::Unreachable
};

/// Whether `name` is an image file (a regular file, taken as a disk of `sectorSize`-byte
/// sectors, 512 when not given) or a disk, and the machine to erase it on. The name is opened
/// once and everything is decided on what that open reached. Refused: a name the platform
/// layer cannot carry unchanged (not UTF-8), an image reached through a symbolic link, an
/// empty image, one that is no whole number of sectors, one that backs a loop device, a folder,
/// FIFO, socket or character device, a partition, a sector size given for a disk (usage).
Refused PrepareTarget(const std::string& name, std::optional<std::uint32_t> sectorSize,
                      sys::Platform& machine, Target* target);

/// The refusal of a target that is none of the disks, saying what its name was found to be.
Refusal NotADisk(const Target& target);

/// Refuses a name (shown after `what`) that the platform layer's wide texts would not carry
/// unchanged: one not valid UTF-8 would open another file than the one named.
Refused CheckNameIsUtf8(const std::string& what, const std::string& name);

/// `path` made absolute when it names a file of this machine (`host`), so that a report's paths
/// stand on their own wherever it is read; a simulated machine's paths stay as they are.
std::string AbsoluteOnHost(const std::string& path, bool host);

/// Refuses a --log path that is not UTF-8 or names anything but a regular file or nothing yet
/// (a symbolic link, folder, device, FIFO or socket): found before the disk is touched.
Refused CheckLogPath(const std::string& path);

/// The target's Drive among the disks as the selection dialog finds them, on the current
/// platform (the target's, installed); the other disks are let go. Refused: the disks cannot
/// be listed, or none is the target.
Refused FindDrive(const Target& target, std::unique_ptr<Drive>* drive);

/// What the erasure needs to know of a disk that may be erased.
struct DiskGeometry {
    std::int64_t sectors = 0;
    std::uint32_t sectorSize = 0;
};

/// The refusals of the main window's Start, in its order: the disk holding the running system,
/// a disk in use or one that cannot be opened for erasure (the exclusive hold is taken here and
/// kept; it ends with the log, or with the Drive), and a disk without sectors.
Refused CheckDrive(Drive& drive, const std::string& shown, DiskGeometry* geometry);

}  // namespace zelwipe
