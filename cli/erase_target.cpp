// The target of a disk command: image file or disk, its Drive, and the refusals of Start.
#include "cli/erase_target.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#if !defined(_WIN32)
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#endif

#include <mutex>
#include <set>

#include "cli/writable_disks_platform.h"
#include "disklib/drive.h"
#include "disklib/drive_text.h"
#include "engine/start_refusals.h"
#include "sys/error.h"
#include "sys/fileapi.h"
#include "sys/forwarding_platform.h"
#include "sys/image_platform.h"
#include "sys/setupapi.h"
#include "sys/utf.h"

#if defined(_WIN32)
#include "host.h"
#endif

namespace zelwipe {

namespace {

// True when the name comes back the same bytes through the platform layer's wide texts: one
// that does not (not UTF-8) would open another file than the one named.
bool CarriedUnchanged(const std::string& name) {
    return sys::Utf8FromUtf16(sys::Utf16FromUtf8(name)) == name;
}

// The name as a message can show it: bytes outside printable ASCII as \xNN.
std::string Printable(const std::string& name) {
    std::string out;
    for (const unsigned char c : name) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

Refused CheckNameIsUtf8(const std::string& what, const std::string& name) {
    if (CarriedUnchanged(name))
        return std::nullopt;
    return Refusal{what + Printable(name) +
                   ": the name is not valid UTF-8 and cannot be passed on unchanged; rename it"};
}

std::string AbsoluteOnHost(const std::string& path, bool host) {
    std::error_code ignored;
    return !host || path.empty() || path.front() == '/'
               ? path
               : std::filesystem::absolute(path, ignored).lexically_normal().string();
}

Refused CheckLogPath(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    if (Refused refused = CheckNameIsUtf8("--log ", path))
        return refused;
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status =
        fs::symlink_status(fs::path(std::u8string(path.begin(), path.end())), error);
    if (status.type() == fs::file_type::not_found || fs::is_regular_file(status))
        return std::nullopt;
    if (error)
        return Refusal{"--log " + path + ": cannot be examined (" + error.message() + ")"};
    if (fs::is_symlink(status))
        return Refusal{"--log " + path + " is a symbolic link; name the log file itself"};
    if (fs::is_directory(status))
        return Refusal{"--log " + path + " is a folder; name a file for the log"};
    return Refusal{"--log " + path +
                   " is a device, FIFO or socket; the log is written only to a regular file"};
}

#if !defined(_WIN32)

namespace {

std::shared_ptr<const int> Held(int fd) {
    return std::shared_ptr<const int>(new int(fd), [](const int* held) {
        ::close(*held);
        delete held;
    });
}

std::string FdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// The loop device whose backing file is the file `st` describes, or "".
std::string LoopDeviceBackedBy(const struct stat& st) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/block", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("loop", 0) != 0)
            continue;
        const int fd = ::open(("/dev/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        loop_info64 info{};
        const bool backed = ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
        ::close(fd);
        if (backed && info.lo_device == st.st_dev && info.lo_inode == st.st_ino)
            return "/dev/" + name;
    }
    return {};
}

// What a name that is neither an image file nor a whole disk is, for its refusal.
std::string NeitherDiskNorImage(const struct stat& st) {
    if (S_ISDIR(st.st_mode))
        return "it is a folder, not a disk or an image file";
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        return "it is a FIFO or socket, not a disk or an image file";
    if (S_ISCHR(st.st_mode))
        return "it is a character device, not a disk or an image file";
    return "it is not a disk or an image file";
}

bool IsPartition(dev_t device) {
    const std::string partition = "/sys/dev/block/" + std::to_string(major(device)) + ":" +
                                  std::to_string(minor(device)) + "/partition";
    return ::access(partition.c_str(), F_OK) == 0;
}

}  // namespace

Refused PrepareTarget(const std::string& name, std::optional<std::uint32_t> sectorSize,
                      sys::Platform& machine, Target* target) {
    if (Refused refused = CheckNameIsUtf8("", name))
        return refused;
    // Opened once, for no access; everything below is decided on what this open reached, and
    // every later open goes through it, never through the name again.
    // A symbolic link is looked at, not followed, first: only a disk may be named through one
    // (/dev/disk/by-id/...), and the followed open below must then reach one.
    int fd = ::open(name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    bool throughLink = false;
    if (fd >= 0) {
        struct stat first {};
        if (::fstat(fd, &first) == 0 && S_ISLNK(first.st_mode)) {
            ::close(fd);
            throughLink = true;
            fd = ::open(name.c_str(), O_PATH | O_CLOEXEC);
        }
    }
    if (fd < 0) {
        // Not there (or not ours to see): the disk list has the last word.
        const int error = errno;
        target->found = error == ENOENT ? Found::Nothing : Found::Unreachable;
        target->foundError = std::strerror(error);
        if (sectorSize)
            return Refusal{"erase: --sector-size applies to image files only; a disk has its own",
                           true};
        target->path = sys::Utf16FromUtf8(name);
        target->shown = name;
        target->platform = std::make_unique<WritableDisksPlatform>(machine, target->path);
        return std::nullopt;
    }
    std::shared_ptr<const int> held = Held(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Refusal{name + ": cannot be examined (" + std::strerror(errno) + ")"};

    if (S_ISREG(st.st_mode)) {
        if (throughLink)
            return Refusal{name + ": it is a symbolic link; name the image file itself"};
        const std::uint32_t bytesPerSector = sectorSize.value_or(512);
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (size == 0)
            return Refusal{name + ": the image file is empty; there is nothing to erase"};
        if (size % bytesPerSector != 0)
            return Refusal{name + ": the image file's size (" + std::to_string(size) +
                           " bytes) is not a whole number of " + std::to_string(bytesPerSector) +
                           "-byte sectors"};
        if (const std::string loop = LoopDeviceBackedBy(st); !loop.empty())
            return Refusal{name + ": it is the backing file of " + loop + ". " +
                           sys::Utf8FromUtf16(kRefusalDriveInUse)};
        // Asked here, with the system's own reason: the disk steps would only see a drive
        // that cannot be opened.
        if (const int writable = ::open(FdPath(fd).c_str(), O_RDWR | O_CLOEXEC); writable >= 0) {
            ::close(writable);
        } else {
            const int error = errno;
            return Refusal{name + ": the image file cannot be opened for writing (" +
                           std::strerror(error) + ")" +
                           (error == EPERM ? "; it may be marked immutable or append-only "
                                             "(see lsattr)"
                                           : "")};
        }
        target->path = sys::Utf16FromUtf8(name);
        target->shown = name;
        auto image = std::make_unique<sys::ImageFilePlatform>(machine, target->path, bytesPerSector,
                                                              size / bytesPerSector, FdPath(fd));
        target->image = image.get();
        target->platform = std::move(image);
        target->held = std::move(held);
        return std::nullopt;
    }
    if (sectorSize)
        return Refusal{"erase: --sector-size applies to image files only; a disk has its own",
                       true};
    if (!S_ISBLK(st.st_mode))
        return Refusal{name + ": " + NeitherDiskNorImage(st)};
    if (IsPartition(st.st_rdev))
        return Refusal{name + ": it is a partition; name the whole disk it is on"};
    // The disk the open reached, under the kernel's own name for it (also when it was named
    // through a link such as /dev/disk/by-id/...).
    char resolved[PATH_MAX] = {};
    const ssize_t length = ::readlink(FdPath(fd).c_str(), resolved, sizeof resolved - 1);
    const std::string path =
        length > 0 ? std::string(resolved, static_cast<std::size_t>(length)) : name;
    target->path = sys::Utf16FromUtf8(path);
    target->shown = path;
    target->found = Found::BlockDevice;
    target->platform = std::make_unique<WritableDisksPlatform>(machine, target->path);
    target->held = std::move(held);
    return std::nullopt;
}

#else

namespace {

// Windows drops dots and spaces at the end of a name's last part ("disk.img." opens
// "disk.img"): such a name would reach another file than the one named.
bool EndsInDotOrSpace(const std::string& name) {
    const std::size_t last = name.find_last_of("\\/");
    const std::string part = last == std::string::npos ? name : name.substr(last + 1);
    if (part.empty() || part == "." || part == "..")
        return false;
    return part.back() == '.' || part.back() == ' ';
}

Refused DiskTarget(const std::string& name, std::optional<std::uint32_t> sectorSize,
                   sys::Platform& machine, Target* target) {
    if (sectorSize)
        return Refusal{"erase: --sector-size applies to image files only; a disk has its own",
                       true};
    target->path = sys::Utf16FromUtf8(name);
    target->shown = sys::Utf8FromUtf16(target->path);
    target->platform = std::make_unique<WritableDisksPlatform>(machine, target->path);
    return std::nullopt;
}

}  // namespace

Refused PrepareTarget(const std::string& name, std::optional<std::uint32_t> sectorSize,
                      sys::Platform& machine, Target* target) {
    if (Refused refused = CheckNameIsUtf8("", name))
        return refused;
    if (EndsInDotOrSpace(name))
        return Refusal{name +
                       ": the name ends in a dot or space, which Windows drops, so it cannot be "
                       "passed on unchanged; rename it"};
    // A device name (\\.\PhysicalDriveN): the disk list has the last word.
    if (name.rfind("\\\\.\\", 0) == 0)
        return DiskTarget(name, sectorSize, machine, target);
    // Opened once, without following a final link; everything below is decided on what this
    // open reached, and later opens of an image take the name the system gives that open.
    OpenedTarget opened = OpenTarget(name);
    using Kind = OpenedTarget::Kind;
    switch (opened.kind) {
        case Kind::Missing:
            target->found = Found::Nothing;
            return DiskTarget(name, sectorSize, machine, target);
        case Kind::Failed:
            return Refusal{name + ": cannot be examined (" + opened.error + ")"};
        case Kind::Link:
            return Refusal{name +
                           ": it is a symbolic link, junction or other reparse point; name the "
                           "image file itself"};
        case Kind::Folder:
            return Refusal{name + ": it is a folder, not a disk or an image file"};
        case Kind::Device:
            return Refusal{name + ": it is a device, not a disk or an image file"};
        case Kind::Other:
            return Refusal{name + ": it is not a disk or an image file"};
        case Kind::File:
            break;
    }
    const std::uint32_t bytesPerSector = sectorSize.value_or(512);
    if (opened.size == 0)
        return Refusal{name + ": the image file is empty; there is nothing to erase"};
    if (opened.size % bytesPerSector != 0)
        return Refusal{name + ": the image file's size (" + std::to_string(opened.size) +
                       " bytes) is not a whole number of " + std::to_string(bytesPerSector) +
                       "-byte sectors"};
    target->path = sys::Utf16FromUtf8(name);
    target->shown = name;
    auto image = std::make_unique<sys::ImageFilePlatform>(
        machine, target->path, bytesPerSector, opened.size / bytesPerSector, opened.reach);
    target->image = image.get();
    target->platform = std::move(image);
    target->held = std::move(opened.held);
    return std::nullopt;
}

#endif

Refused FindDrive(const Target& target, std::unique_ptr<Drive>* drive) {
    void* set = Drive::GetDeviceInfoSet();
    if (set == sys::INVALID_HANDLE_VALUE)
        return Refusal{"the disks cannot be listed (error " + std::to_string(sys::GetLastError()) +
                       ")"};
    struct SetCloser {
        void* set;
        ~SetCloser() { sys::SetupDiDestroyDeviceInfoList(set); }
    } closer{set};
    drive->reset();
    for (std::uint32_t i = 0; !*drive; ++i) {
        std::unique_ptr<Drive> candidate(Drive::GetDrive(set, i));
        if (!candidate)
            break;
        if (ReadDriveText(*candidate, &Drive::GetDevicePath) == target.path)
            *drive = std::move(candidate);
    }
    if (!*drive)
        return NotADisk(target);
    return std::nullopt;
}

Refusal NotADisk(const Target& target) {
    switch (target.found) {
        case Found::Nothing:
            return Refusal{target.shown +
                           ": no such disk or file (see 'zelwipe list' for the disks' names)"};
        case Found::BlockDevice:
            return Refusal{target.shown +
                           ": it is a block device, but none of the disks zelwipe erases: an "
                           "optical drive, a RAM disk, a device of no size (such as a loop "
                           "device with nothing attached) or one named outside /dev (see "
                           "'zelwipe list' for the disks' names)"};
        case Found::Unreachable:
            return Refusal{target.shown + ": cannot be looked at (" + target.foundError +
                           "), and it is none of the disks (see 'zelwipe list' for the disks' "
                           "names)"};
        case Found::Unknown:
            break;
    }
    return Refusal{target.shown + ": no such disk (see 'zelwipe list' for the disks' names)"};
}

Refused CheckDrive(Drive& drive, const std::string& shown, DiskGeometry* geometry) {
    if (drive.ContainsWindowsBootPartition()) {
        // In the main window's words for this system: a Windows installation where the system
        // lives on a drive letter, the running system elsewhere.
        sys::WCHAR directory[sys::MAX_PATH] = {};
        const sys::UINT length = sys::GetWindowsDirectoryW(directory, sys::MAX_PATH);
        const std::u16string system =
            length > 0 && length < sys::MAX_PATH ? std::u16string(directory, length) : u"";
        return Refusal{shown + ": " + sys::Utf8FromUtf16(SystemDriveRefusal(system))};
    }
    if (!drive.AcquireExclusive())
        return Refusal{shown + ": " + sys::Utf8FromUtf16(ExclusiveUseRefusal(sys::GetLastError()))};
    // Every write to a write-protected disk would fail: nothing to erase, and no log of
    // failed sectors to fill.
    if (drive.IsWriteProtected())
        return Refusal{shown + ": " + sys::Utf8FromUtf16(kRefusalWriteProtected)};
    sys::SetLastError(sys::ERROR_SUCCESS);
    geometry->sectors = drive.GetSectors().QuadPart;
    const sys::DWORD error = sys::GetLastError();
    geometry->sectorSize = drive.GetBytesPerSector();
    // A count the system's own size of the disk contradicts is not "no sectors": it is
    // unknown how much of the disk an erasure would reach.
    if (geometry->sectors <= 0 && error == sys::ERROR_INVALID_DATA)
        return Refusal{shown + ": " + sys::Utf8FromUtf16(kRefusalSectorCountMismatch)};
    if (geometry->sectors <= 0 || geometry->sectorSize == 0)
        return Refusal{shown + ": the disk reports no sectors; there is nothing to erase" +
                       (error != sys::ERROR_SUCCESS && geometry->sectors <= 0
                            ? " (system error " + std::to_string(error) + ")"
                            : std::string())};
    return std::nullopt;
}

}  // namespace zelwipe
