// What the disk list shows of one drive (device type, model, serial, location, sectors,
// capacity) and how an adapter's heading reads, in plain C++: the disk selection dialog and
// the headless front end list disks in the same words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "disklib/disklib_export.h"

class Adapter;
class Drive;

struct DiskColumns {
    std::u16string deviceType = u"Drive";  // by bus type; "Drive" for types past the known ones
    std::u16string model;                  // ATA model, or SCSI vendor and product
    std::u16string serial;
    std::u16string location;      // "Bus b ID t (Master|Slave)" or "Bus b ID t LUN l", or none
    std::int64_t sectors = 0;     // from the geometry when the bus is unknown
    std::int64_t capacityMb = 0;  // whole mebibytes of sectors x sector size, truncated
    std::u16string node;          // the device node, as DeviceNodeTextOf gives it
    std::u16string access;        // why the disk could not be opened ("no access", "in use",
                                  // "cannot be opened"); empty when it is open
};

/// Widens the 8-bit identity bytes of a drive (up to their first zero byte) through the
/// caller's code page.
using IdentityWidener = std::u16string (*)(const char* bytes, std::size_t length);

/// The list's texts for `drive`; identity texts get the column capacities of the list (41
/// bytes for the ATA model, 21 for its serial, 17 for the SCSI vendor, product and serial).
ZELDISKLIB_API DiskColumns DiskColumnsOf(Drive& drive, IdentityWidener widen);

/// Whole mebibytes of the disk: its sector count (GetSectors) times its sector size, shifted
/// right by 20 bits; 0 when either is unknown. Not the geometry's whole cylinders, which
/// leave out up to 8 MiB (a 4 MiB disk would show 0 MB).
ZELDISKLIB_API std::int64_t CapacityMbOf(Drive& drive);

/// The capacity as the questions before an erasure and the headless list show it: whole
/// mebibytes from 1 MiB on ("8 MB": MB = 1,048,576 bytes, rounded down), the exact bytes below
/// ("32,768 bytes"), and "0 MB" when the sector count or size is unknown.
ZELDISKLIB_API std::u16string CapacityText(std::int64_t sectors, std::uint64_t sectorSize);

/// CapacityText of the drive's sector count (GetSectors) and sector size.
ZELDISKLIB_API std::u16string CapacityTextOf(Drive& drive);

/// The drive's device node where device paths are nodes ("/dev/sdb"), with a loop device's
/// backing file in parentheses ("/dev/loop2 (/srv/disk.img)"); "" where the device path is
/// no node (the long interface paths of Windows), so the words stay those of that system.
ZELDISKLIB_API std::u16string DeviceNodeTextOf(Drive& drive);

/// Why a disk could not be opened, in the list's words: "no access" (no rights), "in use"
/// (held by someone else) or "cannot be opened"; "" when it is open.
ZELDISKLIB_API std::u16string OpenFailureTextOf(const Drive& drive);

/// The adapter's device description, or "" when it cannot be read.
ZELDISKLIB_API std::u16string AdapterDescriptionOf(Adapter& adapter);
