// Drive: device number, the drive letters and mount paths of the disk's
// volumes, and the test whether the disk holds the Windows directory.
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "disklib/drive.h"
#include "sys/error.h"
#include "sys/fileapi.h"

using namespace sys;

namespace {

constexpr DWORD kDetailPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
constexpr DWORD kVolumeNameLength = 51;  // \\?\Volume{GUID}\ is 49 characters, then the NUL
// A volume of more extents than this, or a path list longer than this, is not believed.
constexpr DWORD kMaxExtents = 4096;
constexpr DWORD kMaxPathNames = 1 << 20;

std::size_t Length(const WCHAR* s, std::size_t limit) {
    std::size_t n = 0;
    while (n < limit && s[n])
        ++n;
    return n;
}

bool IsSeparator(WCHAR c) {
    return c == u'\\' || c == u'/';
}

WCHAR Upper(WCHAR c) {
    return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - 32) : c;
}

// An absolute path as its root ("X:" or "" for a path that starts with a separator) and its
// components; false for anything else. Empty components and "." do not count, so trailing
// and doubled separators are ignored.
bool SplitPath(std::u16string_view path, std::vector<std::u16string_view>& parts, bool& drive) {
    parts.clear();
    std::size_t pos = 0;
    if (path.size() >= 3 && path[1] == u':' && IsSeparator(path[2]) &&
        ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'))) {
        drive = true;
        parts.push_back(path.substr(0, 2));
        pos = 3;
    } else if (!path.empty() && IsSeparator(path[0])) {
        drive = false;
        parts.push_back(std::u16string_view());
        pos = 1;
    } else {
        return false;
    }
    while (pos < path.size()) {
        std::size_t end = pos;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        std::u16string_view part = path.substr(pos, end - pos);
        if (!part.empty() && part != u".")
            parts.push_back(part);
        pos = end + 1;
    }
    return true;
}

bool SamePart(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ignoreCase ? Upper(a[i]) != Upper(b[i]) : a[i] != b[i])
            return false;
    return true;
}

// True when `dir` is `mount` or lies below it. Paths with drive letters compare without regard
// to case, as the system treats them; others exactly.
bool LiesUnder(std::u16string_view dir, std::u16string_view mount) {
    std::vector<std::u16string_view> d, m;
    bool dirDrive = false, mountDrive = false;
    if (!SplitPath(dir, d, dirDrive) || !SplitPath(mount, m, mountDrive))
        return false;
    if (dirDrive != mountDrive || m.size() > d.size())
        return false;
    for (std::size_t i = 0; i < m.size(); ++i)
        if (!SamePart(d[i], m[i], dirDrive))
            return false;
    return true;
}

std::unique_ptr<WCHAR[]> Copy(const std::u16string& text) {
    std::unique_ptr<WCHAR[]> out(new WCHAR[text.size() + 1]);
    text.copy(out.get(), text.size());
    out[text.size()] = 0;
    return out;
}

}  // namespace

