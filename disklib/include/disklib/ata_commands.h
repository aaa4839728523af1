// ATA commands the disk library sends through Drive::AtaCommand, and what their answers
// mean: IDENTIFY DEVICE decoded into the disk's capabilities, the native and configured
// maximum addresses (Host Protected Area, Device Configuration Overlay), SANITIZE and the
// security feature set.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "disklib/disklib_export.h"

namespace zel_disklib {

/// How the command moves data.
enum class AtaProtocol : std::uint8_t { NonData, PioIn, PioOut };

/// One ATA command as the host writes its registers. 28-bit commands carry LBA bits 27:24 in
/// the low nibble of the device register; the conversion to task files does that.
struct AtaCommand {
    std::uint8_t command = 0;
    std::uint16_t features = 0;
    std::uint16_t count = 0;
    std::uint64_t lba = 0;  // 48 bits for extended commands, 28 otherwise
    std::uint8_t device = 0;
    bool extended = false;  // a 48-bit command (previous and current task file)
    AtaProtocol protocol = AtaProtocol::NonData;
    std::uint32_t timeoutSeconds = 15;
};

/// The registers after a command. `sent` false: the request never reached the disk (the
/// system error is in `systemError`); otherwise the disk's status and error registers and the
/// output fields.
struct AtaResult {
    bool sent = false;
    std::uint32_t systemError = 0;
    std::uint8_t status = 0;
    std::uint8_t error = 0;
    std::uint16_t count = 0;
    std::uint64_t lba = 0;
    std::uint8_t device = 0;

