/*
 * Gives sysfs devices small numeric handles and answers questions about their parents and
 * descriptions. An id becomes a number in one process-wide, locked registry, and later calls turn
 * the number back into its id before looking at sysfs. Numbers outlive the devices they name, so
 * the queries check again that the path exists. Two fixed ids stand for parents that have no sysfs
 * path and are handled before any such check.
 */
#include "device_tree.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "hardware_names.h"
#include "sys/utf.h"
#include "sysfs.h"
#include "text.h"

namespace sys::host {

namespace {

// Entries are never removed or reordered, which keeps a handed-out number valid. The vector maps
// number to id and the map id to number; both change under the same lock.
class Registry {
  public:
    DEVINST Intern(const std::string& id) {
        std::lock_guard lock(m_mutex);
        auto it = m_byId.find(id);
        if (it != m_byId.end())
            return it->second;
        m_ids.push_back(id);
        // The number is the id's index plus one: the first id stored gets 1 and is found again at
        // m_ids[0].
        const DEVINST devInst = static_cast<DEVINST>(m_ids.size());  // 0 stays invalid
        m_byId.emplace(id, devInst);
        return devInst;
    }
    std::optional<std::string> IdOf(DEVINST devInst) {
        std::lock_guard lock(m_mutex);
        if (devInst == 0 || devInst > m_ids.size())
            return std::nullopt;
        // Returns a copy, since another thread may grow the vector once the lock is released.
        return m_ids[devInst - 1];
    }

  private:
    std::mutex m_mutex;
    std::vector<std::string> m_ids;
    std::unordered_map<std::string, DEVINST> m_byId;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // never destroyed: detached threads may still ask
    return *registry;
}

bool IsVirtualParent(const std::string& id) {
    return id == kLoopParentId || id == kVirtualParentId;
}

bool IsBlockDevice(const std::string& sysPath) {
    return LinkName(sysPath + "/subsystem") == "block";
}

// The first ancestor on a bus that stands for a host adapter.
std::optional<std::string> BusAncestor(const std::string& sysPath) {
    const std::string root = "/sys/devices/";
    // Starts above the device itself and takes the nearest match, so a USB disk gets its usb node
    // rather than the PCI controller further up. The walk ends when the path leaves /sys/devices/.
    for (std::string dir = DirName(sysPath); StartsWith(dir, root); dir = DirName(dir)) {
        const std::string subsystem = LinkName(dir + "/subsystem");
        if (subsystem == "pci" || subsystem == "usb" || subsystem == "platform")
            return dir;
    }
    return std::nullopt;
}

}  // namespace

DEVINST InternDevice(const std::string& instanceId) {
    return TheRegistry().Intern(instanceId);
}

// Ids are checked before they are interned, so a refused one uses up no number.
std::optional<DEVINST> LookupDevice(const std::string& instanceId) {
    if (IsVirtualParent(instanceId))
        return InternDevice(instanceId);
    if (!StartsWith(instanceId, "/sys/devices/"))
        return std::nullopt;
    // Only canonical paths name a device: no "..", no links to elsewhere.
    if (RealPath(instanceId) != instanceId || !PathExists(instanceId + "/uevent"))
        return std::nullopt;
    return InternDevice(instanceId);
}

std::optional<std::string> DeviceIdOf(DEVINST devInst) {
    return TheRegistry().IdOf(devInst);
}

// Writes *parent only when it returns CR_SUCCESS.
CONFIGRET ParentOf(DEVINST devInst, DEVINST* parent) {
    const auto id = DeviceIdOf(devInst);
    if (!id)
        return devInst == 0 ? CR_INVALID_DEVNODE : CR_NO_SUCH_DEVNODE;
    if (IsVirtualParent(*id))
        return CR_NO_SUCH_DEVNODE;
    if (!PathExists(*id))
        return CR_NO_SUCH_DEVNODE;  // the device went away
    // Partitions are judged by their whole disk, so loop0p1 is treated like loop0. The string
    // stays empty for a device that is not a block device.
    const std::string disk = IsBlockDevice(*id) ? WholeDiskSysPath(*id) : std::string();
    if (!disk.empty() && StartsWith(BaseName(disk), "loop")) {
        *parent = InternDevice(kLoopParentId);
        return CR_SUCCESS;
    }
    if (const auto ancestor = BusAncestor(*id)) {
        *parent = InternDevice(*ancestor);
        return CR_SUCCESS;
    }
    // Only block devices fall back to the virtual parent; other devices without a bus ancestor
    // have no parent.
    if (!disk.empty()) {
        *parent = InternDevice(kVirtualParentId);
        return CR_SUCCESS;
    }
    return CR_NO_SUCH_DEVNODE;
}

std::optional<std::u16string> DescriptionOf(DEVINST devInst) {
    const auto id = DeviceIdOf(devInst);
    if (!id)
        return std::nullopt;
    if (*id == kLoopParentId)
        return u"Loop devices";
    if (*id == kVirtualParentId)
        return u"Virtual block devices";
    if (!PathExists(*id))
        return std::nullopt;
    return Utf16FromUtf8(DeviceDescription(*id));
}

}  // namespace sys::host
