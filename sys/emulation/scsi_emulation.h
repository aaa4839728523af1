// Answers to the few SCSI commands the disk library sends (INQUIRY with the vital product
// data pages of serial number, rotation rate and unmap, READ CAPACITY(10)/(16), TEST UNIT
// READY), made up from what the kernel knows, for
// block devices that take no SCSI commands (loop, virtio, NVMe, device mapper) and for
// image files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace sys::emulation {

/// What the made-up answers are built from.
struct EmulatedDisk {
    std::string vendor{};               // INQUIRY vendor (8 characters used)
    std::string product{};              // INQUIRY product (16 characters used)
    std::string revision{};             // INQUIRY revision (4 characters used)
    std::string serial{};               // unit serial number (VPD page 0x80); empty when unknown
    std::uint64_t sectors = 0;          // logical blocks
    std::uint32_t logicalBlock = 512;   // bytes per logical block
    std::uint32_t physicalBlock = 512;  // bytes per physical block
    bool removable = false;
    /// Block Device Characteristics (VPD page 0xB1): the medium rotation rate, 1 for a solid
    /// state device; unset when nothing is known (the page is then not offered).
    std::optional<std::uint16_t> rotationRate{};
    /// Logical Block Provisioning (VPD page 0xB2): whether blocks can be unmapped (TRIM);
    /// unset when nothing is known.
    std::optional<bool> unmap{};
};

struct ScsiReply {
    std::uint8_t status = 0;      // 0 GOOD, 2 CHECK CONDITION
    std::size_t dataBytes = 0;    // bytes written into the data buffer
    std::uint8_t sense[18] = {};  // fixed-format sense data when status is CHECK CONDITION
};

constexpr std::uint8_t kScsiGood = 0x00;
constexpr std::uint8_t kScsiCheckCondition = 0x02;

/// Runs one data-in command against the made-up disk. Writes at most dataCapacity bytes and
/// never more than the command's allocation length; unknown commands end in CHECK CONDITION
/// with ILLEGAL REQUEST sense, as a real device answers them.
ScsiReply EmulateScsiCommand(const EmulatedDisk& disk, const std::uint8_t* cdb,
                             std::size_t cdbLength, std::uint8_t* data, std::size_t dataCapacity);

}  // namespace sys::emulation
