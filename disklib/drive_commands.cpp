// Drive: ATA, SCSI and NVMe commands sent to the disk itself, for the capability probe and
// the firmware's own erase commands.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "disklib/ata_commands.h"
#include "disklib/drive.h"
#include "disklib/nvme_commands.h"
#include "disklib/scsi_commands.h"
#include "sys/error.h"
#include "sys/fileapi.h"

using namespace sys;
using zel_disklib::AtaProtocol;

zel_disklib::AtaResult Drive::AtaCommand(const zel_disklib::AtaCommand& command, void* data,
                                         DWORD length) {
    zel_disklib::AtaResult result;
    ATA_PASS_THROUGH_DIRECT request{};
    request.Length = sizeof request;
    USHORT flags = ATA_FLAGS_DRDY_REQUIRED;
    if (command.protocol == AtaProtocol::PioIn)
        flags |= ATA_FLAGS_DATA_IN;
    else if (command.protocol == AtaProtocol::PioOut)
        flags |= ATA_FLAGS_DATA_OUT;
    if (command.extended)
        flags |= ATA_FLAGS_48BIT_COMMAND;
    request.AtaFlags = flags;
    request.DataTransferLength = command.protocol == AtaProtocol::NonData ? 0 : length;
    request.DataBuffer = command.protocol == AtaProtocol::NonData ? nullptr : data;
    request.TimeOutValue = command.timeoutSeconds;

    UCHAR* cur = request.CurrentTaskFile;
    cur[ATA_TASKFILE_FEATURES] = static_cast<UCHAR>(command.features);
    cur[ATA_TASKFILE_COUNT] = static_cast<UCHAR>(command.count);
    cur[ATA_TASKFILE_LBA_LOW] = static_cast<UCHAR>(command.lba);
    cur[ATA_TASKFILE_LBA_MID] = static_cast<UCHAR>(command.lba >> 8);
    cur[ATA_TASKFILE_LBA_HIGH] = static_cast<UCHAR>(command.lba >> 16);
    cur[ATA_TASKFILE_DEVICE] = command.device;
    cur[ATA_TASKFILE_COMMAND] = command.command;
    if (command.extended) {
        UCHAR* prev = request.PreviousTaskFile;
        prev[ATA_TASKFILE_FEATURES] = static_cast<UCHAR>(command.features >> 8);
        prev[ATA_TASKFILE_COUNT] = static_cast<UCHAR>(command.count >> 8);
        prev[ATA_TASKFILE_LBA_LOW] = static_cast<UCHAR>(command.lba >> 24);
        prev[ATA_TASKFILE_LBA_MID] = static_cast<UCHAR>(command.lba >> 32);
        prev[ATA_TASKFILE_LBA_HIGH] = static_cast<UCHAR>(command.lba >> 40);
    } else {
        // A 28-bit command keeps LBA bits 27:24 in the device register's low nibble.
        cur[ATA_TASKFILE_DEVICE] =
            static_cast<UCHAR>((command.device & 0xF0) | ((command.lba >> 24) & 0x0F));
    }

    DWORD returned = 0;
    if (!DeviceIoControl(TransferHandle(), IOCTL_ATA_PASS_THROUGH_DIRECT, &request, sizeof request,
                         &request, sizeof request, &returned, nullptr)) {
        const DWORD error = GetLastError();
        result.systemError = error ? error : ERROR_GEN_FAILURE;
        return result;
    }
    result.sent = true;
    result.error = cur[ATA_TASKFILE_FEATURES];
    result.status = cur[ATA_TASKFILE_COMMAND];
    result.device = cur[ATA_TASKFILE_DEVICE];
    result.count = cur[ATA_TASKFILE_COUNT];
    result.lba = static_cast<std::uint64_t>(cur[ATA_TASKFILE_LBA_LOW]) |
                 static_cast<std::uint64_t>(cur[ATA_TASKFILE_LBA_MID]) << 8 |
                 static_cast<std::uint64_t>(cur[ATA_TASKFILE_LBA_HIGH]) << 16;
    if (command.extended) {
        const UCHAR* prev = request.PreviousTaskFile;
        result.count = static_cast<std::uint16_t>(result.count | prev[ATA_TASKFILE_COUNT] << 8);
        result.lba |= static_cast<std::uint64_t>(prev[ATA_TASKFILE_LBA_LOW]) << 24 |
                      static_cast<std::uint64_t>(prev[ATA_TASKFILE_LBA_MID]) << 32 |
                      static_cast<std::uint64_t>(prev[ATA_TASKFILE_LBA_HIGH]) << 40;
    } else {
        result.lba |= static_cast<std::uint64_t>(cur[ATA_TASKFILE_DEVICE] & 0x0F) << 24;
    }
    return result;
}

