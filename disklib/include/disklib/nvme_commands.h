// NVMe admin commands the disk library sends through Drive::NvmeAdminCommand, and the
// meaning of their answers: Identify (controller, namespace, active namespaces), the
// Sanitize Status log page, Sanitize and Format NVM.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "disklib/disklib_export.h"
#include "sys/passthrough.h"

namespace zel_disklib {

/// The namespace a command names when it means the namespace of the handle it is sent on;
/// the platform puts the handle's own namespace there.
constexpr std::uint32_t kNvmeOwnNamespace = 0;
constexpr std::uint32_t kNvmeAllNamespaces = 0xFFFFFFFFu;
constexpr std::uint32_t kNvmeIdentifySize = 4096;
constexpr std::uint32_t kNvmeSanitizeLogSize = 512;

/// Which way an admin command moves data.
enum class NvmeData : std::uint8_t { None, FromDevice, ToDevice };

/// One admin command's outcome. `sent` false: the request never reached the controller (the
/// system error is in `systemError`); otherwise the request's return status, the completion's
/// status field (0: success) and its dword 0.
struct NvmeResult {
    bool sent = false;
    std::uint32_t systemError = 0;
    std::uint32_t returnStatus = 0;
    std::uint16_t status = 0;
    std::uint32_t dw0 = 0;

    /// The controller completed the command successfully.
    bool Ok() const {
        return sent && returnStatus == sys::STORAGE_PROTOCOL_STATUS_SUCCESS && status == 0;
    }
};

/// Identify (06h): `cns` 0 namespace, 1 controller, 2 active namespace list.
ZELDISKLIB_API sys::NVME_COMMAND NvmeIdentify(std::uint8_t cns, std::uint32_t nsid);
/// Get Log Page (02h) of log `lid`, `bytes` long (a multiple of 4), for all namespaces.
ZELDISKLIB_API sys::NVME_COMMAND NvmeGetLogPage(std::uint8_t lid, std::uint32_t bytes);

enum class NvmeSanitizeAction : std::uint8_t {
    ExitFailureMode = 1,
    BlockErase = 2,
    Overwrite = 3,
    CryptoErase = 4,
};
/// Sanitize (84h). Overwrite writes `pattern` in one pass, not inverted.
ZELDISKLIB_API sys::NVME_COMMAND NvmeSanitize(NvmeSanitizeAction action, std::uint32_t pattern = 0);
/// Format NVM (80h) of the handle's namespace with Secure Erase Settings `ses` (1 user data
/// erase, 2 cryptographic erase), keeping the namespace's LBA format `lbaFormat`, metadata
/// setting and protection information.
ZELDISKLIB_API sys::NVME_COMMAND NvmeFormat(std::uint8_t ses, std::uint8_t lbaFormat,
                                            bool metadataInline, std::uint8_t protection,
                                            bool protectionFirst);

/// What Identify Controller says.
struct NvmeController {
    bool valid = false;
    std::string model, serial, firmware;
    bool formatSupported = false;    // OACS bit 1
    bool sanitizeCrypto = false;     // SANICAP bit 0
    bool sanitizeBlock = false;      // bit 1
    bool sanitizeOverwrite = false;  // bit 2
    std::uint32_t sanicap = 0;
    std::uint8_t fna = 0;               // format attributes
    bool formatAllNamespaces = false;   // FNA bit 0: a format covers every namespace
    bool eraseAllNamespaces = false;    // FNA bit 1: a secure erase covers every namespace
    bool cryptoEraseSupported = false;  // FNA bit 2: Secure Erase Settings 2 supported
    bool datasetManagement = false;     // ONCS bit 2: deallocate (TRIM)
    std::uint32_t namespaces = 0;       // NN, the number the controller can have
};
ZELDISKLIB_API NvmeController DecodeNvmeController(std::span<const std::uint8_t> data);

/// What Identify Namespace says.
struct NvmeNamespace {
    bool valid = false;
    std::uint64_t blocks = 0;           // NSZE
    std::uint8_t lbaFormat = 0;         // the FLBAS index in use
    bool metadataInline = false;        // FLBAS bit 4
    std::uint8_t protection = 0;        // DPS bits 2:0
    bool protectionFirst = false;       // DPS bit 3
    std::uint32_t blockSize = 0;        // of the format in use
    bool deallocatedReadsZero = false;  // DLFEAT bits 2:0 = 001b
};
ZELDISKLIB_API NvmeNamespace DecodeNvmeNamespace(std::span<const std::uint8_t> data);

/// Active namespace identifiers in an Identify CNS 2 list (zero ends the list).
ZELDISKLIB_API unsigned CountNvmeActiveNamespaces(std::span<const std::uint8_t> data);

/// The Sanitize Status log page (81h).
struct NvmeSanitizeLog {
    bool valid = false;
    enum class State {
        Never,
        Succeeded,
        InProgress,
        Failed,
        SucceededNoDeallocate
    } state = State::Never;
    double fraction = -1;  // SPROG / 65536 while in progress
    std::uint32_t lastCdw10 = 0;
    std::uint32_t overwriteSeconds = 0, blockEraseSeconds = 0, cryptoEraseSeconds = 0;  // 0: none
};
ZELDISKLIB_API NvmeSanitizeLog DecodeNvmeSanitizeLog(std::span<const std::uint8_t> data);

/// Status code type and code of a completion's status field.
constexpr std::uint16_t NvmeStatus(std::uint8_t type, std::uint8_t code) {
    return static_cast<std::uint16_t>(type << 8 | code);
}
constexpr std::uint16_t kNvmeInvalidOpcode = NvmeStatus(0, 0x01);
constexpr std::uint16_t kNvmeInvalidField = NvmeStatus(0, 0x02);
constexpr std::uint16_t kNvmeSanitizeFailed = NvmeStatus(0, 0x1C);
constexpr std::uint16_t kNvmeSanitizeInProgress = NvmeStatus(0, 0x1D);
constexpr std::uint16_t kNvmeInvalidFormat = NvmeStatus(1, 0x0A);

}  // namespace zel_disklib
