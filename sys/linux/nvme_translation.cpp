/*
 * Turns a protocol request buffer into one NVMe admin command and sends nothing itself. The header
 * and the command are copied out of the buffer, checked together with the data range, and only
 * then written to the caller's struct. The data stays in the buffer and is described by offset and
 * length.
 */
#include "nvme_translation.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "sys/error.h"

namespace sys::host {

DWORD TranslateNvmeRequest(const BYTE* request, DWORD inSize, DWORD outSize,
                           std::uint32_t ownNamespace, NvmeAdmin* admin) {
    constexpr DWORD kCommandAt = STORAGE_PROTOCOL_COMMAND_HEADER_SIZE;
    constexpr DWORD kDataFrom = kCommandAt + sizeof(NVME_COMMAND);
    if (!request || inSize < kDataFrom || outSize < kDataFrom)
        return ERROR_INVALID_PARAMETER;
    STORAGE_PROTOCOL_COMMAND h;
    // Copying rather than casting keeps this valid for a request pointer of any alignment.
    std::memcpy(&h, request, kCommandAt);
    NVME_COMMAND c;
    std::memcpy(&c, request + kCommandAt, sizeof c);
    if (h.Version != STORAGE_PROTOCOL_STRUCTURE_VERSION ||
        h.Length != sizeof(STORAGE_PROTOCOL_COMMAND) || h.ProtocolType != ProtocolTypeNvme ||
        h.CommandLength != STORAGE_PROTOCOL_COMMAND_LENGTH_NVME ||
        h.CommandSpecific != STORAGE_PROTOCOL_SPECIFIC_NVME_ADMIN_COMMAND)
        return ERROR_INVALID_PARAMETER;
    if (h.DataToDeviceTransferLength && h.DataFromDeviceTransferLength)
        return ERROR_INVALID_PARAMETER;  // one direction per command
    const bool toDevice = h.DataToDeviceTransferLength != 0;
    const DWORD length = toDevice ? h.DataToDeviceTransferLength : h.DataFromDeviceTransferLength;
    const DWORD offset = toDevice ? h.DataToDeviceBufferOffset : h.DataFromDeviceBufferOffset;
    const DWORD room = toDevice ? inSize : outSize;
    // The sum is taken in 64 bits because offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in
    // 32 bits and pass. Data may not overlap the header or command; with no data the offset is
    // ignored.
    if (length && (offset < kDataFrom || std::uint64_t{offset} + length > room))
        return ERROR_INVALID_PARAMETER;
    if ((c.CDW0 >> 8) & 0xFF)
        return ERROR_INVALID_PARAMETER;  // fused operations and SGLs are the driver's

    // Nothing is written to admin before this point, so a rejected request leaves it unchanged.
    admin->opcode = static_cast<std::uint8_t>(c.CDW0 & 0xFF);
    admin->nsid = c.NSID;
    const bool identifyNamespace = admin->opcode == 0x06 && (c.CDW10 & 0xFF) == 0x00;
    const bool format = admin->opcode == 0x80;
    if (admin->nsid == 0 && (identifyNamespace || format))
        admin->nsid = ownNamespace;
    const std::uint32_t dwords[6] = {c.CDW10, c.CDW11, c.CDW12, c.CDW13, c.CDW14, c.CDW15};
    std::copy(std::begin(dwords), std::end(dwords), admin->cdw);
    admin->dataOffset = length ? offset : 0;
    admin->dataLength = length;
    admin->toDevice = toDevice;
    // The request's seconds, at least a minute; 0 asks for the driver's own default.
    admin->timeoutMs =
        h.TimeOutValue ? std::max<std::uint32_t>(60, std::min<DWORD>(h.TimeOutValue, 86400)) * 1000
                       : 0;
    return ERROR_SUCCESS;
}

}  // namespace sys::host
