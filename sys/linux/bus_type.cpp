/*
 * Classifies a block device from the names, subsystems, types and drivers found along its sysfs
 * chain, whose first node is the device itself. The bus tests run from the most telling evidence
 * to the most general, and the first match decides. A separate filter uses plain facts about the
 * device to keep out those that should not be offered as disks. Nothing here reads sysfs or keeps
 * state, so a result depends on the arguments alone.
 */
#include "bus_type.h"

#include <algorithm>
#include <cctype>

#include "text.h"

namespace sys::host {

namespace {

bool AllDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// libata puts an "ataN" port directory above the SCSI host of every ATA disk.
bool IsAtaPort(const std::string& name) {
    // The prefix test comes first, so substr(3) is always in range. "ata3" passes, while a bare
    // "ata" leaves an empty rest, which AllDigits refuses.
    return StartsWith(name, "ata") && AllDigits(name.substr(3));
}

template <class Pred>
bool Any(const std::vector<ChainNode>& chain, Pred pred) {
    return std::any_of(chain.begin(), chain.end(), pred);
}

}  // namespace

STORAGE_BUS_TYPE BusTypeFromChain(const std::vector<ChainNode>& chain) {
    if (chain.empty())
        return BusTypeUnknown;
    const std::string& self = chain.front().name;
    if (StartsWith(self, "loop"))
        return BusTypeFileBackedVirtual;

    // Order matters: a USB stick is also a SCSI disk, an ATA disk also has a SCSI host.
    if (Any(chain, [](const ChainNode& n) { return n.subsystem == "usb"; }))
        return BusTypeUsb;
    if (Any(chain, [](const ChainNode& n) {
            return n.subsystem == "nvme" || n.subsystem == "nvme-subsystem";
        }))
        return BusTypeNvme;
    // The first mmc node in the chain decides; a type other than "SD", or an empty one, counts as
    // MMC.
    for (const ChainNode& n : chain)
        if (n.subsystem == "mmc")
            return n.type == "SD" ? BusTypeSd : BusTypeMmc;
    if (Any(chain, [](const ChainNode& n) {
            return n.subsystem == "firewire" || n.subsystem == "ieee1394";
        }))
        return BusType1394;
    // Transport classes of the SCSI midlayer name their directories after themselves.
    if (Any(chain, [](const ChainNode& n) { return StartsWith(n.name, "rport-"); }))
        return BusTypeFibre;
    // Tested before the ATA port names, so a chain with both kinds of node is reported as SAS.
    if (Any(chain, [](const ChainNode& n) {
            return StartsWith(n.name, "end_device-") || StartsWith(n.name, "expander-") ||
                   StartsWith(n.name, "port-");
        }))
        return BusTypeSas;
    if (Any(chain, [](const ChainNode& n) {
            return StartsWith(n.name, "session") && AllDigits(n.name.substr(7));
        }))
        return BusTypeiScsi;
    // The port name shows only that libata drives the disk; a "pata_" driver anywhere in the chain
    // tells parallel from serial.
    if (Any(chain, [](const ChainNode& n) { return IsAtaPort(n.name); })) {
        const bool parallel =
            Any(chain, [](const ChainNode& n) { return StartsWith(n.driver, "pata_"); });
        return parallel ? BusTypeAta : BusTypeSata;
    }
    // Must follow the transports above, whose disks can carry scsi nodes too. It also precedes
    // virtio, so a SCSI disk on a virtio adapter is reported as SCSI.
    if (Any(chain, [](const ChainNode& n) { return n.subsystem == "scsi"; }))
        return BusTypeScsi;
    if (Any(chain, [](const ChainNode& n) { return n.subsystem == "virtio"; }))
        return BusTypeVirtual;
    if (chain.back().name == "virtual")
        return StartsWith(self, "md") ? BusTypeRAID : BusTypeVirtual;
    return BusTypeUnknown;
}

bool ChainHasScsiDevice(const std::vector<ChainNode>& chain) {
    return Any(chain, [](const ChainNode& n) { return n.subsystem == "scsi"; });
}

bool IsListedDisk(const DiskFacts& f) {
    constexpr unsigned kScsiCdromMajor = 11;
    constexpr int kScsiTypeCdrom = 5;
    // A size of zero covers, for example, a card reader with no card inserted.
    if (f.hidden || f.sectors == 0)
        return false;
    if (f.major == kScsiCdromMajor || f.scsiType == kScsiTypeCdrom)
        return false;
    if (StartsWith(f.name, "ram") || StartsWith(f.name, "zram"))
        return false;
    // Loop nodes can exist without a file attached; those have nothing to erase.
    if (StartsWith(f.name, "loop") && !f.hasBackingFile)
        return false;
    return true;
}

}  // namespace sys::host
