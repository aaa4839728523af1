#include "scsi_emulation.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace sys::emulation {

namespace {

constexpr std::uint8_t kTestUnitReady = 0x00;
constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kReadCapacity10 = 0x25;
constexpr std::uint8_t kServiceActionIn16 = 0x9E;
constexpr std::uint8_t kReadCapacity16Action = 0x10;

constexpr std::uint8_t kSenseIllegalRequest = 0x05;
constexpr std::uint8_t kAscInvalidOpcode = 0x20;
constexpr std::uint8_t kAscInvalidFieldInCdb = 0x24;

void PutBig(std::vector<std::uint8_t>& out, size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

void PutPadded(std::vector<std::uint8_t>& out, size_t at, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        // INQUIRY strings are printable ASCII; anything else would confuse their readers.
        out[at + i] = (c >= 0x20 && c < 0x7F) ? static_cast<std::uint8_t>(c) : '?';
    }
}

ScsiReply Fail(std::uint8_t asc) {
    ScsiReply reply;
    reply.status = kScsiCheckCondition;
    reply.sense[0] = 0x70;                  // current error, fixed format
    reply.sense[2] = kSenseIllegalRequest;  // sense key
    reply.sense[7] = 10;                    // additional sense length
    reply.sense[12] = asc;                  // additional sense code
    return reply;
}

std::vector<std::uint8_t> StandardInquiry(const EmulatedDisk& disk) {
    std::vector<std::uint8_t> d(36, 0);
    d[0] = 0x00;                          // peripheral: connected direct-access block device
    d[1] = disk.removable ? 0x80 : 0x00;  // RMB
    d[2] = 0x06;                          // version: SPC-4
    d[3] = 0x02;                          // response data format 2
    d[4] = static_cast<std::uint8_t>(d.size() - 5);  // additional length
    PutPadded(d, 8, disk.vendor, 8);
    PutPadded(d, 16, disk.product, 16);
    PutPadded(d, 32, disk.revision, 4);
    return d;
}

std::vector<std::uint8_t> VpdPage(const EmulatedDisk& disk, std::uint8_t page, bool* known) {
    *known = true;
    if (page == 0x00) {  // supported pages, in ascending order
        std::vector<std::uint8_t> d = {0x00, 0x00, 0x00, 0x00, 0x00};
        if (!disk.serial.empty())
            d.push_back(0x80);
        if (disk.rotationRate)
            d.push_back(0xB1);
        if (disk.unmap)
            d.push_back(0xB2);
        d[3] = static_cast<std::uint8_t>(d.size() - 4);  // page length
        return d;
    }
    if (page == 0xB1 && disk.rotationRate) {  // block device characteristics
        std::vector<std::uint8_t> d(64, 0);
        d[1] = 0xB1;
        d[3] = 0x3C;  // page length
        PutBig(d, 4, *disk.rotationRate, 2);
        return d;
    }
    if (page == 0xB2 && disk.unmap) {  // logical block provisioning
        std::vector<std::uint8_t> d(8, 0);
        d[1] = 0xB2;
        d[3] = 0x04;                       // page length
        d[5] = *disk.unmap ? 0x80 : 0x00;  // LBPU: UNMAP supported
        return d;
    }
    if (page == 0x80 && !disk.serial.empty()) {  // unit serial number
        const size_t n = std::min<size_t>(disk.serial.size(), 251);
        std::vector<std::uint8_t> d(4 + n, 0);
        d[1] = 0x80;
        d[3] = static_cast<std::uint8_t>(n);
        PutPadded(d, 4, disk.serial, n);
        return d;
    }
    *known = false;
    return {};
}

}  // namespace

ScsiReply EmulateScsiCommand(const EmulatedDisk& disk, const std::uint8_t* cdb,
                             std::size_t cdbLength, std::uint8_t* data, std::size_t dataCapacity) {
    if (!cdb || cdbLength == 0)
        return Fail(kAscInvalidOpcode);
    std::vector<std::uint8_t> answer;
    size_t allocation = 0;

    switch (cdb[0]) {
        case kTestUnitReady:
            return ScsiReply{};
        case kInquiry: {
            if (cdbLength < 6)
                return Fail(kAscInvalidFieldInCdb);
            allocation = (static_cast<size_t>(cdb[3]) << 8) | cdb[4];
            const bool evpd = cdb[1] & 0x01;
            if (!evpd) {
                if (cdb[2] != 0)
                    return Fail(kAscInvalidFieldInCdb);  // page code without EVPD
                answer = StandardInquiry(disk);
            } else {
                bool known = false;
                answer = VpdPage(disk, cdb[2], &known);
                if (!known)
                    return Fail(kAscInvalidFieldInCdb);
            }
            break;
        }
        case kReadCapacity10: {
            if (cdbLength < 10)
                return Fail(kAscInvalidFieldInCdb);
            allocation = 8;
            answer.assign(8, 0);
            const std::uint64_t last = disk.sectors ? disk.sectors - 1 : 0;
            // Past 2 TiB of 512-byte blocks the 32-bit field says "ask READ CAPACITY(16)".
            PutBig(answer, 0, std::min<std::uint64_t>(last, 0xFFFFFFFFu), 4);
            PutBig(answer, 4, disk.logicalBlock, 4);
            break;
        }
        case kServiceActionIn16: {
            if (cdbLength < 16 || (cdb[1] & 0x1F) != kReadCapacity16Action)
                return Fail(kAscInvalidFieldInCdb);
            allocation = (static_cast<size_t>(cdb[10]) << 24) |
                         (static_cast<size_t>(cdb[11]) << 16) |
                         (static_cast<size_t>(cdb[12]) << 8) | cdb[13];
            answer.assign(32, 0);
            PutBig(answer, 0, disk.sectors ? disk.sectors - 1 : 0, 8);  // last logical block
            PutBig(answer, 8, disk.logicalBlock, 4);                    // block length
            std::uint8_t exponent = 0;  // logical blocks per physical block, as a power of two
            for (std::uint32_t ratio = disk.logicalBlock ? disk.physicalBlock / disk.logicalBlock
                                                         : 1;
                 ratio > 1 && exponent < 15; ratio >>= 1)
                ++exponent;
            answer[13] = exponent;
            break;
        }
        default:
            return Fail(kAscInvalidOpcode);
    }

    ScsiReply reply;
    reply.dataBytes = std::min({answer.size(), allocation, data ? dataCapacity : size_t{0}});
    if (reply.dataBytes)
        std::memcpy(data, answer.data(), reply.dataBytes);
    return reply;
}

}  // namespace sys::emulation
