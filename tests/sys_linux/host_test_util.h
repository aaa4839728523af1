// Small helpers of the real-device tests: wide texts, the disk set, and facts about
// this machine found independently of the backend (straight from mountinfo and sysfs).
#pragma once

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sys/platform.h"
#include "sys/utf.h"

namespace zeltest {

inline std::u16string W(const std::string& s) {
    return sys::Utf16FromUtf8(s);
}

inline std::string N(std::u16string_view s) {
    return sys::Utf8FromUtf16(s);
}

/// The device paths of a disk set, in set order.
inline std::vector<std::string> DiskPaths(sys::HDEVINFO set) {
    std::vector<std::string> paths;
    for (sys::DWORD i = 0;; ++i) {
        sys::SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!sys::SetupDiEnumDeviceInterfaces(set, nullptr, &sys::GUID_DEVINTERFACE_DISK, i, &data))
            break;
        sys::DWORD needed = 0;
        sys::SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &needed, nullptr);
        std::vector<std::uint8_t> buffer(needed);
        auto* detail = reinterpret_cast<sys::SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        detail->cbSize = sys::SP_DEVICE_INTERFACE_DETAIL_DATA_W_CBSIZE;
        if (!sys::SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed, nullptr, nullptr))
            break;
        paths.push_back(N(detail->DevicePath));
    }
    return paths;
}

inline sys::HDEVINFO DiskSet() {
    return sys::SetupDiGetClassDevsExW(&sys::GUID_DEVINTERFACE_DISK, nullptr, nullptr,
                                       sys::DIGCF_PRESENT | sys::DIGCF_DEVICEINTERFACE, nullptr,
                                       nullptr, nullptr);
}

/// The device number a listed disk should report, worked out here from its node's own
/// numbers (major << 20 | minor), or -1 when the path is not in a fresh disk set.
inline long long DiskNumber(const std::string& path) {
    sys::HDEVINFO set = DiskSet();
    const std::vector<std::string> paths = DiskPaths(set);
    sys::SetupDiDestroyDeviceInfoList(set);
    struct stat st;
    if (std::find(paths.begin(), paths.end(), path) == paths.end() ||
        ::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return -1;
    return static_cast<long long>(major(st.st_rdev)) << 20 | minor(st.st_rdev);
}

inline std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? resolved : "";
}

/// The whole disk (its kernel name) that holds a block device number.
inline std::string WholeDiskName(dev_t devno) {
    const std::string sys = Canonical("/sys/dev/block/" + std::to_string(major(devno)) + ":" +
                                      std::to_string(minor(devno)));
    if (sys.empty())
        return {};
    struct stat st;
    const bool partition = ::stat((sys + "/partition").c_str(), &st) == 0;
    const std::string disk = partition ? sys.substr(0, sys.rfind('/')) : sys;
    return disk.substr(disk.rfind('/') + 1);
}

/// The disk the root file system lies on, from /proc/self/mountinfo and sysfs; empty when
/// the root is not on a block device (an overlay, say).
inline std::string RootDiskName() {
    std::ifstream in("/proc/self/mountinfo");
    std::string line, found;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, mountPoint;
        fields >> id >> parent >> devno >> root >> mountPoint;
        if (mountPoint != "/")
            continue;
        unsigned maj = 0, min = 0;
        if (std::sscanf(devno.c_str(), "%u:%u", &maj, &min) == 2 && maj != 0)
            found = WholeDiskName(makedev(maj, min));  // the last mount on "/" is the visible one
        else
            found.clear();
    }
    return found;
}

/// Every volume name of a fresh enumeration.
inline std::vector<std::u16string> VolumeNames() {
    std::vector<std::u16string> names;
    sys::WCHAR name[51];
    sys::HANDLE find = sys::FindFirstVolumeW(name, 51);
    if (find == sys::INVALID_HANDLE_VALUE)
        return names;
    do {
        names.emplace_back(name);
    } while (sys::FindNextVolumeW(find, name, 51));
    sys::FindVolumeClose(find);
    return names;
}

/// The mount paths of a volume (empty strings are not listed).
inline std::vector<std::string> VolumePaths(const std::u16string& name) {
    sys::DWORD needed = 0;
    sys::WCHAR probe[2];
    if (!sys::GetVolumePathNamesForVolumeNameW(name.c_str(), probe, 2, &needed) &&
        sys::GetLastError() != sys::ERROR_MORE_DATA)
        return {};
    std::u16string list(needed ? needed : 2, u'\0');
    if (!sys::GetVolumePathNamesForVolumeNameW(name.c_str(), list.data(), needed, &needed))
        return {};
    std::vector<std::string> paths;
    for (const char16_t* p = list.c_str(); *p; p += std::char_traits<char16_t>::length(p) + 1)
        paths.push_back(N(p));
    return paths;
}

struct ExtentView {
    sys::DWORD disk;
    long long start;
    long long length;
};

/// The disk extents of a volume as the volume handle reports them; nothing on failure.
inline std::optional<std::vector<ExtentView>> VolumeExtents(const std::u16string& name) {
    std::u16string device = name;
    if (!device.empty() && device.back() == u'\\')
        device.pop_back();
    sys::HANDLE h = sys::CreateFileW(device.c_str(), sys::GENERIC_READ,
                                     sys::FILE_SHARE_READ | sys::FILE_SHARE_WRITE, nullptr,
                                     sys::OPEN_EXISTING, 0, nullptr);
    if (h == sys::INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::vector<std::uint8_t> buffer(8 + 24 * 64);
    sys::DWORD returned = 0;
    const sys::BOOL ok = sys::DeviceIoControl(h, sys::IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr,
                                              0, buffer.data(), buffer.size(), &returned, nullptr);
    sys::CloseHandle(h);
    if (!ok)
        return std::nullopt;
    const auto* extents = reinterpret_cast<const sys::VOLUME_DISK_EXTENTS*>(buffer.data());
    std::vector<ExtentView> out;
    for (sys::DWORD i = 0; i < extents->NumberOfDiskExtents; ++i)
        out.push_back({extents->Extents[i].DiskNumber, extents->Extents[i].StartingOffset.QuadPart,
                       extents->Extents[i].ExtentLength.QuadPart});
    return out;
}

}  // namespace zeltest
