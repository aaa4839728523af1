/*
 * Turns a device's sysfs path into a readable description by trying sources in turn.
 * DeviceDescription asks the udev hardware database by modalias, then for PCI devices scans the id
 * list with LookupPciIds, and last builds a text from the subsystem and the path. The database
 * handle is shared by the whole process and guarded by a mutex, while the id list is opened and
 * read again for each lookup that gets that far.
 */
#include "hardware_names.h"

#include <libudev.h>

#include <cstdio>
#include <fstream>
#include <mutex>

#include "sysfs.h"
#include "text.h"

namespace sys::host {

namespace {

constexpr const char* kPciIdsPath = "/usr/share/misc/pci.ids";

// The hardware database is a 10+ MB mapping; open it once and keep it.
class Hwdb {
  public:
    // The lock covers the query as well as the opening, because the property list belongs to the
    // shared database object and is walked in place.
    std::optional<HardwareName> Lookup(const std::string& modalias) {
        std::lock_guard lock(m_mutex);
        if (!m_opened) {
            // Set before the attempt, so a database that fails to open is not tried again and
            // later calls return nothing at once.
            m_opened = true;
            m_udev = udev_new();
            if (m_udev)
                m_hwdb = udev_hwdb_new(m_udev);
        }
        if (!m_hwdb)
            return std::nullopt;
        HardwareName name;
        udev_list_entry* entry;
        udev_list_entry_foreach(entry,
                                udev_hwdb_get_properties_list_entry(m_hwdb, modalias.c_str(), 0)) {
            const std::string_view key = udev_list_entry_get_name(entry);
            const char* value = udev_list_entry_get_value(entry);
            if (!value)
                continue;
            if (key == "ID_VENDOR_FROM_DATABASE")
                name.vendor = Trim(value);
            if (key == "ID_MODEL_FROM_DATABASE")
                name.model = Trim(value);
        }
        // Other properties may match without giving a name; that counts as not found, so the
        // caller moves on to its next source.
        if (name.vendor.empty() && name.model.empty())
            return std::nullopt;
        return name;
    }

  private:
    std::mutex m_mutex;
    bool m_opened = false;
    udev* m_udev = nullptr;
    udev_hwdb* m_hwdb = nullptr;
};

Hwdb& TheHwdb() {
    static Hwdb* hwdb = new Hwdb;  // kept until the process ends
    return *hwdb;
}

// %n records how many characters were consumed, so the whole text must be the number: "0x8086"
// gives 0x8086, while "8086x", an empty text and "12345" (above 0xFFFF) give nothing.
std::optional<std::uint16_t> ParseHex16(const std::string& text) {
    unsigned value = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%x%n", &value, &used) != 1 || used != (int)text.size() ||
        value > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// The id must be exactly four characters followed by a blank or the end of the line, so a longer
// word is not cut down to a matching id.
std::optional<std::uint16_t> ParseIdToken(std::string_view line) {
    if (line.size() < 4)
        return std::nullopt;
    const std::string token(line.substr(0, 4));
    if (line.size() > 4 && line[4] != ' ' && line[4] != '\t')
        return std::nullopt;
    return ParseHex16(token);
}

std::string AfterId(std::string_view line) {
    return Trim(line.size() > 4 ? line.substr(4) : "");
}

std::string FallbackName(const std::string& sysPath) {
    const std::string subsystem = LinkName(sysPath + "/subsystem");
    const std::string name = BaseName(sysPath);
    if (subsystem == "pci")
        return "PCI device " + name;
    if (subsystem == "usb")
        return "USB device " + name;
    if (subsystem == "platform")
        return "Platform device " + name;
    // A block device is named by its model alone, without the kernel name; "Disk drive" stands in
    // when the model is missing or empty.
    if (subsystem == "block") {
        const std::string model = ReadAttribute(sysPath + "/device/model").value_or("");
        return model.empty() ? "Disk drive" : model;
    }
    return "Device " + name;
}

}  // namespace

std::string JoinName(const HardwareName& name) {
    if (name.vendor.empty())
        return name.model;
    if (name.model.empty())
        return name.vendor;
    return name.vendor + " " + name.model;
}

// Works in two phases over one forward pass: until the vendor matches, indented lines are skipped;
// after that, only the lines with a single tab below it are compared. The stream is left wherever
// the search stopped.
std::optional<HardwareName> LookupPciIds(std::istream& ids, std::uint16_t vendor,
                                         std::uint16_t device) {
    std::string line;
    std::optional<HardwareName> found;
    while (std::getline(ids, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (!found) {
            // Vendor lines start in the first column; the class list at the end starts with "C ".
            if (line[0] == '\t' || line[0] == 'C')
                continue;
            const auto id = ParseIdToken(line);
            if (id && *id == vendor)
                found = HardwareName{AfterId(line), {}};
            continue;
        }
        if (line[0] != '\t')
            break;  // the next vendor: the device is not listed
        if (line.size() > 1 && line[1] == '\t')
            continue;  // subsystem lines
        // The leading tab is cut off so that the id sits in the first four characters, as
        // ParseIdToken and AfterId expect.
        const auto id = ParseIdToken(std::string_view(line).substr(1));
        if (id && *id == device) {
            found->model = AfterId(std::string_view(line).substr(1));
            break;
        }
    }
    return found;
}

// A database hit ends the search even if it holds only a vendor or only a model; the sources are
// not merged.
std::string DeviceDescription(const std::string& sysPath) {
    if (const auto modalias = ReadAttribute(sysPath + "/modalias"); modalias && !modalias->empty())
        if (const auto name = TheHwdb().Lookup(*modalias))
            return JoinName(*name);

    if (LinkName(sysPath + "/subsystem") == "pci") {
        const auto vendor = ParseHex16(ReadAttribute(sysPath + "/vendor").value_or(""));
        const auto device = ParseHex16(ReadAttribute(sysPath + "/device").value_or(""));
        std::ifstream ids(kPciIdsPath);
        if (vendor && device && ids)
            if (const auto name = LookupPciIds(ids, *vendor, *device);
                name && !JoinName(*name).empty())
                return JoinName(*name);
    }
    return FallbackName(sysPath);
}

}  // namespace sys::host
