#include "cli/disk_report.h"

#include <cstdio>

#include "sys/error.h"

std::string BusTypeName(unsigned busType) {
    static const char* const kNames[] = {"unknown",
                                         "SCSI",
                                         "ATAPI",
                                         "ATA",
                                         "IEEE 1394",
                                         "SSA",
                                         "Fibre Channel",
                                         "USB",
                                         "RAID",
                                         "iSCSI",
                                         "SAS",
                                         "SATA",
                                         "SD",
                                         "MMC",
                                         "virtual",
                                         "file-backed virtual",
                                         "storage spaces",
                                         "NVMe"};
    return busType < sizeof kNames / sizeof kNames[0] ? kNames[busType] : "unknown";
}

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

namespace {

std::string Line(const char* label, const std::string& value) {
    char start[32];
    std::snprintf(start, sizeof start, "    %-13s ", label);
    return start + value + "\n";
}

}  // namespace

std::string FormatDisk(const DiskFacts& d) {
    std::string out = d.path + "\n";
    if (!d.opened) {
        out += Line("not opened:", OpenErrorText(d.openError));
    } else {
        out += Line("bus type", BusTypeName(d.busType) + " (" + std::to_string(d.busType) + ")");
        if (!d.model.empty())
            out += Line("model", d.model);
        if (!d.serial.empty())
            out += Line("serial", d.serial);
        out += Line("sector size", std::to_string(d.sectorSize) + " bytes");
        out += Line("sectors", std::to_string(d.sectors));
        const std::uint64_t megabytes = d.sectorSize ? d.sectors * d.sectorSize / 0x100000 : 0;
        out += Line("capacity", std::to_string(megabytes) + " MB");
    }
    if (!d.mountPoints.empty())
        out += Line("mounted at", d.mountPoints);
    out +=
        Line("system disk", d.systemDisk ? "yes (holds the running system; never erased)" : "no");
    return out;
}
