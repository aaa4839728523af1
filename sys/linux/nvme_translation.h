// NVMe admin commands from the platform's protocol request, checked and laid out for the
// kernel's admin command ioctl.
#pragma once

#include <cstdint>

#include "sys/passthrough.h"

namespace sys::host {

/// One admin command as the kernel takes it, and where its data lies in the request buffer.
struct NvmeAdmin {
    std::uint8_t opcode = 0;
    std::uint32_t nsid = 0;
    std::uint32_t cdw[6] = {};  // dwords 10 to 15
    std::uint32_t dataOffset = 0;
    std::uint32_t dataLength = 0;
    bool toDevice = false;
    std::uint32_t timeoutMs = 0;
};

/// Checks the protocol request in `request` (`inSize` bytes in, `outSize` out) and lays out its
/// admin command. A namespace id of 0 in Identify Namespace (CNS 0) and in Format NVM means
/// the handle's own namespace, `ownNamespace`. 0 on success, otherwise the system error
/// (ERROR_INVALID_PARAMETER for a request that is not a well-formed NVMe admin command).
DWORD TranslateNvmeRequest(const BYTE* request, DWORD inSize, DWORD outSize,
                           std::uint32_t ownNamespace, NvmeAdmin* admin);

}  // namespace sys::host
