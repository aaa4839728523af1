#include "cli/disk_listing.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/capability_text.h"
#include "disklib/adapter.h"
#include "disklib/digit_grouping.h"
#include "disklib/disk_columns.h"
#include "disklib/drive.h"
#include "disklib/drive_text.h"
#include "sys/error.h"
#include "sys/fileapi.h"
#include "sys/setupapi.h"
#include "sys/utf.h"
#include "sys/windows1252.h"

namespace zelwipe {

namespace {

// The dialog reads identity texts through the locale's code page; this program always
// through Windows-1252 (what that code page is under UTF-8 and C locales).
std::u16string WidenIdentity(const char* bytes, std::size_t length) {
    return sys::WidenFrom1252(std::string_view(bytes, length));
}

// Mount paths come joined by "; ".
std::vector<std::u16string> SplitMountPoints(const std::u16string& joined) {
    std::vector<std::u16string> out;
    std::size_t start = 0;
    while (start < joined.size()) {
        const std::size_t end = joined.find(u"; ", start);
        out.push_back(joined.substr(start, end == std::u16string::npos ? end : end - start));
        if (end == std::u16string::npos)
            break;
        start = end + 2;
    }
    return out;
}

// A short reason for an open failure ("access denied", ...), with the code.
std::string OpenErrorText(sys::DWORD code) {
    const char* reason;
    switch (code) {
        case sys::ERROR_ACCESS_DENIED:
            reason = "access denied";
            break;
        case sys::ERROR_SHARING_VIOLATION:
            reason = "in use by another program";
            break;
        case sys::ERROR_FILE_NOT_FOUND:
        case sys::ERROR_PATH_NOT_FOUND:
            reason = "no such device";
            break;
        case sys::ERROR_DEVICE_NOT_CONNECTED:
            reason = "device not connected";
            break;
        case sys::ERROR_NOT_READY:
            reason = "no medium";
            break;
        case sys::ERROR_WRITE_PROTECT:
            reason = "write-protected";
            break;
        case 0:
            reason = "opens for reading only";
            break;
        default:
            reason = "the system refused it";
            break;
    }
    char text[128];
    std::snprintf(text, sizeof text, "%s (error %lu)", reason, static_cast<unsigned long>(code));
    return text;
}

std::string Utf8(const std::u16string& text) {
    return sys::Utf8FromUtf16(text);
}

std::string Joined(const std::vector<std::u16string>& items) {
    std::string out;
    for (const std::u16string& item : items)
        out += (out.empty() ? "" : "; ") + Utf8(item);
    return out.empty() ? "-" : out;
}

std::string Line(const char* label, const std::string& value) {
    char start[32];
    std::snprintf(start, sizeof start, "    %-13s ", label);
    return start + value + "\n";
}

std::string JsonArray(const std::vector<std::u16string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + JsonString(items[i]);
    return out + "]";
}

const char* JsonBool(bool value) {
    return value ? "true" : "false";
}

}  // namespace

DiskEntry DescribeDrive(Drive& drive, bool probeInUse) {
    DiskEntry d;
    d.path = ReadDriveText(drive, &Drive::GetDevicePath);
    d.sectorSize = drive.GetBytesPerSector();
    d.opened = d.sectorSize != 0;
    if (!d.opened) {
        // The drive keeps no reason; a read-only open asks the system without any risk.
        sys::HANDLE h = sys::CreateFileW(d.path.c_str(), sys::GENERIC_READ,
                                         sys::FILE_SHARE_READ | sys::FILE_SHARE_WRITE, nullptr,
                                         sys::OPEN_EXISTING, 0, nullptr);
        if (h == sys::INVALID_HANDLE_VALUE)
            d.openError = sys::GetLastError();
        else
            sys::CloseHandle(h);
    }

    DiskColumns columns = DiskColumnsOf(drive, WidenIdentity);
    d.deviceType = std::move(columns.deviceType);
    d.model = std::move(columns.model);
    d.serial = std::move(columns.serial);
    d.location = std::move(columns.location);
    d.sectors = columns.sectors;
    d.capacityMb = columns.capacityMb;

    // A disk that did not open cannot tell its device number, so the volumes the library would
    // find for it belong to another disk; it is shown without any.
    if (d.opened) {
        const std::u16string letters = ReadDriveText(drive, &Drive::GetDriveLetters);
        for (char16_t letter : letters)
            d.volumes.push_back(std::u16string{letter} + u":\\");
        d.mountPoints = SplitMountPoints(ReadDriveText(drive, &Drive::GetMountPoints));
    }
    // Only questions go to the disk here; a list changes nothing.
    if (d.opened)
        d.capabilities = zel_disklib::ProbeCapabilities(drive);
    // For a disk that did not open this errs on the safe side, as the library does.
    d.systemDisk = drive.ContainsWindowsBootPartition() != 0;

    // From the volumes on the disk, not from a trial exclusive open: that would make a mount or
    // mkfs running at the same moment fail.
    if (probeInUse && d.opened)
        d.inUse = drive.IsInUse() != 0;
    return d;
}

DiskEntry DescribeTarget(Drive& drive) {
    DiskEntry d = DescribeDrive(drive, false);
    // What the run will erase: the disk's own sector count, also where the list counts the
    // geometry's whole cylinders (a disk on an unknown bus, which a small one has none of).
    if (const std::int64_t sectors = drive.GetSectors().QuadPart; d.opened && sectors > 0) {
        d.sectors = sectors;
        d.capacityMb = CapacityMbOf(drive);
    }
    return d;
}

bool ListDisks(std::vector<DiskEntry>* disks, sys::DWORD* error) {
    disks->clear();
    void* set = Drive::GetDeviceInfoSet();
    if (set == sys::INVALID_HANDLE_VALUE) {
        *error = sys::GetLastError();
        return false;
    }
    sys::HDEVINFO adapters = sys::SetupDiCreateDeviceInfoList(nullptr, nullptr);
    for (std::uint32_t i = 0;; ++i) {
        std::unique_ptr<Drive> drive(Drive::GetDrive(set, i));
        if (!drive)
            break;
        DiskEntry entry = DescribeDrive(*drive, true);
        if (adapters != sys::INVALID_HANDLE_VALUE) {
            Adapter adapter(adapters, drive->GetDeviceParentInstance());
            entry.adapter = AdapterDescriptionOf(adapter);
        }
        disks->push_back(std::move(entry));
    }
    if (adapters != sys::INVALID_HANDLE_VALUE)
        sys::SetupDiDestroyDeviceInfoList(adapters);
    sys::SetupDiDestroyDeviceInfoList(set);
    return true;
}

std::string FormatDiskDetails(const DiskEntry& d) {
    std::string out;
    if (!d.opened)
        out += Line("Not opened", OpenErrorText(d.openError));
    out += Line("Device Type", Utf8(d.deviceType));
    out += Line("Model", Utf8(d.model));
    out += Line("Location", Utf8(d.location));
    out += Line("Serial", Utf8(d.serial));
    out += Line("Sectors", Utf8(GroupedDecimal(d.sectors)) +
                               (d.sectorSize ? " x " + std::to_string(d.sectorSize) + " bytes"
                                             : std::string()));
    out += Line("Capacity", Utf8(CapacityText(d.sectors, d.sectorSize)));
    out += Line("Volumes", Joined(d.volumes));
    out += Line("Mount Points", Joined(d.mountPoints));
    out += Line("System disk", d.systemDisk ? "yes (never erased)" : "no");
    // A disk that did not open cannot be asked.
    out += Line("In use", !d.opened ? "unknown" : d.inUse ? "yes" : "no");
    out += CapabilityLines(d.capabilities);
    return out;
}

std::string FormatDisksText(const std::vector<DiskEntry>& disks) {
    std::string out = std::to_string(disks.size()) + (disks.size() == 1 ? " disk\n" : " disks\n");
    // Grouped by adapter as the dialog groups them: in the order each adapter first appears.
    std::vector<bool> shown(disks.size(), false);
    for (std::size_t i = 0; i < disks.size(); ++i) {
        if (shown[i])
            continue;
        out += "\n" +
               (disks[i].adapter.empty() ? std::string("(adapter without description)")
                                         : Utf8(disks[i].adapter)) +
               "\n";
        for (std::size_t j = i; j < disks.size(); ++j) {
            if (shown[j] || disks[j].adapter != disks[i].adapter)
                continue;
            shown[j] = true;
            out += "  " + Utf8(disks[j].path) + "\n" + FormatDiskDetails(disks[j]);
        }
    }
    return out;
}

std::string FormatDisksJson(const std::vector<DiskEntry>& disks) {
    std::string out = "[";
    for (std::size_t i = 0; i < disks.size(); ++i) {
        const DiskEntry& d = disks[i];
        out += i ? ",\n  {" : "\n  {";
        out += "\"path\": " + JsonString(d.path);
        out += ", \"device_type\": " + JsonString(d.deviceType);
        out += ", \"model\": " + JsonString(d.model);
        out += ", \"location\": " + JsonString(d.location);
        out += ", \"serial\": " + JsonString(d.serial);
        out += ", \"sectors\": " + std::to_string(d.sectors);
        out += ", \"sector_size\": " + std::to_string(d.sectorSize);
        out += ", \"capacity_mb\": " + std::to_string(d.capacityMb);
        out += ", \"adapter\": " + JsonString(d.adapter);
        out += ", \"volumes\": " + JsonArray(d.volumes);
        out += ", \"mount_points\": " + JsonArray(d.mountPoints);
        out += std::string(", \"system_disk\": ") + JsonBool(d.systemDisk);
        out += std::string(", \"in_use\": ") + (d.opened ? JsonBool(d.inUse) : std::string("null"));
        out += std::string(", \"opened\": ") + JsonBool(d.opened);
        out += ", \"open_error\": " + std::to_string(d.openError);
        out += CapabilityJson(d.capabilities);
        out += "}";
    }
    out += disks.empty() ? "]\n" : "\n]\n";
    return out;
}

std::string JsonString(std::u16string_view text) {
    std::string out = "\"";
    char escape[8];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        switch (c) {
            case u'"':
                out += "\\\"";
                continue;
            case u'\\':
                out += "\\\\";
                continue;
            case u'\n':
                out += "\\n";
                continue;
            case u'\r':
                out += "\\r";
                continue;
            case u'\t':
                out += "\\t";
                continue;
            default:
                break;
        }
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            continue;
        }
        char16_t units[2] = {c, 0};
        int count = 1;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            units[1] = text[++i];
            count = 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            units[0] = 0xFFFD;  // an unpaired surrogate has no character to name
        }
        for (int k = 0; k < count; ++k) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(units[k]));
            out += escape;
        }
    }
    return out + "\"";
}

}  // namespace zelwipe