zel_disklib::ScsiResult Drive::ScsiCommand(const std::uint8_t* cdb, std::uint8_t cdbLength,
                                           std::uint8_t direction, void* data, DWORD length,
                                           DWORD timeoutSeconds) {
    zel_disklib::ScsiResult result;
    if (cdbLength == 0 || cdbLength > 16) {
        result.systemError = ERROR_INVALID_PARAMETER;
        return result;
    }
    SCSI_PASS_THROUGH_DIRECT_WITH_SENSE request{};
    SCSI_PASS_THROUGH_DIRECT& s = request.Sptd;
    s.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    s.CdbLength = cdbLength;
    s.SenseInfoLength = SCSI_SENSE_BUFFER_LENGTH;
    s.SenseInfoOffset = offsetof(SCSI_PASS_THROUGH_DIRECT_WITH_SENSE, SenseBuffer);
    s.DataIn = direction;
    s.DataTransferLength = direction == SCSI_IOCTL_DATA_UNSPECIFIED ? 0 : length;
    s.DataBuffer = direction == SCSI_IOCTL_DATA_UNSPECIFIED ? nullptr : data;
    s.TimeOutValue = timeoutSeconds;
    std::memcpy(s.Cdb, cdb, cdbLength);

    DWORD returned = 0;
    if (!DeviceIoControl(TransferHandle(), IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request,
                         &request, sizeof request, &returned, nullptr)) {
        const DWORD error = GetLastError();
        result.systemError = error ? error : ERROR_GEN_FAILURE;
        return result;
    }
    result.sent = true;
    result.status = s.ScsiStatus;
    result.transferred = s.DataTransferLength;
    if (s.ScsiStatus != 0) {
        result.senseLength = std::min<UCHAR>(s.SenseInfoLength, SCSI_SENSE_BUFFER_LENGTH);
        std::memcpy(result.sense.data(), request.SenseBuffer, result.senseLength);
    }
    return result;
}

zel_disklib::NvmeResult Drive::NvmeAdminCommand(const NVME_COMMAND& command,
                                                zel_disklib::NvmeData direction, void* data,
                                                DWORD length, DWORD timeoutSeconds) {
    zel_disklib::NvmeResult result;
    constexpr DWORD kCommandAt = STORAGE_PROTOCOL_COMMAND_HEADER_SIZE;
    constexpr DWORD kDataAt = kCommandAt + STORAGE_PROTOCOL_COMMAND_LENGTH_NVME;
    const bool moves = direction != zel_disklib::NvmeData::None;
    if (moves && (!data || length == 0 || length > (64u << 20))) {
        result.systemError = ERROR_INVALID_PARAMETER;
        return result;
    }
    const DWORD total = kDataAt + (moves ? length : 0);
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[total]());
    if (!buffer) {
        result.systemError = ERROR_NOT_ENOUGH_MEMORY;
        return result;
    }
    STORAGE_PROTOCOL_COMMAND header{};
    header.Version = STORAGE_PROTOCOL_STRUCTURE_VERSION;
    header.Length = sizeof(STORAGE_PROTOCOL_COMMAND);
    header.ProtocolType = ProtocolTypeNvme;
    header.Flags = STORAGE_PROTOCOL_COMMAND_FLAG_ADAPTER_REQUEST;
    header.CommandLength = STORAGE_PROTOCOL_COMMAND_LENGTH_NVME;
    header.TimeOutValue = timeoutSeconds;
    header.CommandSpecific = STORAGE_PROTOCOL_SPECIFIC_NVME_ADMIN_COMMAND;
    if (direction == zel_disklib::NvmeData::FromDevice) {
        header.DataFromDeviceTransferLength = length;
        header.DataFromDeviceBufferOffset = kDataAt;
    } else if (direction == zel_disklib::NvmeData::ToDevice) {
        header.DataToDeviceTransferLength = length;
        header.DataToDeviceBufferOffset = kDataAt;
        std::memcpy(buffer.get() + kDataAt, data, length);
    }
    std::memcpy(buffer.get(), &header, kCommandAt);
    std::memcpy(buffer.get() + kCommandAt, &command, sizeof command);

    DWORD returned = 0;
    if (!DeviceIoControl(TransferHandle(), IOCTL_STORAGE_PROTOCOL_COMMAND, buffer.get(), total,
                         buffer.get(), total, &returned, nullptr)) {
        const DWORD error = GetLastError();
        result.systemError = error ? error : ERROR_GEN_FAILURE;
        // A command the controller completed with an error still carries its status.
        std::memcpy(&header, buffer.get(), kCommandAt);
        if (header.ReturnStatus != STORAGE_PROTOCOL_STATUS_ERROR)
            return result;
    } else {
        std::memcpy(&header, buffer.get(), kCommandAt);
    }
    result.sent = true;
    result.returnStatus = header.ReturnStatus;
    result.status = static_cast<std::uint16_t>(header.ErrorCode & 0x7FF);
    result.dw0 = header.FixedProtocolReturnData;
    if (direction == zel_disklib::NvmeData::FromDevice)
        std::memcpy(data, buffer.get() + kDataAt, length);
    return result;
}
