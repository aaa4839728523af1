// SCSI generic requests (SG_IO) on a block device descriptor, and ATA IDENTIFY
// DEVICE through the SCSI/ATA translation of libata and of SAT bridges.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sys::host {

enum class SgDirection { None, FromDevice, ToDevice };

struct SgResult {
    int error = 0;            // errno of the ioctl itself; 0 when the request was carried out
    std::uint8_t status = 0;  // SCSI status byte
    std::uint16_t hostStatus = 0;
    std::uint16_t driverStatus = 0;
    std::size_t transferred = 0;  // data bytes actually moved
    std::size_t senseBytes = 0;   // sense bytes written
};

/// The shortest time a command is given: what the sd driver gives its own commands. Shorter
/// ones set off the SCSI error handler (device, bus and USB port resets) on a disk that is
/// merely slow or still spinning up.
constexpr unsigned kMinimumCommandTimeoutMs = 30000;

/// The SG_IO timeout for a pass-through request's TimeOutValue in seconds: at least
/// kMinimumCommandTimeoutMs, at most an hour; 0 (no value) gives 60 seconds.
unsigned PassThroughTimeoutMs(unsigned long seconds);

/// For a READ CAPACITY(10) or (16) answer that came back GOOD with `received` data bytes:
/// false when it contradicts the kernel's size of the device (its bytes and logical block
/// size), or holds too little to tell. Other commands, and the (10) answer "ask the 16-byte
/// command" (last LBA 0xFFFFFFFF), are true.
bool CapacityAnswerAgrees(const std::uint8_t* cdb, const std::uint8_t* data, std::size_t received,
                          std::uint64_t kernelBytes, std::uint32_t kernelBlock);

/// One SG_IO request. sense may be null (senseCapacity 0).
SgResult SgIo(int fd, const std::uint8_t* cdb, std::size_t cdbLength, SgDirection direction,
              void* data, std::size_t dataLength, unsigned timeoutMs, std::uint8_t* sense,
              std::size_t senseCapacity);

/// TRUE when the error says the device takes no SG_IO at all (loop, virtio, NVMe).
bool SgIoUnsupported(int error);

/// IDENTIFY DEVICE through ATA PASS-THROUGH(16), then (12) when allowed. TRUE only when a
/// command succeeded and delivered a block that is not all zero.
bool AtaIdentify(int fd, bool allowTwelveByteCommand, std::uint8_t (&identify)[512]);

}  // namespace sys::host
