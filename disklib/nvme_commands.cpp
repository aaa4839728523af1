// NVMe admin command builders and the decoding of Identify data and the Sanitize Status log.
#include "disklib/nvme_commands.h"

#include <algorithm>

namespace zel_disklib {

namespace {

std::uint32_t Le(std::span<const std::uint8_t> d, std::size_t at, unsigned bytes) {
    std::uint32_t v = 0;
    for (unsigned i = bytes; i-- > 0;)
        v = v << 8 | d[at + i];
    return v;
}

std::uint64_t Le64(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<std::uint64_t>(Le(d, at + 4, 4)) << 32 | Le(d, at, 4);
}

// An ASCII field, blank-padded; trailing blanks and NULs removed.
std::string Text(std::span<const std::uint8_t> d, std::size_t at, std::size_t width) {
    std::string s(d.begin() + static_cast<std::ptrdiff_t>(at),
                  d.begin() + static_cast<std::ptrdiff_t>(at + width));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    const auto first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string{} : s.substr(first);
}

sys::NVME_COMMAND Command(std::uint8_t opcode) {
    sys::NVME_COMMAND c{};
    c.CDW0 = opcode;  // opcode 7:0; fused operation, PSDT and command identifier left 0
    return c;
}

}  // namespace

sys::NVME_COMMAND NvmeIdentify(std::uint8_t cns, std::uint32_t nsid) {
    sys::NVME_COMMAND c = Command(0x06);
    c.NSID = nsid;
    c.CDW10 = cns;  // CNS 7:0, controller identifier 31:16 zero
    return c;
}

sys::NVME_COMMAND NvmeGetLogPage(std::uint8_t lid, std::uint32_t bytes) {
    sys::NVME_COMMAND c = Command(0x02);
    c.NSID = kNvmeAllNamespaces;
    const std::uint32_t dwords = bytes / 4 - 1;  // zero-based
    c.CDW10 = lid | (dwords & 0xFFFFu) << 16;    // LID 7:0, LSP and RAE 0, NUMDL 31:16
    c.CDW11 = dwords >> 16;                      // NUMDU 15:0
    return c;
}

sys::NVME_COMMAND NvmeSanitize(NvmeSanitizeAction action, std::uint32_t pattern) {
    sys::NVME_COMMAND c = Command(0x84);
    c.CDW10 = static_cast<std::uint32_t>(action);  // SANACT 2:0; AUSE 3, NDAS 9 clear
    if (action == NvmeSanitizeAction::Overwrite) {
        c.CDW10 |= 1u << 4;  // OWPASS 7:4: one pass; OIPBP 8 clear: no inversion
        c.CDW11 = pattern;   // OVRPAT
    }
    return c;
}

sys::NVME_COMMAND NvmeFormat(std::uint8_t ses, std::uint8_t lbaFormat, bool metadataInline,
                             std::uint8_t protection, bool protectionFirst) {
    sys::NVME_COMMAND c = Command(0x80);
    c.NSID = kNvmeOwnNamespace;
    c.CDW10 = (lbaFormat & 0x0Fu)                  // LBAF 3:0
              | (metadataInline ? 1u : 0u) << 4    // MSET
              | (protection & 0x07u) << 5          // PI 7:5
              | (protectionFirst ? 1u : 0u) << 8   // PIL
              | (ses & 0x07u) << 9                 // SES 11:9
              | ((lbaFormat >> 4) & 0x03u) << 12;  // LBAFU 13:12
    return c;
}

NvmeController DecodeNvmeController(std::span<const std::uint8_t> d) {
    NvmeController c;
    if (d.size() < kNvmeIdentifySize ||
        std::all_of(d.begin(), d.end(), [](std::uint8_t b) { return b == 0; }))
        return c;
    c.valid = true;
    c.serial = Text(d, 4, 20);
    c.model = Text(d, 24, 40);
    c.firmware = Text(d, 64, 8);
    c.formatSupported = Le(d, 256, 2) & 0x0002;  // OACS
    c.sanicap = Le(d, 328, 4);
    c.sanitizeCrypto = c.sanicap & 0x1;
    c.sanitizeBlock = c.sanicap & 0x2;
    c.sanitizeOverwrite = c.sanicap & 0x4;
    c.namespaces = Le(d, 516, 4);
    c.datasetManagement = Le(d, 520, 2) & 0x0004;  // ONCS
    c.fna = d[524];
    c.formatAllNamespaces = c.fna & 0x1;
    c.eraseAllNamespaces = c.fna & 0x2;
    c.cryptoEraseSupported = c.fna & 0x4;
    return c;
}

NvmeNamespace DecodeNvmeNamespace(std::span<const std::uint8_t> d) {
    NvmeNamespace n;
    if (d.size() < kNvmeIdentifySize)
        return n;
    n.blocks = Le64(d, 0);
    n.valid = n.blocks != 0;
    const std::uint8_t flbas = d[26];
    n.lbaFormat = static_cast<std::uint8_t>((flbas & 0x0F) | ((flbas >> 5) & 0x03) << 4);
    n.metadataInline = flbas & 0x10;
    n.protection = d[29] & 0x07;
    n.protectionFirst = d[29] & 0x08;
    n.deallocatedReadsZero = (d[33] & 0x07) == 0x01;
    const std::uint8_t lbads = d[128 + 4 * static_cast<std::size_t>(n.lbaFormat) + 2];
    n.blockSize = lbads >= 9 && lbads < 32 ? 1u << lbads : 0;
    return n;
}

unsigned CountNvmeActiveNamespaces(std::span<const std::uint8_t> d) {
    unsigned n = 0;
    for (std::size_t at = 0; at + 4 <= d.size() && Le(d, at, 4) != 0; at += 4)
        ++n;
    return n;
}

NvmeSanitizeLog DecodeNvmeSanitizeLog(std::span<const std::uint8_t> d) {
    NvmeSanitizeLog log;
    if (d.size() < 20)
        return log;
    log.valid = true;
    const std::uint32_t sstat = Le(d, 2, 2);
    switch (sstat & 0x7) {
        case 1:
            log.state = NvmeSanitizeLog::State::Succeeded;
            break;
        case 2:
            log.state = NvmeSanitizeLog::State::InProgress;
            log.fraction = Le(d, 0, 2) / 65536.0;
            break;
        case 3:
            log.state = NvmeSanitizeLog::State::Failed;
            break;
        case 4:
            log.state = NvmeSanitizeLog::State::SucceededNoDeallocate;
            break;
        default:
            log.state = NvmeSanitizeLog::State::Never;
            break;
    }
    log.lastCdw10 = Le(d, 4, 4);
    auto estimate = [&](std::size_t at) {
        const std::uint32_t v = Le(d, at, 4);
        return v == 0xFFFFFFFFu ? 0u : v;
    };
    log.overwriteSeconds = estimate(8);
    log.blockEraseSeconds = estimate(12);
    log.cryptoEraseSeconds = estimate(16);
    return log;
}

}  // namespace zel_disklib
