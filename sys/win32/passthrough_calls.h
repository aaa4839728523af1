// Command pass-through requests at the boundary to Win32: ATA task files
// (IOCTL_ATA_PASS_THROUGH_DIRECT), SCSI commands with sense data
// (IOCTL_SCSI_PASS_THROUGH_DIRECT) and NVMe admin commands (IOCTL_STORAGE_PROTOCOL_COMMAND).
//
// The platform layer's records (sys/passthrough.h, sys/ioctl.h) are described here again in
// plain types, so that the Win32 side, which cannot include our headers, can read them; both
// sides pin every field's place. Each request is rebuilt in the system's own record, with its
// data in a buffer of our own that meets any adapter's alignment (the caller's buffer may sit
// anywhere), sent, and its answer copied back into the caller's record.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sys::win32 {

constexpr std::uint32_t kIoctlAtaPassThroughDirect = 0x4D030;
constexpr std::uint32_t kIoctlScsiPassThroughDirect = 0x4D014;
constexpr std::uint32_t kIoctlStorageProtocolCommand = 0x2DD3C0;

// sys::ATA_PASS_THROUGH_DIRECT.
struct AtaRequest {
    std::uint16_t Length;
    std::uint16_t AtaFlags;
    std::uint8_t PathId;
    std::uint8_t TargetId;
    std::uint8_t Lun;
    std::uint8_t ReservedAsUchar;
    std::uint32_t DataTransferLength;
    std::uint32_t TimeOutValue;
    std::uint32_t ReservedAsUlong;
    void* DataBuffer;
    std::uint8_t PreviousTaskFile[8];
    std::uint8_t CurrentTaskFile[8];
};
static_assert(sizeof(AtaRequest) == 48);

// sys::SCSI_PASS_THROUGH_DIRECT; its sense bytes lie SenseInfoOffset bytes from its start.
struct ScsiRequest {
    std::uint16_t Length;
    std::uint8_t ScsiStatus;
    std::uint8_t PathId;
    std::uint8_t TargetId;
    std::uint8_t Lun;
    std::uint8_t CdbLength;
    std::uint8_t SenseInfoLength;
    std::uint8_t DataIn;
    std::uint32_t DataTransferLength;
    std::uint32_t TimeOutValue;
    void* DataBuffer;
    std::uint32_t SenseInfoOffset;
    std::uint8_t Cdb[16];
};
static_assert(sizeof(ScsiRequest) == 56);

// The header of sys::STORAGE_PROTOCOL_COMMAND, up to its Command field; the command and the
// data follow at the offsets it names.
struct ProtocolRequest {
    std::uint32_t Version;
    std::uint32_t Length;
    std::uint32_t ProtocolType;
    std::uint32_t Flags;
    std::uint32_t ReturnStatus;
    std::uint32_t ErrorCode;
    std::uint32_t CommandLength;
    std::uint32_t ErrorInfoLength;
    std::uint32_t DataToDeviceTransferLength;
    std::uint32_t DataFromDeviceTransferLength;
    std::uint32_t TimeOutValue;
    std::uint32_t ErrorInfoOffset;
    std::uint32_t DataToDeviceBufferOffset;
    std::uint32_t DataFromDeviceBufferOffset;
    std::uint32_t CommandSpecific;
    std::uint32_t Reserved0;
    std::uint32_t FixedProtocolReturnData;
    std::uint32_t Reserved1[3];
};
static_assert(sizeof(ProtocolRequest) == 80);
constexpr std::uint32_t kProtocolRecordSize = 84;  // sizeof(STORAGE_PROTOCOL_COMMAND)
constexpr std::uint32_t kNvmeCommandSize = 64;

/// The system's DeviceIoControl, or a stand-in for it in tests: returns nonzero on success
/// and leaves a failure's code as the thread's Win32 last error.
using SystemControl = std::int32_t (*)(void* device, std::uint32_t code, void* in,
                                       std::uint32_t inSize, void* out, std::uint32_t outSize,
                                       std::uint32_t* bytesReturned);

/// True for the control codes the functions below take.
bool IsPassThrough(std::uint32_t code);

/// Sends one pass-through request (`code` one of the three above) through `call`, converted
/// to the system's record, and writes the answer into `out` in our layout. Returns like
/// DeviceIoControl; a failure's code is handed on with sys::SetLastError:
/// ERROR_INVALID_PARAMETER for a malformed request (nothing is sent), ERROR_NOT_SUPPORTED for
/// an NVMe command that names the handle's own namespace (namespace id 0 in Identify
/// Namespace or Format NVM), which the system offers no way to learn here.
std::int32_t PassThrough(SystemControl call, void* device, std::uint32_t code, const void* in,
                         std::uint32_t inSize, void* out, std::uint32_t outSize,
                         std::uint32_t* bytesReturned);

}  // namespace sys::win32
