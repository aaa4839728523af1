#include "sgio.h"

#include <scsi/sg.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sys::host {

namespace {

constexpr unsigned kIdentifyTimeoutMs = kMinimumCommandTimeoutMs;
constexpr std::uint8_t kSenseRecoveredError = 0x01;

// The sense key and additional sense code of fixed (0x70/0x71) or descriptor (0x72/0x73) data.
void SenseKey(const std::uint8_t* sense, std::size_t n, std::uint8_t* key, std::uint8_t* asc,
              std::uint8_t* ascq) {
    *key = *asc = *ascq = 0;
    if (n < 1)
        return;
    const std::uint8_t code = sense[0] & 0x7F;
    if ((code == 0x72 || code == 0x73) && n >= 4) {
        *key = sense[1] & 0x0F, *asc = sense[2], *ascq = sense[3];
    } else if ((code == 0x70 || code == 0x71) && n >= 14) {
        *key = sense[2] & 0x0F, *asc = sense[12], *ascq = sense[13];
    }
}

bool IdentifyWorked(const SgResult& r, const std::uint8_t* sense) {
    if (r.error || r.hostStatus || (r.driverStatus & ~0x08u))  // 0x08: "sense data present"
        return false;
    if (r.status == 0)
        return true;
    // Some translators answer with "ATA pass-through information available" although the
    // command went well: RECOVERED ERROR, 00h/1Dh.
    std::uint8_t key, asc, ascq;
    SenseKey(sense, r.senseBytes, &key, &asc, &ascq);
    return r.status == 0x02 && key == kSenseRecoveredError && asc == 0x00 && ascq == 0x1D;
}

}  // namespace

unsigned PassThroughTimeoutMs(unsigned long seconds) {
    constexpr unsigned long kMaximumSeconds = 3600;
    if (seconds == 0)
        return 60000;
    const unsigned ms = static_cast<unsigned>(std::min(seconds, kMaximumSeconds) * 1000);
    return std::max(ms, kMinimumCommandTimeoutMs);
}

bool CapacityAnswerAgrees(const std::uint8_t* cdb, const std::uint8_t* data, std::size_t received,
                          std::uint64_t kernelBytes, std::uint32_t kernelBlock) {
    const bool ten = cdb[0] == 0x25;                                 // READ CAPACITY(10)
    const bool sixteen = cdb[0] == 0x9E && (cdb[1] & 0x1F) == 0x10;  // READ CAPACITY(16)
    if (!ten && !sixteen)
        return true;
    // (10): last LBA in bytes 0-3, block length in 4-7; (16): last LBA in 0-7, length in 8-11.
    const std::size_t lbaBytes = ten ? 4 : 8;
    if (!data || received < lbaBytes)
        return false;
    std::uint64_t lastLba = 0;
    for (std::size_t i = 0; i < lbaBytes; ++i)
        lastLba = lastLba << 8 | data[i];
    if (ten && lastLba == 0xFFFFFFFFu)
        return true;
    if (kernelBlock == 0)
        return true;  // nothing to compare with
    if (received >= lbaBytes + 4) {
        std::uint32_t block = 0;
        for (std::size_t i = lbaBytes; i < lbaBytes + 4; ++i)
            block = block << 8 | data[i];
        if (block != kernelBlock)
            return false;
    }
    return lastLba + 1 == kernelBytes / kernelBlock;
}