    /// The disk ran the command without reporting an error.
    bool Ok() const { return sent && (status & 0x21) == 0; }  // neither ERR nor DF
    /// The disk refused the command (ERR with ABRT).
    bool Aborted() const { return sent && (status & 0x01) && (error & 0x04); }
};

// --- command builders ---------------------------------------------------------------------

/// IDENTIFY DEVICE (ECh), one 512-byte block in.
ZELDISKLIB_API AtaCommand AtaIdentifyDevice();
/// READ NATIVE MAX ADDRESS EXT (27h): the native max LBA comes back in the LBA registers.
ZELDISKLIB_API AtaCommand AtaReadNativeMaxAddressExt();
/// READ NATIVE MAX ADDRESS (F8h), the 28-bit form for disks without 48-bit addressing.
ZELDISKLIB_API AtaCommand AtaReadNativeMaxAddress();
/// SET MAX ADDRESS EXT (37h) to `maxLba`. `keep` false sets a volatile value that the next
/// power cycle or hardware reset undoes; the disk accepts it only right after a READ NATIVE
/// MAX ADDRESS EXT.
ZELDISKLIB_API AtaCommand AtaSetMaxAddressExt(std::uint64_t maxLba, bool keep);
/// SET MAX ADDRESS (F9h), the 28-bit form.
ZELDISKLIB_API AtaCommand AtaSetMaxAddress(std::uint32_t maxLba, bool keep);
/// GET NATIVE MAX ADDRESS EXT (78h/0000h) of disks with the Accessible Max Address feature.
ZELDISKLIB_API AtaCommand AtaGetNativeMaxAddressExt();
/// DEVICE CONFIGURATION IDENTIFY (B1h/C2h), one 512-byte block in.
ZELDISKLIB_API AtaCommand AtaDeviceConfigurationIdentify();

enum class AtaSanitizeOperation : std::uint16_t {
    Status = 0x0000,
    CryptoScramble = 0x0011,
    BlockErase = 0x0012,
    Overwrite = 0x0014,
    FreezeLock = 0x0020,
};
/// SANITIZE DEVICE (B4h) with the operation's feature code and key. Overwrite writes
/// `pattern` once, not inverted. `clearFailure` (status only) asks the disk to leave the
/// failed state after a failed sanitize.
ZELDISKLIB_API AtaCommand AtaSanitize(AtaSanitizeOperation operation, std::uint32_t pattern = 0,
                                      bool clearFailure = false);

/// The security commands that take a 512-byte block out (F1h, F2h, F4h, F6h) and the two
/// that take none (F3h, F5h).
enum class AtaSecurityOperation : std::uint8_t {
    SetPassword = 0xF1,
    Unlock = 0xF2,
    ErasePrepare = 0xF3,
    EraseUnit = 0xF4,
    FreezeLock = 0xF5,
    DisablePassword = 0xF6,
};
/// The security command; `timeoutSeconds` matters for EraseUnit, which runs to its end.
ZELDISKLIB_API AtaCommand AtaSecurity(AtaSecurityOperation operation,
                                      std::uint32_t timeoutSeconds = 15);
/// The 512-byte block of SET PASSWORD, UNLOCK, ERASE UNIT and DISABLE PASSWORD: word 0 the
/// control word (bit 0: the master password; bit 1: enhanced erase; SET PASSWORD bit 8: level
/// maximum), words 1 to 16 the password (32 bytes, zero-padded; longer texts are cut).
ZELDISKLIB_API void AtaSecurityBlock(std::span<std::uint8_t, 512> block,
                                     const std::string& password, bool master, bool enhancedErase);

// --- answers ------------------------------------------------------------------------------

/// The security feature set's state (IDENTIFY words 82, 89, 90 and 128).
struct AtaSecurityState {
    bool supported = false;
    bool enabled = false;  // a user password is set
    bool locked = false;
    bool frozen = false;  // SECURITY FREEZE LOCK was given: no security command until a reset
    bool countExpired = false;
    bool enhancedEraseSupported = false;
    bool levelMaximum = false;
    /// Estimated SECURITY ERASE UNIT time in minutes; 0 when the disk gives none. With
    /// `...AtLeast` the disk only says it takes longer than that.
    unsigned eraseMinutes = 0;
    bool eraseMinutesAtLeast = false;
    unsigned enhancedEraseMinutes = 0;
    bool enhancedEraseMinutesAtLeast = false;
};

/// What IDENTIFY DEVICE data says about the disk.
struct AtaIdentity {
    bool valid = false;         // 512 bytes that are not all zero
    std::uint64_t sectors = 0;  // user-addressable sectors (words 100-103 or 60-61)
    bool lba48 = false;
    std::uint16_t rotationRate = 0;  // word 217: 0 not reported, 1 solid state, else rpm
    bool trim = false;               // word 169 bit 0
    AtaSecurityState security;
    bool sanitizeSupported = false;     // word 59 bit 12
    bool sanitizeCrypto = false;        // bit 13
    bool sanitizeOverwrite = false;     // bit 14
    bool sanitizeBlock = false;         // bit 15
    bool hpaSupported = false;          // word 82 bit 10
    bool hpaEnabled = false;            // word 85 bit 10
    bool dcoSupported = false;          // word 83 bit 11
    bool accessibleMaxAddress = false;  // word 119 bit 8: the newer replacement of SET MAX
};

/// Decodes 512 bytes of IDENTIFY DEVICE data (little-endian words).
ZELDISKLIB_API AtaIdentity DecodeAtaIdentify(std::span<const std::uint8_t, 512> data);

/// DEVICE CONFIGURATION IDENTIFY data: the highest LBA the overlay allows (words 3-6);
/// nullopt when the block's signature or checksum (word 255) is wrong.
ZELDISKLIB_API std::optional<std::uint64_t> DecodeDcoMaxLba(
    std::span<const std::uint8_t, 512> data);

/// What SANITIZE STATUS EXT (or any SANITIZE command) answered.
struct AtaSanitizeStatus {
    bool commandOk = false;      // the status command itself succeeded
    bool inProgress = false;     // count bit 14
    bool frozen = false;         // count bit 13: SANITIZE FREEZE LOCK is in effect
    bool lastSucceeded = false;  // count bit 15: the last sanitize completed without error
    bool failed = false;         // the disk reports the failed state (abort, reason 1)
    std::uint8_t reason = 0;     // LBA 7:0 after an abort: 1 unsuccessful, 2 unsupported,
                                 // 3 frozen, 4 antifreeze lock
    double fraction = -1;        // progress 0..1 while in progress; -1 unknown
};
ZELDISKLIB_API AtaSanitizeStatus DecodeAtaSanitizeStatus(const AtaResult& result);

}  // namespace zel_disklib
