// What a disk really is and what its firmware can do: solid state or rotating, TRIM/unmap,
// the ATA security state, the sanitize actions it supports, NVMe format attributes, and the
// sectors hidden from the host by a Host Protected Area or a Device Configuration Overlay.
//
// ProbeCapabilities asks the disk (IDENTIFY DEVICE, READ NATIVE MAX ADDRESS, DEVICE
// CONFIGURATION IDENTIFY, SANITIZE STATUS; INQUIRY vital product data, REPORT SUPPORTED
// OPERATION CODES, REQUEST SENSE; NVMe Identify and the Sanitize Status log). Every one of
// these only reads; nothing on the disk changes. What a disk does not answer stays unknown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disklib/ata_commands.h"
#include "disklib/disklib_export.h"

class Drive;

namespace zel_disklib {

/// The command set the disk speaks to us.
enum class CommandSet { None, Ata, Scsi, Nvme };

enum class Medium { Unknown, Rotating, SolidState };

/// The firmware sanitize state found on the disk.
enum class SanitizeState {
    Unknown,
    Idle,
    InProgress,  // a sanitize runs (also one resumed after a power cycle)
    Failed,      // the last sanitize failed; the media stay inaccessible until one succeeds
};

/// The area of an ATA disk that the host cannot address.
struct HiddenArea {
    std::uint64_t accessibleSectors = 0;  // what IDENTIFY reports
    bool lba48 = false;                   // the 48-bit forms of the max address commands apply
    bool hpaSupported = false;
    bool accessibleMaxAddress = false;           // the newer feature set in place of SET MAX
    std::optional<std::uint64_t> nativeSectors;  // READ NATIVE MAX ADDRESS + 1
    bool dcoSupported = false;
    std::optional<std::uint64_t> dcoSectors;  // DEVICE CONFIGURATION IDENTIFY max LBA + 1

    /// Sectors beyond the accessible ones up to the native max (the Host Protected Area).
    std::uint64_t HpaSectors() const {
        return nativeSectors && *nativeSectors > accessibleSectors
                   ? *nativeSectors - accessibleSectors
                   : 0;
    }
    /// Sectors the overlay hides beyond the native max.
    std::uint64_t DcoSectors() const {
        return dcoSectors && nativeSectors && *dcoSectors > *nativeSectors
                   ? *dcoSectors - *nativeSectors
                   : 0;
    }
};

struct DriveCapabilities {
    CommandSet commandSet = CommandSet::None;
    Medium medium = Medium::Unknown;
    std::uint16_t rotationRate = 0;  // rpm; 0 unknown, 1 solid state
    std::optional<bool> trim;        // TRIM / UNMAP / deallocate

    AtaSecurityState security;  // ATA only

    // Firmware sanitize (ATA SANITIZE, SCSI SANITIZE, NVMe Sanitize).
    bool sanitizeCrypto = false;
    bool sanitizeBlock = false;
    bool sanitizeOverwrite = false;
    SanitizeState sanitizeState = SanitizeState::Unknown;
    bool sanitizeFrozen = false;   // ATA: SANITIZE FREEZE LOCK is in effect
    double sanitizeFraction = -1;  // progress of a sanitize in progress, -1 unknown

    // NVMe Format NVM with Secure Erase Settings 1 (user data) and 2 (cryptographic).
    bool formatUserData = false;
    bool formatCrypto = false;
    std::uint32_t nvmeSanicap = 0;
    std::uint8_t nvmeFna = 0;
    unsigned nvmeActiveNamespaces = 0;  // 0 unknown
    bool nvmeFormatAllNamespaces = false;
    bool nvmeDeallocatedReadsZero = false;
    std::uint8_t nvmeLbaFormat = 0;
    bool nvmeMetadataInline = false;
    std::uint8_t nvmeProtection = 0;
    bool nvmeProtectionFirst = false;

    HiddenArea hidden;  // ATA only

    /// Any firmware sanitize action at all.
    bool AnySanitize() const {
        return sanitizeCrypto || sanitizeBlock || sanitizeOverwrite || formatUserData ||
               formatCrypto;
    }
};

/// Asks the disk; never changes anything on it.
ZELDISKLIB_API DriveCapabilities ProbeCapabilities(Drive& drive);

/// "solid state", "rotating (7200 rpm)", "rotating" or "unknown".
ZELDISKLIB_API std::string MediumText(const DriveCapabilities& caps);
/// The medium as a report's "media" names it: "solid state", "rotational" or "unknown".
ZELDISKLIB_API std::string ReportMedium(const DriveCapabilities& caps);

/// "idle", "in progress", "failed" or "unknown".
ZELDISKLIB_API const char* SanitizeStateName(SanitizeState state);
/// "yes", "no" or "unknown".
ZELDISKLIB_API std::string TrimText(const DriveCapabilities& caps);
/// The supported actions by their --action words ("crypto, block"; "none"), with the state of
/// a sanitize in progress, a failed one or a freeze lock in parentheses.
ZELDISKLIB_API std::string SanitizeText(const DriveCapabilities& caps);
/// "not supported", or the password state, locks and erase times ("no password, frozen; erase
/// about 4 min; enhanced erase about 6 min").
ZELDISKLIB_API std::string SecurityText(const DriveCapabilities& caps);
/// The hidden sectors ("1,000 sectors (Host Protected Area)"), "none", or "unknown (...)".
ZELDISKLIB_API std::string HiddenText(const DriveCapabilities& caps);

/// What an overwrite of the disk cannot reach, as plain sentences for the confirmation and the
/// report: a solid-state disk ("an overwrite is Clear only; use sanitize for Purge"), sectors
/// of a Host Protected Area ("n sectors are hidden by a Host Protected Area") or of a Device
/// Configuration Overlay. Empty when there is nothing to warn of.
ZELDISKLIB_API std::vector<std::string> OverwriteWarnings(const DriveCapabilities& caps);

}  // namespace zel_disklib
