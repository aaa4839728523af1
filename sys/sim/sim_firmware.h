// The simulated disks' firmware: the ATA commands of the pass-through, the NVMe admin
// commands, the SCSI commands beyond INQUIRY and READ CAPACITY, and the sanitize that runs
// on the machine's clock.
#pragma once

#include <array>
#include <vector>

#include "sim_state.h"

namespace sim {

/// The sectors the host can address now.
std::uint64_t AccessibleSectors(const DiskState& d);

/// The sectors the system lets a program reach: the addressable ones, or fewer where the
/// system keeps an older size.
std::uint64_t HostSectors(const DiskState& d);

/// Ends a running sanitize whose time is up (applying its effect or failing it).
void Settle(DiskState& d, double now);

/// The error a sector transfer fails with while the firmware keeps the media from the host;
/// 0 when transfers may go ahead. Settles first.
DWORD MediaBlocked(DiskState& d, double now);

/// The content of a sector nobody wrote since the last firmware erase.
void FillBackground(const DiskState& d, std::uint64_t sector, BYTE* out);

/// The IDENTIFY DEVICE data as the disk answers it now: the configured block with the live
/// state of its models laid over it.
std::array<BYTE, 512> CurrentIdentify(const DiskState& d);

/// IOCTL_ATA_PASS_THROUGH_DIRECT.
sys::BOOL AtaPassThrough(SimMachineImpl& m, DiskState& d, sys::LPVOID in, DWORD inSize,
                         sys::LPVOID out, DWORD outSize, DWORD* bytesReturned);

/// IOCTL_STORAGE_PROTOCOL_COMMAND.
sys::BOOL NvmeProtocolCommand(SimMachineImpl& m, DiskState& d, sys::LPVOID in, DWORD inSize,
                              sys::LPVOID out, DWORD outSize, DWORD* bytesReturned);

/// A SCSI command the firmware models answer: REQUEST SENSE, SANITIZE, REPORT SUPPORTED
/// OPERATION CODES and INQUIRY vital product data pages.
struct FirmwareScsiAnswer {
    bool handled = false;
    BYTE status = 0;  // 0 GOOD, 2 CHECK CONDITION
    DWORD transferred = 0;
    std::vector<BYTE> sense;  // fixed format, with CHECK CONDITION
};
FirmwareScsiAnswer FirmwareScsiCommand(SimMachineImpl& m, DiskState& d, const BYTE* cdb,
                                       BYTE cdbLength, BYTE dataIn, BYTE* data, DWORD dataLength);

/// Power off and on.
void PowerCycle(SimMachineImpl& m, DiskState& d);

}  // namespace sim
