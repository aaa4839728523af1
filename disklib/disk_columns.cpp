#include "disklib/disk_columns.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "disklib/adapter.h"
#include "disklib/digit_grouping.h"
#include "disklib/drive.h"
#include "sys/error.h"

namespace {

using IdentityGetter = int (Drive::*)(unsigned char*, sys::DWORD, unsigned long*) const;

// An identity text through one of the drive's 8-bit text getters, given `capacity` bytes
// (at most 41). A getter that does not apply leaves the text empty.
std::u16string IdentityText(const Drive& drive, IdentityGetter getter, sys::DWORD capacity,
                            IdentityWidener widen) {
    unsigned char text[41] = {};
    unsigned long length = 0;
    (drive.*getter)(text, capacity < sizeof text ? capacity : sizeof text, &length);
    const auto* bytes = reinterpret_cast<const char*>(text);
    return widen(bytes, strnlen(bytes, sizeof text));
}

// What a drive that does not answer as an ATA drive is called, by its bus type (the index),
// and whether its bus has SCSI-style bus, target and LUN numbers to show. Bus type 0 is
// handled apart; types past the table stay "Drive" and show no location.
struct BusKind {
    const char16_t* deviceType;
    bool hasLocation;
};
constexpr BusKind kBusKinds[] = {
    {u"Hard Drive on unknown interface", false},  // 0
    {u"SCSI DiskDrive", true},                    // 1 SCSI
    {u"ATAPI DiskDrive", true},                   // 2 ATAPI
    {u"ATA DiskDrive", true},                     // 3 ATA
    {u"Firewire Drive", false},                   // 4 IEEE 1394
    {u"SSA Drive", false},                        // 5 SSA
    {u"Fibre Drive", true},                       // 6 Fibre Channel
    {u"USB Drive", false},                        // 7 USB
    {u"RAID Drive", false},                       // 8 RAID
};

// A wide text through the disk library's size protocol: ask with no buffer, then read.
template <class Getter>
std::u16string WideText(Getter get) {
    unsigned long length = 0;
    get(nullptr, 0, &length);
    if (length == 0)
        return {};
    std::vector<sys::WCHAR> buffer(length, 0);
    if (!get(buffer.data(), static_cast<sys::DWORD>(length), &length))
        return {};
    std::size_t n = 0;
    while (n < buffer.size() && buffer[n])
        ++n;
    return std::u16string(buffer.data(), n);
}

std::u16string Ascii(const char* text) {
    return std::u16string(text, text + std::strlen(text));
}

// Whole mebibytes of `sectors` of `size` bytes. The product may pass 2^64; whole mebibytes
// of each part do not.
std::int64_t MegabytesOf(std::int64_t sectors, std::uint64_t size) {
    if (sectors <= 0 || size == 0)
        return 0;
    const auto count = static_cast<std::uint64_t>(sectors);
    const std::uint64_t mb = (count >> 20) * size + (((count & 0xFFFFF) * size) >> 20);
    return static_cast<std::int64_t>(mb & 0x7FFFFFFFFFFFFFFFull);
}

}  // namespace

