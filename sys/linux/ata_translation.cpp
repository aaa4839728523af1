/*
 * Packs an ATA task-file request into a 16-byte SCSI command block and, after the command has run,
 * unpacks the registers found in its sense data. The two functions share no state: the caller
 * sends the block itself, then hands the sense bytes to the reader with the same 48-bit choice the
 * request was built with. Commands that move no data ask for their registers explicitly, while
 * data commands leave that bit clear. The reader accepts descriptor and fixed sense layouts and
 * writes to the task files only once it has decided that the registers are usable.
 */
#include "ata_translation.h"

#include <algorithm>

namespace sys::host {

namespace {

constexpr std::uint8_t kProtocolNonData = 3;
constexpr std::uint8_t kProtocolPioIn = 4;
constexpr std::uint8_t kProtocolPioOut = 5;
constexpr std::uint8_t kProtocolDma = 6;

constexpr std::uint8_t kCheckCondition = 0x20;  // CK_COND: return the registers as sense data
constexpr std::uint8_t kFromDevice = 0x08;      // T_DIR
constexpr std::uint8_t kBlocks = 0x04;          // BYT_BLOK: the length counts 512-byte blocks
constexpr std::uint8_t kLengthInCount = 0x02;   // T_LENGTH: the length is in the count field

}  // namespace

bool BuildAtaPassThrough16(const ATA_PASS_THROUGH_DIRECT& r, std::uint8_t (&cdb)[16]) {
    const bool in = r.AtaFlags & ATA_FLAGS_DATA_IN;
    const bool out = r.AtaFlags & ATA_FLAGS_DATA_OUT;
    if (in && out)
        return false;
    const bool extended = r.AtaFlags & ATA_FLAGS_48BIT_COMMAND;
    // The DMA flag counts only together with a direction; a request that moves no data stays
    // non-data even when the flag is set.
    const std::uint8_t protocol = (r.AtaFlags & ATA_FLAGS_USE_DMA) && (in || out) ? kProtocolDma
                                  : in                                            ? kProtocolPioIn
                                  : out                                           ? kProtocolPioOut
                                        : kProtocolNonData;
    const UCHAR* cur = r.CurrentTaskFile;
    const UCHAR* prev = r.PreviousTaskFile;
    // For a 28-bit command the high bytes go out as zero, whatever the previous task file holds.
    const auto high = [&](unsigned i) -> std::uint8_t { return extended ? prev[i] : 0; };
    cdb[0] = 0x85;                                                           // ATA PASS-THROUGH(16)
    // The protocol sits above bit 0, which marks a 48-bit command: 48-bit DMA gives 6 << 1 | 1 =
    // 0x0D, 28-bit PIO data-in gives 4 << 1 = 0x08.
    cdb[1] = static_cast<std::uint8_t>(protocol << 1 | (extended ? 1 : 0));  // EXTEND
    // Data-in gives 0x0E, data-out 0x06 and non-data 0x20. For data commands the count registers
    // therefore also tell the translation layer the transfer length, in 512-byte blocks.
    cdb[2] = in    ? kFromDevice | kBlocks | kLengthInCount
             : out ? kBlocks | kLengthInCount
                   : kCheckCondition;
    cdb[3] = high(ATA_TASKFILE_FEATURES);   // features 15:8
    cdb[4] = cur[ATA_TASKFILE_FEATURES];    // features 7:0
    cdb[5] = high(ATA_TASKFILE_COUNT);      // count 15:8
    cdb[6] = cur[ATA_TASKFILE_COUNT];       // count 7:0
    cdb[7] = high(ATA_TASKFILE_LBA_LOW);    // LBA 31:24
    cdb[8] = cur[ATA_TASKFILE_LBA_LOW];     // LBA 7:0
    cdb[9] = high(ATA_TASKFILE_LBA_MID);    // LBA 39:32
    cdb[10] = cur[ATA_TASKFILE_LBA_MID];    // LBA 15:8
    cdb[11] = high(ATA_TASKFILE_LBA_HIGH);  // LBA 47:40
    cdb[12] = cur[ATA_TASKFILE_LBA_HIGH];   // LBA 23:16
    cdb[13] = cur[ATA_TASKFILE_DEVICE];
    cdb[14] = cur[ATA_TASKFILE_COMMAND];
    cdb[15] = 0x00;  // control
    return true;
}

AtaReturn ReadAtaReturn(const std::uint8_t* sense, std::size_t n, bool extended,
                        UCHAR (&previous)[8], UCHAR (&current)[8]) {
    if (!sense || n < 1)
        return AtaReturn::NoRegisters;
    // Bit 7 is not part of the response code: in fixed format it is the VALID flag, so 0xF0 counts
    // as 0x70.
    const std::uint8_t code = sense[0] & 0x7F;
    if ((code == 0x72 || code == 0x73) && n >= 8) {
        // The descriptors end at the length byte 7 announces or at the bytes received, whichever
        // comes first. With sense[7] = 14 and n = 64, end is 22, just enough for one 14-byte
        // descriptor at offset 8.
        const std::size_t end = std::min<std::size_t>(n, 8 + std::size_t{sense[7]});
        // The step includes the two header bytes, so even a descriptor of length zero moves the
        // loop forward.
        for (std::size_t at = 8; at + 2 <= end; at += 2 + std::size_t{sense[at + 1]}) {
            if (sense[at] != 0x09 || sense[at + 1] < 0x0C || at + 14 > end)
                continue;
            const std::uint8_t* d = sense + at;     // ATA Status Return descriptor
            current[ATA_TASKFILE_FEATURES] = d[3];  // error
            previous[ATA_TASKFILE_COUNT] = d[4];
            current[ATA_TASKFILE_COUNT] = d[5];
            previous[ATA_TASKFILE_LBA_LOW] = d[6];    // LBA 31:24
            current[ATA_TASKFILE_LBA_LOW] = d[7];     // LBA 7:0
            previous[ATA_TASKFILE_LBA_MID] = d[8];    // LBA 39:32
            current[ATA_TASKFILE_LBA_MID] = d[9];     // LBA 15:8
            previous[ATA_TASKFILE_LBA_HIGH] = d[10];  // LBA 47:40
            current[ATA_TASKFILE_LBA_HIGH] = d[11];   // LBA 23:16
            current[ATA_TASKFILE_DEVICE] = d[12];
            current[ATA_TASKFILE_COMMAND] = d[13];  // status
            return AtaReturn::Registers;
        }
        return AtaReturn::NoRegisters;
    }
    // Fourteen bytes are needed because the additional sense code and its qualifier are at offsets
    // 12 and 13.
    if ((code == 0x70 || code == 0x71) && n >= 14) {
        const std::uint8_t key = sense[2] & 0x0F;
        const bool passThroughInfo = sense[12] == 0x00 && sense[13] == 0x1D;
        // The information field holds the registers for a pass-through answer, and for a
        // command the disk aborted (ABORTED COMMAND).
        if (!passThroughInfo && key != 0x0B)
            return AtaReturn::NoRegisters;
        // Byte 8: EXTEND, COUNT UPPER NONZERO, LBA UPPER NONZERO. The upper bytes themselves
        // have no room in this format.
        if (extended && (sense[8] & 0x60))
            return AtaReturn::Incomplete;
        current[ATA_TASKFILE_FEATURES] = sense[3];  // error
        current[ATA_TASKFILE_COMMAND] = sense[4];   // status
        current[ATA_TASKFILE_DEVICE] = sense[5];
        current[ATA_TASKFILE_COUNT] = sense[6];
        current[ATA_TASKFILE_LBA_LOW] = sense[9];
        current[ATA_TASKFILE_LBA_MID] = sense[10];
        current[ATA_TASKFILE_LBA_HIGH] = sense[11];
        // Without this the high bytes sent with the request would stay and read as part of the
        // answer. For a 48-bit command the flags checked above have already said that they are
        // zero.
        previous[ATA_TASKFILE_COUNT] = 0;
        previous[ATA_TASKFILE_LBA_LOW] = 0;
        previous[ATA_TASKFILE_LBA_MID] = 0;
        previous[ATA_TASKFILE_LBA_HIGH] = 0;
        return AtaReturn::Registers;
    }
    return AtaReturn::NoRegisters;
}

}  // namespace sys::host
