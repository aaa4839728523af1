#include "volumes.h"

#include <dirent.h>
#include <libmount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "sys/error.h"
#include "sys/utf.h"
#include "sysfs.h"
#include "text.h"

namespace sys::host {

namespace {

// The names in a folder that do not start with a dot, in order (none when it cannot be read):
// a walk that visits them does so the same way every time.
std::vector<std::string> EntryNames(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (dirent* d = ::readdir(dir))
            if (d->d_name[0] != '.')
                names.push_back(d->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

constexpr const char* kMountInfo = "/proc/self/mountinfo";
constexpr int kMaxStackDepth = 16;  // dm over md over loop over ...: real stacks are shallow

struct MountEntry {
    dev_t devno = 0;     // as the mount table says (anonymous for btrfs, overlay, ...)
    std::string source;  // the source path, if any
    std::string target;  // the mount point
};

std::vector<MountEntry> ReadMountTable() {
    std::vector<MountEntry> entries;
    libmnt_table* table = mnt_new_table();
    if (!table)
        return entries;
    if (mnt_table_parse_file(table, kMountInfo) == 0) {
        libmnt_iter* it = mnt_new_iter(MNT_ITER_FORWARD);
        libmnt_fs* fs = nullptr;
        while (it && mnt_table_next_fs(table, it, &fs) == 0) {
            MountEntry e;
            e.devno = mnt_fs_get_devno(fs);
            if (const char* src = mnt_fs_get_srcpath(fs))
                e.source = src;
            if (const char* target = mnt_fs_get_target(fs))
                e.target = target;
            entries.push_back(std::move(e));
        }
        mnt_free_iter(it);
    }
    mnt_unref_table(table);
    return entries;
}

std::optional<dev_t> BlockDeviceAt(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return std::nullopt;
    return st.st_rdev;
}

// The block device behind a mount entry, if it has one.
std::optional<dev_t> BlockDeviceOf(const MountEntry& e) {
    if (major(e.devno) != 0 && !BlockSysPath(e.devno).empty())
        return e.devno;
    return BlockDeviceAt(e.source);  // btrfs and friends report an anonymous number
}

std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    return path;
}

// The block device that holds the file system a file lives on.
std::string FileSystemDeviceOf(std::string file, const std::vector<MountEntry>& mounts) {
    struct stat st;
    bool found = ::stat(file.c_str(), &st) == 0;
    const std::string deleted = " (deleted)";
    if (!found && file.size() > deleted.size() &&
        file.compare(file.size() - deleted.size(), deleted.size(), deleted) == 0) {
        file.resize(file.size() - deleted.size());
        found = ::stat(file.c_str(), &st) == 0;
    }
    if (found) {
        if (major(st.st_dev) != 0) {
            const std::string sys = BlockSysPath(st.st_dev);
            if (!sys.empty())
                return sys;
        }
        for (const MountEntry& e : mounts)
            if (e.devno == st.st_dev)
                if (const auto dev = BlockDeviceOf(e))
                    return BlockSysPath(*dev);
        return {};
    }
    // The file is gone: the longest mount point above its old path is the best guess.
    const MountEntry* best = nullptr;
    for (const MountEntry& e : mounts) {
        const std::string prefix = WithSlash(e.target);
        if ((StartsWith(file, prefix) || file == e.target) &&
            (!best || e.target.size() >= best->target.size()))
            best = &e;
    }
    if (best)
        if (const auto dev = BlockDeviceOf(*best))
            return BlockSysPath(*dev);
    return {};
}

class ExtentWalker {
  public:
    ExtentWalker(const std::vector<DiskEntry>& disks)
        : m_disks(disks), m_mounts(ReadMountTable()) {}

    void Walk(const std::string& sysPath, int depth) {
        if (sysPath.empty() || depth > kMaxStackDepth || !m_seen.insert(sysPath).second)
            return;
        const std::string disk = WholeDiskSysPath(sysPath);
        const std::uint64_t sectors = ReadNumber(sysPath + "/size").value_or(0);
        const std::uint64_t start =
            disk == sysPath ? 0 : ReadNumber(sysPath + "/start").value_or(0);
        if (const auto number = DiskNumberOf(m_disks, disk))
            Add({*number, start * 512, sectors * 512});

        // What the disk itself is made of.
        for (const std::string& name : EntryNames(disk + "/slaves"))
            Walk(RealPath(disk + "/slaves/" + name), depth + 1);
        if (const auto backing = ReadAttribute(disk + "/loop/backing_file");
            backing && !backing->empty())
            Walk(FileSystemDeviceOf(*backing, m_mounts), depth + 1);
    }

    std::vector<Extent> Result() { return std::move(m_extents); }

  private:
    void Add(const Extent& e) {
        for (const Extent& x : m_extents)
            if (x.disk == e.disk && x.start == e.start && x.length == e.length)
                return;
        m_extents.push_back(e);
    }

    const std::vector<DiskEntry>& m_disks;
    std::vector<MountEntry> m_mounts;
    std::set<std::string> m_seen;
    std::vector<Extent> m_extents;
};

bool HasEntries(const std::string& directory) {
    DIR* dir = ::opendir(directory.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (dirent* d = ::readdir(dir))
        if (d->d_name[0] != '.') {
            found = true;
            break;
        }
    ::closedir(dir);
    return found;
}

// FNV-1a followed by the splitmix64 finaliser: stable across builds and runs, and
// neighbouring device numbers get unrelated names.
std::uint64_t Hash64(std::string_view text, std::uint64_t seed) {
    std::uint64_t h = seed;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 31;
    return h;
}

}  // namespace

std::vector<VolumeInfo> ListVolumes() {
    std::vector<VolumeInfo> volumes;
    std::map<dev_t, size_t> index;
    const auto volumeFor = [&](dev_t devno) -> VolumeInfo* {
        auto it = index.find(devno);
        if (it != index.end())
            return &volumes[it->second];
        const std::string sys = BlockSysPath(devno);
        if (sys.empty())
            return nullptr;
        index.emplace(devno, volumes.size());
        volumes.push_back(VolumeInfo{devno, sys, {}, false, false});
        return &volumes.back();
    };

    for (const MountEntry& e : ReadMountTable()) {
        const auto devno = BlockDeviceOf(e);
        if (!devno || e.target.empty())
            continue;
        VolumeInfo* v = volumeFor(*devno);
        if (!v)
            continue;
        const std::string path = WithSlash(e.target);
        if (std::find(v->mountPaths.begin(), v->mountPaths.end(), path) == v->mountPaths.end())
            v->mountPaths.push_back(path);
    }

    if (libmnt_table* swaps = mnt_new_table()) {
        if (mnt_table_parse_swaps(swaps, nullptr) == 0) {
            libmnt_iter* it = mnt_new_iter(MNT_ITER_FORWARD);
            libmnt_fs* fs = nullptr;
            while (it && mnt_table_next_fs(swaps, it, &fs) == 0) {
                // A swap file lives on a file system that is a volume already.
                const char* type = mnt_fs_get_swaptype(fs);
                const char* src = mnt_fs_get_srcpath(fs);
                if (!type || std::strcmp(type, "partition") != 0 || !src)
                    continue;
                if (const auto devno = BlockDeviceAt(src))
                    if (VolumeInfo* v = volumeFor(*devno))
                        v->swap = true;
            }
            mnt_free_iter(it);
        }
        mnt_unref_table(swaps);
    }

    // A device mapper or md device holds the devices beneath it open whether or not anything
    // is mounted on it: those disks are in use.
    for (const std::string& name : EntryNames("/sys/class/block")) {
        const std::string sys = RealPath("/sys/class/block/" + name);
        if (sys.empty() || !HasEntries(sys + "/slaves"))
            continue;
        const auto devno = BlockDevNo(sys);
        if (!devno)
            continue;
        if (VolumeInfo* v = volumeFor(*devno))
            v->stacked = v->mountPaths.empty() && !v->swap;
    }
    return volumes;
}

std::u16string VolumeNameOf(dev_t devno) {
    const std::string key = std::to_string(major(devno)) + ":" + std::to_string(minor(devno));
    const std::uint64_t hi = Hash64("zel-volume-hi:" + key, 0xCBF29CE484222325ull);
    const std::uint64_t lo = Hash64("zel-volume-lo:" + key, 0xCBF29CE484222325ull);
    // Shaped as a UUID of version 8 (application-defined), RFC 4122 variant.
    const unsigned d1 = static_cast<unsigned>(hi >> 32);
    const unsigned d2 = static_cast<unsigned>(hi >> 16) & 0xFFFF;
    const unsigned d3 = (static_cast<unsigned>(hi) & 0x0FFF) | 0x8000;
    const unsigned d4 = (static_cast<unsigned>(lo >> 48) & 0x3FFF) | 0x8000;
    const unsigned long long d5 = lo & 0xFFFFFFFFFFFFull;
    char text[64];
    std::snprintf(text, sizeof text, "\\\\?\\Volume{%08x-%04x-%04x-%04x-%012llx}\\", d1, d2, d3, d4,
                  d5);
    return Utf16FromUtf8(text);
}

std::optional<VolumeInfo> FindVolume(std::u16string_view name) {
    if (!name.empty() && name.back() == u'\\')
        name.remove_suffix(1);
    for (VolumeInfo& v : ListVolumes()) {
        std::u16string own = VolumeNameOf(v.devno);
        own.pop_back();  // its trailing backslash
        if (own.size() == name.size() &&
            std::equal(own.begin(), own.end(), name.begin(), [](char16_t a, char16_t b) {
                const auto lower = [](char16_t c) -> char16_t {
                    return (c >= u'A' && c <= u'Z') ? c - u'A' + u'a' : c;
                };
                return lower(a) == lower(b);
            }))
            return std::move(v);
    }
    return std::nullopt;
}

std::vector<Extent> ResolveExtents(const std::string& sysPath,
                                   const std::vector<DiskEntry>& disks) {
    ExtentWalker walker(disks);
    walker.Walk(sysPath, 0);
    return walker.Result();
}

std::u16string PathNameList(const VolumeInfo& volume) {
    std::u16string list;
    for (const std::string& path : volume.mountPaths) {
        list += Utf16FromUtf8(path);
        list.push_back(u'\0');
    }
    list.push_back(u'\0');
    return list;
}

BOOL VolumeHandle::Control(DWORD code, void* out, DWORD outSize, DWORD* returned) {
    *returned = 0;
    if (code != IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS)
        return Fail(ERROR_INVALID_FUNCTION);
    if (!out || outSize < sizeof(VOLUME_DISK_EXTENTS))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    auto* bytes = static_cast<std::uint8_t*>(out);
    const DWORD count = static_cast<DWORD>(m_extents.size());
    std::memcpy(bytes + offsetof(VOLUME_DISK_EXTENTS, NumberOfDiskExtents), &count, sizeof count);
    const size_t room = (outSize - offsetof(VOLUME_DISK_EXTENTS, Extents)) / sizeof(DISK_EXTENT);
    const size_t written = std::min<size_t>(room, m_extents.size());
    for (size_t i = 0; i < written; ++i) {
        DISK_EXTENT e;
        std::memset(&e, 0, sizeof e);
        e.DiskNumber = m_extents[i].disk;
        e.StartingOffset.QuadPart = static_cast<LONGLONG>(m_extents[i].start);
        e.ExtentLength.QuadPart = static_cast<LONGLONG>(m_extents[i].length);
        std::memcpy(bytes + offsetof(VOLUME_DISK_EXTENTS, Extents) + i * sizeof e, &e, sizeof e);
    }
    *returned =
        static_cast<DWORD>(offsetof(VOLUME_DISK_EXTENTS, Extents) + written * sizeof(DISK_EXTENT));
    // The count is there either way, so that the caller can size a second request.
    if (written < m_extents.size())
        return Fail(ERROR_MORE_DATA);
    return TRUE;
}

BOOL VolumeSearch::Next(LPWSTR buffer, DWORD bufferLength) {
    std::lock_guard lock(m_mutex);
    if (m_next >= m_names.size())
        return Fail(ERROR_NO_MORE_FILES);
    const std::u16string& name = m_names[m_next];
    if (!buffer || bufferLength < name.size() + 1)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    ++m_next;
    return TRUE;
}

}  // namespace sys::host