int Drive::QueryDriveNumber(DWORD* number) {
    if (number)
        *number = 0;
    STORAGE_DEVICE_NUMBER record{};
    DWORD returned = 0;
    HANDLE device = m_hDevice;
    HANDLE queryOnly = INVALID_HANDLE_VALUE;
    if (device == INVALID_HANDLE_VALUE && m_pInterfaceDetail) {
        // A disk this program may not read still tells its number through a handle opened
        // for no access at all; without the number its volumes could not be told apart from
        // another disk's.
        queryOnly = CreateFileW(
            reinterpret_cast<const WCHAR*>(m_pInterfaceDetail.get() + kDetailPathOffset), 0,
            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        device = queryOnly;
    }
    const BOOL ok = DeviceIoControl(device, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &record,
                                    sizeof record, &returned, nullptr);
    if (queryOnly != INVALID_HANDLE_VALUE)
        CloseHandle(queryOnly);
    if (!ok)
        return 0;
    if (number)
        *number = record.DeviceNumber;
    return 1;
}

DWORD Drive::GetDriveNumber() {
    DWORD number = 0;
    QueryDriveNumber(&number);
    return number;
}

void Drive::BuildVolumeMembers() {
    m_pDriveLetters.reset(new (std::nothrow) WCHAR[26]());
    if (!m_pDriveLetters)
        return;
    std::u16string text;   // the mount-point text, each path followed by "; "
    std::u16string paths;  // every path of the disk's volumes, NUL-separated
    try {
        WCHAR name[kVolumeNameLength] = {};
        // Without its own number the disk cannot be told from disk 0 in the volumes' extents:
        // it gets no volumes rather than another disk's.
        DWORD diskNumber = 0;
        m_volumesUnknown = !QueryDriveNumber(&diskNumber);
        HANDLE find =
            m_volumesUnknown ? INVALID_HANDLE_VALUE : FindFirstVolumeW(name, kVolumeNameLength);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                name[kVolumeNameLength - 1] = 0;
                const std::size_t length = Length(name, kVolumeNameLength);
                if (length == 0)
                    continue;
                // Without its trailing backslash the name opens the volume device.
                const bool trailing = name[length - 1] == u'\\';
                if (trailing)
                    name[length - 1] = 0;
                HANDLE volume = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, 0, nullptr);
                if (trailing)
                    name[length - 1] = u'\\';
                if (volume == INVALID_HANDLE_VALUE)
                    continue;

                // Room for the header and one extent: a volume of several extents fails this
                // with ERROR_MORE_DATA, but its count is filled in.
                unsigned char first[sizeof(VOLUME_DISK_EXTENTS)] = {};
                DWORD returned = 0;
                DWORD count = 0;
                DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, first,
                                sizeof first, &returned, nullptr);
                std::memcpy(&count, first, sizeof count);
                bool onDisk = false;
                if (count > 0 && count <= kMaxExtents) {
                    const DWORD size =
                        offsetof(VOLUME_DISK_EXTENTS, Extents) + count * sizeof(DISK_EXTENT);
                    std::unique_ptr<unsigned char[]> all(new unsigned char[size]());
                    if (DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0,
                                        all.get(), size, &returned, nullptr)) {
                        for (DWORD i = 0; i < count && !onDisk; ++i) {
                            DWORD disk = 0;
                            std::memcpy(&disk,
                                        all.get() + offsetof(VOLUME_DISK_EXTENTS, Extents) +
                                            i * sizeof(DISK_EXTENT) +
                                            offsetof(DISK_EXTENT, DiskNumber),
                                        sizeof disk);
                            onDisk = disk == diskNumber;
                        }
                    }
                }
                CloseHandle(volume);
                if (!onDisk)
                    continue;
                m_bOnVolume = 1;  // with or without paths: swap and stacked devices count too

                // The volume's path list: ask with room for 2 characters to learn its length.
                WCHAR probe[2] = {};
                DWORD needed = 100;
                GetVolumePathNamesForVolumeNameW(name, probe, 2, &needed);
                if (needed == 0 || needed > kMaxPathNames)
                    continue;
                std::unique_ptr<WCHAR[]> list(new WCHAR[needed]());
                DWORD written = 0;
                if (!GetVolumePathNamesForVolumeNameW(name, list.get(), needed, &written))
                    continue;
                std::size_t pos = 0;
                bool firstString = true;
                while (pos < needed && list[pos]) {
                    const WCHAR* s = list.get() + pos;
                    const std::size_t n = Length(s, needed - pos);
                    // Only the first string can be a drive root (as in C:\).
                    if (firstString && n == 3 && s[1] == u':' && s[2] == u'\\') {
                        if (s[0] >= u'A' && s[0] <= u'Z')
                            m_pDriveLetters[s[0] - u'A'] = s[0];
                    } else {
                        text.append(s, n);
                        text += u"; ";
                    }
                    paths.append(s, n);
                    paths += u'\0';
                    firstString = false;
                    pos += n + 1;
                }
            } while (FindNextVolumeW(find, name, kVolumeNameLength));
            FindVolumeClose(find);
        }
        if (text.size() >= 2)
            text.resize(text.size() - 2);  // no separator after the last
        m_pMountPoints = Copy(text);
        m_pMountPaths = Copy(paths);
    } catch (const std::bad_alloc&) {
        // Out of memory in the middle of the walk: keep what is known, the drive stays usable.
        m_pMountPoints.reset(new (std::nothrow) WCHAR[1]());
        m_pMountPaths.reset(new (std::nothrow) WCHAR[1]());
    }
}

int Drive::GetDriveLetters(WCHAR* buffer, DWORD capacity, unsigned long* outLength) {
    if (!m_pDriveLetters)
        BuildVolumeMembers();
    WCHAR letters[27] = {};
    DWORD count = 0;
    if (m_pDriveLetters)
        for (int k = 0; k < 26; ++k)
            if (m_pDriveLetters[k])
                letters[count++] = m_pDriveLetters[k];
    if (outLength)
        *outLength = count + 1;
    if (!buffer || capacity < count + 1)
        return 0;
    std::memcpy(buffer, letters, (count + 1) * sizeof(WCHAR));
    return 1;
}

int Drive::GetMountPoints(WCHAR* buffer, DWORD capacity, unsigned long* outLength) {
    if (!m_pDriveLetters) {
        unsigned long ignored = 0;
        GetDriveLetters(nullptr, 0, &ignored);
    }
    const WCHAR* text = m_pMountPoints ? m_pMountPoints.get() : u"";
    std::size_t length = 0;
    while (text[length])
        ++length;
    if (outLength)
        *outLength = static_cast<unsigned long>(length + 1);
    if (!buffer || capacity < length + 1)
        return 0;
    std::memcpy(buffer, text, (length + 1) * sizeof(WCHAR));
    return 1;
}

int Drive::IsInUse() {
    if (!m_pDriveLetters)
        BuildVolumeMembers();
    return m_bOnVolume;
}

int Drive::ContainsWindowsBootPartition() {
    WCHAR letters[27] = {};
    unsigned long count = 0;
    GetDriveLetters(letters, 27, &count);

    WCHAR directory[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(directory, MAX_PATH);
    // Unknown is unsafe: without the Windows directory every disk may hold the system.
    if (length == 0 || length >= MAX_PATH)
        return 1;
    directory[length] = 0;
    std::u16string_view dir(directory, length);
    std::vector<std::u16string_view> parts;
    bool drive = false;
    if (!SplitPath(dir, parts, drive))
        return 1;  // not a path we can place on any disk
    // An open disk whose volumes could not be matched may hold the system; one that could
    // not be opened cannot be erased and holds nothing we know of.
    if (m_volumesUnknown && m_hDevice != INVALID_HANDLE_VALUE)
        return 1;

    for (int i = 0; letters[i]; ++i)
        if (directory[0] == letters[i])
            return 1;
    // Hosts without drive letters (and volumes mounted in folders) are told by their paths.
    if (m_pMountPaths)
        for (const WCHAR* p = m_pMountPaths.get(); *p;) {
            std::size_t n = Length(p, static_cast<std::size_t>(-1));
            if (LiesUnder(dir, std::u16string_view(p, n)))
                return 1;
            p += n + 1;
        }
    return 0;
}