DiskColumns DiskColumnsOf(Drive& drive, IdentityWidener widen) {
    DiskColumns c;
    const sys::STORAGE_BUS_TYPE busType = drive.GetBusType();
    if (busType == 0) {
        c.deviceType = kBusKinds[0].deviceType;
        // No bus, no identity; the sector count comes from the geometry.
        const std::uint64_t perCylinder =
            static_cast<std::uint64_t>(drive.GetSectorsPerTrack()) * drive.GetTracksPerCylinder();
        c.sectors = static_cast<std::int64_t>(
            perCylinder * static_cast<std::uint64_t>(drive.GetCylinders().QuadPart));
    } else if (drive.IsAta()) {
        c.deviceType = u"ATA DiskDrive";
        c.model = IdentityText(drive, &Drive::GetIdeDriveModelNo, 41, widen);
        c.serial = IdentityText(drive, &Drive::GetIdeDriveSerialNo, 21, widen);
        // Bit 0 of the target id tells the two devices of an ATA channel apart.
        const int target = drive.GetScsiTargetId();
        char location[64];
        std::snprintf(location, sizeof location, "Bus %i ID %i (%s)",
                      static_cast<int>(drive.GetScsiBusId()), target,
                      (target & 1) ? "Slave" : "Master");
        c.location = Ascii(location);
        c.sectors = drive.GetSectors().QuadPart;
    } else {
        const BusKind* kind = busType < std::size(kBusKinds) ? &kBusKinds[busType] : nullptr;
        if (kind)
            c.deviceType = kind->deviceType;
        c.model = IdentityText(drive, &Drive::GetScsiVendorId, 17, widen) + u' ' +
                  IdentityText(drive, &Drive::GetScsiProductId, 17, widen);
        c.serial = IdentityText(drive, &Drive::GetSerialNumber, 17, widen);
        if (kind && kind->hasLocation) {
            char location[64];
            std::snprintf(location, sizeof location, "Bus %i ID %i LUN %i",
                          static_cast<int>(drive.GetScsiBusId()),
                          static_cast<int>(drive.GetScsiTargetId()),
                          static_cast<int>(drive.GetScsiLogicalUnitId()));
            c.location = Ascii(location);
        }
        c.sectors = drive.GetSectors().QuadPart;
    }
    c.capacityMb = MegabytesOf(c.sectors, drive.GetBytesPerSector());
    c.node = DeviceNodeTextOf(drive);
    c.access = OpenFailureTextOf(drive);
    return c;
}

std::int64_t CapacityMbOf(Drive& drive) {
    return MegabytesOf(drive.GetSectors().QuadPart, drive.GetBytesPerSector());
}

std::u16string CapacityText(std::int64_t sectors, std::uint64_t sectorSize) {
    const std::int64_t mb = MegabytesOf(sectors, sectorSize);
    if (mb > 0)
        return GroupedDecimal(mb) + u" MB";
    if (sectors <= 0 || sectorSize == 0)
        return u"0 MB";
    // Under 1 MiB, so the product fits.
    return GroupedDecimal(
               static_cast<std::int64_t>(static_cast<std::uint64_t>(sectors) * sectorSize)) +
           u" bytes";
}

std::u16string CapacityTextOf(Drive& drive) {
    return CapacityText(drive.GetSectors().QuadPart, drive.GetBytesPerSector());
}

std::u16string DeviceNodeTextOf(Drive& drive) {
    const std::u16string path = WideText([&drive](sys::WCHAR* b, sys::DWORD n, unsigned long* l) {
        return drive.GetDevicePath(b, n, l);
    });
    if (path.empty() || path[0] != u'/')
        return {};
    const std::u16string backing =
        WideText([&drive](sys::WCHAR* b, sys::DWORD n, unsigned long* l) {
            return drive.GetLocationInformation(b, n, l);
        });
    return backing.empty() ? path : path + u" (" + backing + u")";
}

std::u16string OpenFailureTextOf(const Drive& drive) {
    switch (drive.GetOpenError()) {
        case 0:
            return {};
        case sys::ERROR_ACCESS_DENIED:
            return u"no access";
        case sys::ERROR_SHARING_VIOLATION:
            return u"in use";
        default:
            return u"cannot be opened";
    }
}

std::u16string AdapterDescriptionOf(Adapter& adapter) {
    unsigned long required = 0;
    adapter.GetDescription(nullptr, 0, &required);
    if (required == 0)
        return {};  // the description cannot be read
    // The size is in bytes; twice that many bytes leaves room for a description that grew.
    std::vector<sys::WCHAR> buffer(required, 0);
    adapter.GetDescription(buffer.data(), required, &required);
    std::size_t length = 0;
    while (length < buffer.size() && buffer[length] != 0)
        ++length;
    return std::u16string(buffer.data(), length);
}
