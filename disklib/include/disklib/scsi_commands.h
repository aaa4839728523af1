// SCSI commands the disk library sends through Drive::ScsiCommand beyond INQUIRY and READ
// CAPACITY, and the meaning of their answers: vital product data (rotation rate, unmap),
// REPORT SUPPORTED OPERATION CODES, SANITIZE and the progress in sense data.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "disklib/disklib_export.h"

namespace zel_disklib {

/// One SCSI command's outcome. `sent` false: the request never reached the disk (the system
/// error is in `systemError`); otherwise the SCSI status, the data bytes moved and the sense
/// data the disk returned with a CHECK CONDITION.
struct ScsiResult {
    bool sent = false;
    std::uint32_t systemError = 0;
    std::uint8_t status = 0;
    std::uint32_t transferred = 0;
    std::array<std::uint8_t, 32> sense{};
    std::uint8_t senseLength = 0;

    /// The command ended with GOOD status.
    bool Good() const { return sent && status == 0; }
};

/// INQUIRY with EVPD for vital product data page `page`, `allocation` bytes.
ZELDISKLIB_API std::array<std::uint8_t, 6> ScsiInquiryVpdCdb(std::uint8_t page,
                                                             std::uint16_t allocation);
/// REPORT SUPPORTED OPERATION CODES (MAINTENANCE IN A3h/0Ch) for one command: `opcode` with
/// `serviceAction` (reporting option 2), `allocation` bytes.
ZELDISKLIB_API std::array<std::uint8_t, 12> ScsiReportOperationCodeCdb(std::uint8_t opcode,
                                                                       std::uint16_t serviceAction,
                                                                       std::uint32_t allocation);
/// REQUEST SENSE, fixed-format data, `allocation` bytes.
ZELDISKLIB_API std::array<std::uint8_t, 6> ScsiRequestSenseCdb(std::uint8_t allocation);

constexpr std::uint8_t kScsiSanitize = 0x48;
enum class ScsiSanitizeAction : std::uint8_t {
    Overwrite = 0x01,
    BlockErase = 0x02,
    CryptoErase = 0x03,
    ExitFailureMode = 0x1F,
};
/// SANITIZE (48h) with IMMED set, so the command returns at once and the progress is read
/// with REQUEST SENSE; `parameterLength` is the length of the parameter list that follows
/// (OVERWRITE only).
ZELDISKLIB_API std::array<std::uint8_t, 10> ScsiSanitizeCdb(ScsiSanitizeAction action,
                                                            std::uint16_t parameterLength);
/// The OVERWRITE parameter list: one pass, not inverted, writing the 4-byte `pattern`.
ZELDISKLIB_API std::vector<std::uint8_t> ScsiOverwriteParameters(std::uint32_t pattern);

/// Block Device Characteristics (VPD B1h): the medium rotation rate, 0 when the page is
/// short or names none (1: solid state; otherwise rpm).
ZELDISKLIB_API std::uint16_t DecodeScsiRotationRate(std::span<const std::uint8_t> page);
/// Logical Block Provisioning (VPD B2h): UNMAP or WRITE SAME with UNMAP is supported.
ZELDISKLIB_API bool DecodeScsiUnmap(std::span<const std::uint8_t> page);
/// Supported VPD pages (page 00h) lists `page`.
ZELDISKLIB_API bool ScsiVpdListed(std::span<const std::uint8_t> supportedPages, std::uint8_t page);
/// The one-command answer of REPORT SUPPORTED OPERATION CODES says the command is supported
/// (per the standard or in a vendor-specific way).
ZELDISKLIB_API bool DecodeScsiOperationSupported(std::span<const std::uint8_t> answer);

/// Sense data, fixed or descriptor format.
struct ScsiSense {
    bool valid = false;
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    double fraction = -1;  // progress indication 0..1; -1 when none is given

    /// LOGICAL UNIT NOT READY, SANITIZE IN PROGRESS (02h 04h/1Bh).
    bool SanitizeInProgress() const { return key == 0x02 && asc == 0x04 && ascq == 0x1B; }
    /// SANITIZE COMMAND FAILED (03h 31h/03h).
    bool SanitizeFailed() const { return asc == 0x31 && ascq == 0x03; }
    /// ILLEGAL REQUEST (05h): the command or a field of it is not supported.
    bool IllegalRequest() const { return key == 0x05; }
};
ZELDISKLIB_API ScsiSense DecodeScsiSense(std::span<const std::uint8_t> sense);
/// The sense data of a command's outcome.
inline ScsiSense SenseOf(const ScsiResult& r) {
    return DecodeScsiSense(std::span<const std::uint8_t>(r.sense.data(), r.senseLength));
}

}  // namespace zel_disklib
