// zel_list_disks: every disk the eraser would offer, with its bus, sector size,
// sector count and capacity, and whether it holds the running system. Disks that
// cannot be opened are listed with the reason. Takes no options and opens every
// disk for reading only.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli/disk_report.h"
#include "disklib/drive.h"
#include "sys/error.h"
#include "sys/fileapi.h"
#include "sys/forwarding_platform.h"
#include "sys/utf.h"

namespace {

std::string DriveText(int (Drive::*getter)(unsigned char*, sys::DWORD, unsigned long*) const,
                      const Drive& drive) {
    unsigned char buffer[41] = {};
    unsigned long length = 0;
    if (!(drive.*getter)(buffer, sizeof buffer, &length))
        return {};
    // A missing descriptor string comes back as one NUL with length 1.
    const auto* text = reinterpret_cast<const char*>(buffer);
    return std::string(text, strnlen(text, std::min<size_t>(length, sizeof buffer)));
}

std::string WideText(int (Drive::*getter)(sys::WCHAR*, sys::DWORD, unsigned long*), Drive& drive) {
    unsigned long length = 0;
    (drive.*getter)(nullptr, 0, &length);
    if (length == 0)
        return {};
    std::u16string text(length, u'\0');
    if (!(drive.*getter)(text.data(), static_cast<sys::DWORD>(length), &length))
        return {};
    return sys::Utf8FromUtf16(text.c_str());
}

// The drive opens its disk for reading and writing and keeps no reason when that fails;
// a read-only open asks the system why, without any risk to the disk.
sys::DWORD OpenError(const std::string& path) {
    const std::u16string wide = sys::Utf16FromUtf8(path);
    sys::HANDLE h = sys::CreateFileW(wide.c_str(), sys::GENERIC_READ,
                                     sys::FILE_SHARE_READ | sys::FILE_SHARE_WRITE, nullptr,
                                     sys::OPEN_EXISTING, 0, nullptr);
    if (h == sys::INVALID_HANDLE_VALUE)
        return sys::GetLastError();
    sys::CloseHandle(h);
    return 0;
}

DiskFacts Describe(Drive& drive) {
    DiskFacts d;
    d.path = WideText(&Drive::GetDevicePath, drive);
    d.sectorSize = drive.GetBytesPerSector();
    d.opened = d.sectorSize != 0;
    if (!d.opened)
        d.openError = OpenError(d.path);
    d.busType = drive.GetBusType();
    if (drive.IsAta()) {
        d.model = DriveText(&Drive::GetIdeDriveModelNo, drive);
        d.serial = DriveText(&Drive::GetIdeDriveSerialNo, drive);
    } else {
        const std::string vendor = DriveText(&Drive::GetScsiVendorId, drive);
        const std::string product = DriveText(&Drive::GetScsiProductId, drive);
        d.model = vendor.empty() ? product : product.empty() ? vendor : vendor + " " + product;
        d.serial = DriveText(&Drive::GetSerialNumber, drive);
    }
    d.sectors = static_cast<std::uint64_t>(drive.GetSectors().QuadPart);
    d.mountPoints = WideText(&Drive::GetMountPoints, drive);
    d.systemDisk = drive.ContainsWindowsBootPartition() != 0;
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr, "%s: unknown argument '%s'\nUsage: %s (lists the disks; no options)\n",
                     argv[0], argv[1], argv[0]);
        return 2;
    }
    // Listing only looks: every disk is opened for reading only.
    sys::ReadOnlyDevicesPlatform readOnly(sys::HostPlatform());
    sys::ScopedPlatform guard(readOnly);
    void* set = Drive::GetDeviceInfoSet();
    if (set == sys::INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "%s: the disks cannot be listed (error %lu)\n", argv[0],
                     static_cast<unsigned long>(sys::GetLastError()));
        return 1;
    }
    std::string report;
    unsigned count = 0;
    for (std::uint32_t i = 0;; ++i) {
        std::unique_ptr<Drive> drive(Drive::GetDrive(set, i));
        if (!drive)
            break;
        report += (count++ ? "\n" : "") + FormatDisk(Describe(*drive));
    }
    std::printf("%u disk%s found\n\n%s", count, count == 1 ? "" : "s", report.c_str());
    sys::SetupDiDestroyDeviceInfoList(set);
    return 0;
}
