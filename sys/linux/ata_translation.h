// ATA commands over SCSI: the ATA PASS-THROUGH(16) command block for a task-file request
// and the registers the disk returned, read from the sense data of the translation layer
// (libata or a SAT bridge).
#pragma once

#include <cstddef>
#include <cstdint>

#include "sys/passthrough.h"

namespace sys::host {

/// The ATA PASS-THROUGH(16) command block for `request` (protocol from its flags: PIO data-in,
/// PIO data-out, DMA or non-data; a non-data command asks for its registers back with
/// CK_COND). False when the flags ask for both directions.
bool BuildAtaPassThrough16(const ATA_PASS_THROUGH_DIRECT& request, std::uint8_t (&cdb)[16]);

enum class AtaReturn {
    Registers,    // the registers were read into the task files
    NoRegisters,  // the sense data carries no ATA registers
    Incomplete,   // fixed-format sense without the high-order bytes a 48-bit answer needs
};

/// Reads the returned registers from sense data (descriptor format with the ATA Status Return
/// descriptor, or fixed format) into the task files, laid out as the request carries them:
/// error in place of the features, status in place of the command.
AtaReturn ReadAtaReturn(const std::uint8_t* sense, std::size_t length, bool extended,
                        UCHAR (&previous)[8], UCHAR (&current)[8]);

}  // namespace sys::host
