/*
 * Gathers a disk's identity strings and queue limits from sysfs, and decodes the same strings from
 * raw ATA and SCSI identity data. Sysfs attributes are tried in order of preference, and an empty
 * one counts as missing so that the next source gets its turn. Fixed names fill the remaining gaps
 * for some bus types, while a serial number or revision that was not found stays unset.
 */
#include "storage_descriptors.h"

#include <algorithm>
#include <cstring>

#include "sysfs.h"
#include "text.h"

namespace sys::host {

namespace {

std::optional<std::string> NonEmpty(std::optional<std::string> text) {
    if (text && text->empty())
        return std::nullopt;
    return text;
}

std::optional<std::string> FirstAttribute(const std::string& base,
                                          std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (auto value = NonEmpty(ReadAttribute(base + "/" + name)))
            return value;
    return std::nullopt;
}

// The serial number of the USB device above a USB disk.
std::optional<std::string> UsbSerial(const std::string& sysPath) {
    const std::string root = "/sys/devices/";
    // Climbs from the parent directory towards the root. USB interfaces share the "usb" subsystem
    // but have no idVendor, so that test picks the device itself. The nearest device settles the
    // answer: without a serial there, the hubs above are not asked.
    for (std::string dir = DirName(sysPath); StartsWith(dir, root); dir = DirName(dir))
        if (LinkName(dir + "/subsystem") == "usb" && PathExists(dir + "/idVendor"))
            return NonEmpty(ReadAttribute(dir + "/serial"));
    return std::nullopt;
}

// Word w occupies bytes 2w and 2w+1, so word 27 is read as byte 55, then byte 54.
std::string IdentifyText(const std::uint8_t (&id)[512], int firstWord, int words) {
    std::string text;
    for (int w = firstWord; w < firstWord + words; ++w) {
        // ATA strings keep the first character of each pair in the high byte.
        text.push_back(static_cast<char>(id[2 * w + 1]));
        text.push_back(static_cast<char>(id[2 * w]));
    }
    return Trim(text);
}

}  // namespace

// Bytes 2 and 3 hold the big-endian text length, which is cut to what was read: a 12-byte page
// claiming 20 characters yields the 8 present.
std::optional<std::string> SerialFromVpd80(const std::string& page) {
    if (page.size() < 4 || static_cast<std::uint8_t>(page[1]) != 0x80)
        return std::nullopt;
    const size_t length = (static_cast<size_t>(static_cast<std::uint8_t>(page[2])) << 8) |
                          static_cast<std::uint8_t>(page[3]);
    return NonEmpty(Trim(page.substr(4, std::min(length, page.size() - 4))));
}

DeviceStrings ReadDeviceStrings(const std::string& disk, STORAGE_BUS_TYPE bus) {
    DeviceStrings s;
    s.vendor = FirstAttribute(disk, {"device/vendor"});
    // virtio and PCI-like devices put a numeric vendor id there, not a name.
    if (s.vendor && StartsWith(*s.vendor, "0x"))
        s.vendor.reset();
    s.product = FirstAttribute(disk, {"device/model", "device/name"});
    s.revision = FirstAttribute(disk, {"device/rev", "device/firmware_rev", "device/fwrev"});
    s.serial = FirstAttribute(disk, {"serial", "device/serial"});
    // The page has a binary header, so it is read as raw bytes, not as trimmed text.
    if (!s.serial)
        if (const auto page = ReadAttributeBytes(disk + "/device/vpd_pg80", 4096))
            s.serial = SerialFromVpd80(*page);
    if (!s.serial && bus == BusTypeUsb)
        s.serial = UsbSerial(disk);

    switch (bus) {
        case BusTypeFileBackedVirtual:
            if (!s.vendor)
                s.vendor = "Linux";
            if (!s.product)
                s.product = "Loop device";
            break;
        case BusTypeNvme:
            if (!s.vendor)
                s.vendor = "NVMe";
            break;
        case BusTypeVirtual:
        case BusTypeRAID:
            // The vendor must be settled before the product, whose default depends on it.
            if (!s.vendor)
                s.vendor = LinkName(disk + "/device/driver") == "virtio_blk" ? "Virtio" : "Linux";
            if (!s.product)
                s.product = s.vendor == "Virtio" ? "Block device" : "Virtual disk";
            break;
        default:
            break;
    }
    return s;
}

// Words 10-19, 23-26 and 27-46 give 20, 8 and 40 characters before trimming. The vendor stays
// unset, as ATA has no separate field for it.
DeviceStrings StringsFromIdentify(const std::uint8_t (&id)[512]) {
    DeviceStrings s;
    s.serial = NonEmpty(IdentifyText(id, 10, 10));
    s.revision = NonEmpty(IdentifyText(id, 23, 4));
    s.product = NonEmpty(IdentifyText(id, 27, 20));
    return s;
}

STORAGE_ADAPTER_DESCRIPTOR BuildAdapterDescriptor(const std::string& disk, STORAGE_BUS_TYPE bus,
                                                  bool commandQueueing, std::uint32_t alignment) {
    STORAGE_ADAPTER_DESCRIPTOR a;
    std::memset(&a, 0, sizeof a);
    a.Version = sizeof a;
    a.Size = sizeof a;
    // The limit is in KiB: 1280 becomes 1310720 bytes. A limit of 4 GiB no longer fits the DWORD
    // and is capped, and an unreadable one becomes 0.
    const std::uint64_t maxKb = ReadNumber(disk + "/queue/max_hw_sectors_kb").value_or(0);
    a.MaximumTransferLength =
        static_cast<DWORD>(std::min<std::uint64_t>(maxKb * 1024, 0xFFFFFFFFu));
    a.MaximumPhysicalPages = static_cast<DWORD>(
        std::min<std::uint64_t>(ReadNumber(disk + "/queue/max_segments").value_or(0), 0xFFFFFFFFu));
    // The mask form needs a power of two: 512 gives 0x1FF. Zero is handled apart, as subtracting 1
    // would set every bit.
    a.AlignmentMask = alignment ? alignment - 1 : 0;
    a.CommandQueueing = commandQueueing;
    a.BusType = static_cast<BYTE>(bus);
    return a;
}

}  // namespace sys::host
