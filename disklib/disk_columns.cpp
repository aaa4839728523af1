#include "disklib/disk_columns.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "disklib/adapter.h"
#include "disklib/drive.h"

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

std::u16string Ascii(const char* text) {
    return std::u16string(text, text + std::strlen(text));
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
    c.capacityMb = drive.GetCapacity().QuadPart / 1048576;
    return c;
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