SgResult SgIo(int fd, const std::uint8_t* cdb, std::size_t cdbLength, SgDirection direction,
              void* data, std::size_t dataLength, unsigned timeoutMs, std::uint8_t* sense,
              std::size_t senseCapacity) {
    SgResult result;
    sg_io_hdr_t hdr;
    std::memset(&hdr, 0, sizeof hdr);
    hdr.interface_id = 'S';
    switch (direction) {
        case SgDirection::None:
            hdr.dxfer_direction = SG_DXFER_NONE;
            break;
        case SgDirection::FromDevice:
            hdr.dxfer_direction = SG_DXFER_FROM_DEV;
            break;
        case SgDirection::ToDevice:
            hdr.dxfer_direction = SG_DXFER_TO_DEV;
            break;
    }
    if (direction == SgDirection::None)
        dataLength = 0;
    hdr.cmd_len = static_cast<unsigned char>(cdbLength);
    hdr.cmdp = const_cast<std::uint8_t*>(cdb);
    hdr.dxfer_len = static_cast<unsigned>(dataLength);
    hdr.dxferp = dataLength ? data : nullptr;
    hdr.mx_sb_len = static_cast<unsigned char>(std::min<std::size_t>(senseCapacity, 255));
    hdr.sbp = senseCapacity ? sense : nullptr;
    hdr.timeout = timeoutMs;

    int rc;
    do {
        rc = ::ioctl(fd, SG_IO, &hdr);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        result.error = errno;
        return result;
    }
    result.status = hdr.status;
    result.hostStatus = hdr.host_status;
    result.driverStatus = hdr.driver_status;
    const int resid = std::clamp(hdr.resid, 0, static_cast<int>(dataLength));
    result.transferred = dataLength - static_cast<std::size_t>(resid);
    result.senseBytes = std::min<std::size_t>(hdr.sb_len_wr, senseCapacity);
    return result;
}

bool SgIoUnsupported(int error) {
    return error == ENOTTY || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

bool AtaIdentify(int fd, bool allowTwelveByteCommand, std::uint8_t (&identify)[512]) {
    // ATA PASS-THROUGH(16): PIO data-in, one 512-byte block, command IDENTIFY DEVICE.
    static constexpr std::uint8_t kPassThrough16[16] = {
        0x85,        // ATA PASS-THROUGH(16)
        0x08,        // protocol 4 (PIO data-in) << 1, no 48-bit extension
        0x0E,        // T_DIR from device, BYT_BLOK blocks, T_LENGTH in the sector count field
        0x00, 0x00,  // features
        0x00, 0x01,  // sector count: one block
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // LBA low/mid/high
        0x00,                                // device
        0xEC,                                // command: IDENTIFY DEVICE
        0x00,                                // control
    };
    // ATA PASS-THROUGH(12): the same request for translators that lack the 16-byte form.
    // Its opcode is BLANK for optical drives, so it is never sent to one.
    static constexpr std::uint8_t kPassThrough12[12] = {
        0xA1,              // ATA PASS-THROUGH(12)
        0x08,              // protocol 4 (PIO data-in) << 1
        0x0E,              // T_DIR from device, BYT_BLOK, T_LENGTH in the sector count field
        0x00,              // features
        0x01,              // sector count: one block
        0x00, 0x00, 0x00,  // LBA low/mid/high
        0x00,              // device
        0xEC,              // command: IDENTIFY DEVICE
        0x00,              // reserved
        0x00,              // control
    };

    const auto attempt = [&](const std::uint8_t* cdb, std::size_t length) {
        std::memset(identify, 0, sizeof identify);
        std::uint8_t sense[32] = {};
        const SgResult r = SgIo(fd, cdb, length, SgDirection::FromDevice, identify, sizeof identify,
                                kIdentifyTimeoutMs, sense, sizeof sense);
        if (!IdentifyWorked(r, sense) || r.transferred == 0)
            return false;
        // A block of zeros is what a bridge that ignored the command leaves behind.
        return std::any_of(identify, identify + sizeof identify,
                           [](std::uint8_t b) { return b != 0; });
    };
    if (attempt(kPassThrough16, sizeof kPassThrough16))
        return true;
    if (allowTwelveByteCommand && attempt(kPassThrough12, sizeof kPassThrough12))
        return true;
    std::memset(identify, 0, sizeof identify);
    return false;
}

}  // namespace sys::host
