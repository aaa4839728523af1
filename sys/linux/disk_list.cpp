/*
 * Enumerates the machine's block devices through udev, keeps the whole disks that IsListedDisk
 * accepts, and returns them sorted by name. ListDisks builds the snapshot; DiskNumberOf later
 * searches such a snapshot by sysfs path and packs the match's dev_t into a number with
 * DiskNumberFromDevNo. Nothing is cached between calls, so indexes into one snapshot mean nothing
 * in another.
 */
#include "disk_list.h"

#include <libudev.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <memory>

#include "bus_type.h"
#include "disk_order.h"
#include "sysfs.h"
#include "text.h"

namespace sys::host {

namespace {

// One deleter with an overload per udev type, so UdevPtr drops the reference on every early return
// and continue.
struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

std::string Attr(udev_device* dev, const char* name) {
    const char* value = udev_device_get_sysattr_value(dev, name);
    return value ? Trim(value) : std::string();
}

}  // namespace

std::vector<DiskEntry> ListDisks() {
    std::vector<DiskEntry> disks;
    UdevPtr<udev> u(udev_new());
    if (!u)
        return disks;
    UdevPtr<udev_enumerate> en(udev_enumerate_new(u.get()));
    if (!en)
        return disks;
    udev_enumerate_add_match_subsystem(en.get(), "block");
    // Reads sysfs itself, so it works without a running udev daemon.
    if (udev_enumerate_scan_devices(en.get()) < 0)
        return disks;

    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en.get())) {
        const char* sysPath = udev_list_entry_get_name(entry);
        UdevPtr<udev_device> dev(udev_device_new_from_syspath(u.get(), sysPath));
        if (!dev)
            continue;
        const char* devType = udev_device_get_devtype(dev.get());
        // Partitions also belong to the block subsystem, but their devtype is "partition", so they
        // drop out here.
        if (!devType || std::string_view(devType) != "disk")
            continue;
        const char* name = udev_device_get_sysname(dev.get());
        if (!name)
            continue;

        DiskFacts facts;
        facts.name = name;
        facts.major = major(udev_device_get_devnum(dev.get()));
        facts.hidden = Attr(dev.get(), "hidden") == "1";
        // A size that cannot be read counts as 0 sectors; the decision is left to IsListedDisk.
        facts.sectors = ReadNumber(std::string(sysPath) + "/size").value_or(0);
        if (const auto type = ReadNumber(std::string(sysPath) + "/device/type"))
            facts.scsiType = static_cast<int>(*type);
        facts.hasBackingFile = !Attr(dev.get(), "loop/backing_file").empty();
        if (!IsListedDisk(facts))
            continue;

        disks.push_back({sysPath, name, udev_device_get_devnum(dev.get())});
    }
    // Names are unique; the sysfs path only keeps the order total should two ever match.
    std::sort(disks.begin(), disks.end(), [](const DiskEntry& a, const DiskEntry& b) {
        if (a.name != b.name)
            return NaturalNameLess(a.name, b.name);
        return a.sysPath < b.sysPath;
    });
    return disks;
}

// Major goes into the top 12 bits, minor into the low 20: 8:16 gives 8 << 20 | 16 = 0x800010.
DWORD DiskNumberFromDevNo(dev_t devno) {
    return static_cast<DWORD>((major(devno) & 0xFFFu) << 20 | (minor(devno) & 0xFFFFFu));
}

// Compares paths as exact strings, so the caller must pass the form udev reports.
std::optional<DWORD> DiskNumberOf(const std::vector<DiskEntry>& disks, const std::string& sysPath) {
    for (const DiskEntry& d : disks)
        if (d.sysPath == sysPath)
            return DiskNumberFromDevNo(d.devno);
    return std::nullopt;
}

}  // namespace sys::host
