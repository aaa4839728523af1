// Command pass-through to the disk itself: ATA task files, NVMe admin commands, and the
// sense data of SCSI commands.
//
// These are the requests the disk library uses to learn what a disk really is (solid state,
// security state, hidden areas) and to send the firmware's own erase commands. Every code and
// every record size is pinned by a static_assert next to its declaration.
#pragma once

#include <cstddef>

#include "sys/ioctl.h"
#include "sys/sys_export.h"
#include "sys/types.h"

namespace sys {

// ---------------------------------------------------------------------------
// ATA commands with their registers.
constexpr DWORD IOCTL_ATA_PASS_THROUGH_DIRECT =
    CTL_CODE(IOCTL_SCSI_BASE, 0x040C, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
static_assert(IOCTL_ATA_PASS_THROUGH_DIRECT == 0x4D030);

constexpr USHORT ATA_FLAGS_DRDY_REQUIRED = 0x01;
constexpr USHORT ATA_FLAGS_DATA_IN = 0x02;
constexpr USHORT ATA_FLAGS_DATA_OUT = 0x04;
constexpr USHORT ATA_FLAGS_48BIT_COMMAND = 0x08;
constexpr USHORT ATA_FLAGS_USE_DMA = 0x10;
constexpr USHORT ATA_FLAGS_NO_MULTIPLE = 0x20;

// The eight bytes of a task file, in the order the record carries them. After the command the
// same bytes hold what the disk answered: the error register in place of the features and the
// status register in place of the command.
constexpr unsigned ATA_TASKFILE_FEATURES = 0;  // out: error
constexpr unsigned ATA_TASKFILE_COUNT = 1;
constexpr unsigned ATA_TASKFILE_LBA_LOW = 2;
constexpr unsigned ATA_TASKFILE_LBA_MID = 3;
constexpr unsigned ATA_TASKFILE_LBA_HIGH = 4;
constexpr unsigned ATA_TASKFILE_DEVICE = 5;
constexpr unsigned ATA_TASKFILE_COMMAND = 6;  // out: status

constexpr BYTE ATA_STATUS_ERR = 0x01;
constexpr BYTE ATA_STATUS_DF = 0x20;
constexpr BYTE ATA_STATUS_DRDY = 0x40;
constexpr BYTE ATA_STATUS_BSY = 0x80;
constexpr BYTE ATA_ERROR_ABRT = 0x04;

// Declared for this build's pointer size: 40 bytes in a 32-bit process, 48 in a 64-bit one.
// PreviousTaskFile holds the high-order bytes of a 48-bit command (features, count and LBA
// bits 15:8, 47:24), CurrentTaskFile the low-order ones.
struct ATA_PASS_THROUGH_DIRECT {
    USHORT Length;
    USHORT AtaFlags;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR ReservedAsUchar;
    DWORD DataTransferLength;
    DWORD TimeOutValue;  // seconds
    DWORD ReservedAsUlong;
    void* DataBuffer;
    UCHAR PreviousTaskFile[8];
    UCHAR CurrentTaskFile[8];
};
static_assert(offsetof(ATA_PASS_THROUGH_DIRECT, DataTransferLength) == 8);
static_assert(offsetof(ATA_PASS_THROUGH_DIRECT, TimeOutValue) == 12);
static_assert(sizeof(void*) == 8 ? sizeof(ATA_PASS_THROUGH_DIRECT) == 48
                                 : sizeof(ATA_PASS_THROUGH_DIRECT) == 40);
static_assert(offsetof(ATA_PASS_THROUGH_DIRECT, CurrentTaskFile) ==
              offsetof(ATA_PASS_THROUGH_DIRECT, PreviousTaskFile) + 8);

// ---------------------------------------------------------------------------
// NVMe admin commands through the storage protocol request.
constexpr DWORD IOCTL_STORAGE_PROTOCOL_COMMAND =
    CTL_CODE(IOCTL_STORAGE_BASE, 0x04F0, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
static_assert(IOCTL_STORAGE_PROTOCOL_COMMAND == 0x2DD3C0);

enum STORAGE_PROTOCOL_TYPE : DWORD {
    ProtocolTypeUnknown = 0,
    ProtocolTypeScsi = 1,
    ProtocolTypeAta = 2,
    ProtocolTypeNvme = 3,
    ProtocolTypeSd = 4,
};

constexpr DWORD STORAGE_PROTOCOL_STRUCTURE_VERSION = 1;
constexpr DWORD STORAGE_PROTOCOL_COMMAND_FLAG_ADAPTER_REQUEST = 0x80000000u;
constexpr DWORD STORAGE_PROTOCOL_COMMAND_LENGTH_NVME = 0x40;
constexpr DWORD STORAGE_PROTOCOL_SPECIFIC_NVME_ADMIN_COMMAND = 0x01;

constexpr DWORD STORAGE_PROTOCOL_STATUS_PENDING = 0x0;
constexpr DWORD STORAGE_PROTOCOL_STATUS_SUCCESS = 0x1;
constexpr DWORD STORAGE_PROTOCOL_STATUS_ERROR = 0x2;
constexpr DWORD STORAGE_PROTOCOL_STATUS_INVALID_REQUEST = 0x3;
constexpr DWORD STORAGE_PROTOCOL_STATUS_NO_DEVICE = 0x4;
constexpr DWORD STORAGE_PROTOCOL_STATUS_BUSY = 0x5;
constexpr DWORD STORAGE_PROTOCOL_STATUS_DATA_OVERRUN = 0x6;
constexpr DWORD STORAGE_PROTOCOL_STATUS_INSUFFICIENT_RESOURCES = 0x7;
constexpr DWORD STORAGE_PROTOCOL_STATUS_NOT_SUPPORTED = 0xFF;

// One request is one buffer: this header, the command at Command, and the data buffers at the
// offsets named here (counted from the header's start). The request is sent as input and
// output buffer alike; the answer comes back in the same places. A namespace id of 0 in
// Identify Namespace (CNS 0) and in Format NVM names the namespace of the handle the request
// is sent on; the platform puts that namespace's id there. For an NVMe command that the
// controller completed with an error, ReturnStatus is STORAGE_PROTOCOL_STATUS_ERROR and
// ErrorCode holds the completion's status field (status code in bits 7:0, status code type in
// bits 10:8); FixedProtocolReturnData is the completion's dword 0.
struct STORAGE_PROTOCOL_COMMAND {
    DWORD Version;
    DWORD Length;  // sizeof(STORAGE_PROTOCOL_COMMAND)
    STORAGE_PROTOCOL_TYPE ProtocolType;
    DWORD Flags;
    DWORD ReturnStatus;
    DWORD ErrorCode;
    DWORD CommandLength;
    DWORD ErrorInfoLength;
    DWORD DataToDeviceTransferLength;
    DWORD DataFromDeviceTransferLength;
    DWORD TimeOutValue;  // seconds
    DWORD ErrorInfoOffset;
    DWORD DataToDeviceBufferOffset;
    DWORD DataFromDeviceBufferOffset;
    DWORD CommandSpecific;
    DWORD Reserved0;
    DWORD FixedProtocolReturnData;
    DWORD Reserved1[3];
    BYTE Command[1];
};
static_assert(offsetof(STORAGE_PROTOCOL_COMMAND, ReturnStatus) == 16);
static_assert(offsetof(STORAGE_PROTOCOL_COMMAND, TimeOutValue) == 40);
static_assert(offsetof(STORAGE_PROTOCOL_COMMAND, CommandSpecific) == 56);
static_assert(offsetof(STORAGE_PROTOCOL_COMMAND, FixedProtocolReturnData) == 64);
static_assert(offsetof(STORAGE_PROTOCOL_COMMAND, Command) == 80);
static_assert(sizeof(STORAGE_PROTOCOL_COMMAND) == 84);
/// Where the command starts in a protocol request.
constexpr DWORD STORAGE_PROTOCOL_COMMAND_HEADER_SIZE = offsetof(STORAGE_PROTOCOL_COMMAND, Command);

// An NVMe submission queue entry: opcode in bits 7:0 of dword 0, the command's own fields in
// dwords 10 to 15. The data pointers are the driver's business; requests leave them zero.
struct NVME_COMMAND {
    DWORD CDW0;
    DWORD NSID;
    DWORD Reserved0[2];
    ULONGLONG MPTR;
    ULONGLONG PRP1;
    ULONGLONG PRP2;
    DWORD CDW10;
    DWORD CDW11;
    DWORD CDW12;
    DWORD CDW13;
    DWORD CDW14;
    DWORD CDW15;
};
static_assert(sizeof(NVME_COMMAND) == STORAGE_PROTOCOL_COMMAND_LENGTH_NVME);
static_assert(offsetof(NVME_COMMAND, NSID) == 4);
static_assert(offsetof(NVME_COMMAND, CDW10) == 40);

// ---------------------------------------------------------------------------
// SCSI commands with sense data: the pass-through record followed by room for the sense
// bytes, which SenseInfoOffset points at.
constexpr UCHAR SCSI_SENSE_BUFFER_LENGTH = 32;

struct SCSI_PASS_THROUGH_DIRECT_WITH_SENSE {
    SCSI_PASS_THROUGH_DIRECT Sptd;
    DWORD Filler;  // keeps the sense bytes on a 4-byte boundary in both layouts
    UCHAR SenseBuffer[SCSI_SENSE_BUFFER_LENGTH];
};
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT_WITH_SENSE, SenseBuffer) % 4 == 0);

// ---------------------------------------------------------------------------
/// TRUE when the control request only asks the disk (or is no pass-through at all): ATA
/// IDENTIFY DEVICE, READ/GET NATIVE MAX ADDRESS, DEVICE CONFIGURATION IDENTIFY and SANITIZE
/// STATUS; NVMe Identify and Get Log Page; SCSI INQUIRY, READ CAPACITY, REQUEST SENSE, TEST
/// UNIT READY and REPORT SUPPORTED OPERATION CODES. FALSE for every other pass-through, and for
/// a pass-through record too short to tell.
ZELSYS_API bool IsQueryRequest(DWORD code, const void* in, DWORD inSize);

}  // namespace sys
