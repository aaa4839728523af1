// Telling pass-through requests that only ask the disk from those that change it.
#include <cstring>

#include "sys/passthrough.h"

namespace sys {

bool IsQueryRequest(DWORD code, const void* in, DWORD inSize) {
    const auto* bytes = static_cast<const BYTE*>(in);
    switch (code) {
        case IOCTL_ATA_PASS_THROUGH_DIRECT: {
            if (!in || inSize < sizeof(ATA_PASS_THROUGH_DIRECT))
                return false;
            ATA_PASS_THROUGH_DIRECT r;
            std::memcpy(&r, bytes, sizeof r);
            const BYTE command = r.CurrentTaskFile[ATA_TASKFILE_COMMAND];
            const unsigned features =
                r.CurrentTaskFile[ATA_TASKFILE_FEATURES] |
                ((r.AtaFlags & ATA_FLAGS_48BIT_COMMAND) ? r.PreviousTaskFile[0] << 8 : 0);
            return command == 0xEC                           // IDENTIFY DEVICE
                   || command == 0x27 || command == 0xF8     // READ NATIVE MAX ADDRESS (EXT)
                   || (command == 0x78 && features == 0)     // GET NATIVE MAX ADDRESS EXT
                   || (command == 0xB1 && features == 0xC2)  // DEVICE CONFIGURATION IDENTIFY
                   || (command == 0xB4 && features == 0);    // SANITIZE STATUS EXT
        }
        case IOCTL_STORAGE_PROTOCOL_COMMAND: {
            constexpr DWORD kCommandAt = STORAGE_PROTOCOL_COMMAND_HEADER_SIZE;
            if (!in || inSize < kCommandAt + sizeof(NVME_COMMAND))
                return false;
            DWORD cdw0;
            std::memcpy(&cdw0, bytes + kCommandAt, sizeof cdw0);
            const BYTE opcode = static_cast<BYTE>(cdw0 & 0xFF);
            return opcode == 0x06 || opcode == 0x02;  // Identify, Get Log Page
        }
        case IOCTL_SCSI_PASS_THROUGH_DIRECT: {
            if (!in || inSize < sizeof(SCSI_PASS_THROUGH_DIRECT))
                return false;
            SCSI_PASS_THROUGH_DIRECT r;
            std::memcpy(&r, bytes, sizeof r);
            const BYTE opcode = r.Cdb[0];
            return opcode == 0x00                                     // TEST UNIT READY
                   || opcode == 0x03                                  // REQUEST SENSE
                   || opcode == 0x12                                  // INQUIRY
                   || opcode == 0x25                                  // READ CAPACITY(10)
                   || (opcode == 0x9E && (r.Cdb[1] & 0x1F) == 0x10)   // READ CAPACITY(16)
                   || (opcode == 0xA3 && (r.Cdb[1] & 0x1F) == 0x0C);  // REPORT ... CODES
        }
        default:
            return true;  // no pass-through: the other requests only read records
    }
}

}  // namespace sys
