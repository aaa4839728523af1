// The Win32 side of the pass-through requests: our records rebuilt in the system's own
// (<ntddscsi.h>; the storage protocol record, which this compiler's headers lack, as
// winioctl.h declares it), their data in page-aligned buffers of our own.
#include <windows.h>
// The control code headers need <windows.h> first.
#include <ntddscsi.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "passthrough_calls.h"

namespace sys {
void SetLastError(std::uint32_t code);  // sys/error.h, which cannot be included here
}  // namespace sys

namespace sys::win32 {

static_assert(kIoctlAtaPassThroughDirect == IOCTL_ATA_PASS_THROUGH_DIRECT);
static_assert(kIoctlScsiPassThroughDirect == IOCTL_SCSI_PASS_THROUGH_DIRECT);
static_assert(kIoctlStorageProtocolCommand == IOCTL_STORAGE_PROTOCOL_COMMAND);

// Our records have the system's layout; the conversion below still goes field by field, so
// that a difference would show as a failed build here rather than as a wrong command.
static_assert(sizeof(AtaRequest) == sizeof(::ATA_PASS_THROUGH_DIRECT));
static_assert(offsetof(AtaRequest, DataBuffer) == offsetof(::ATA_PASS_THROUGH_DIRECT, DataBuffer));
static_assert(offsetof(AtaRequest, PreviousTaskFile) ==
              offsetof(::ATA_PASS_THROUGH_DIRECT, PreviousTaskFile));
static_assert(offsetof(AtaRequest, CurrentTaskFile) ==
              offsetof(::ATA_PASS_THROUGH_DIRECT, CurrentTaskFile));
static_assert(sizeof(ScsiRequest) == sizeof(::SCSI_PASS_THROUGH_DIRECT));
static_assert(offsetof(ScsiRequest, DataBuffer) ==
              offsetof(::SCSI_PASS_THROUGH_DIRECT, DataBuffer));
static_assert(offsetof(ScsiRequest, SenseInfoOffset) ==
              offsetof(::SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset));
static_assert(offsetof(ScsiRequest, Cdb) == offsetof(::SCSI_PASS_THROUGH_DIRECT, Cdb));
static_assert(ATA_FLAGS_DATA_IN == 0x02 && ATA_FLAGS_DATA_OUT == 0x04);
static_assert(SCSI_IOCTL_DATA_OUT == 0 && SCSI_IOCTL_DATA_IN == 1 &&
              SCSI_IOCTL_DATA_UNSPECIFIED == 2);

namespace {

// winioctl.h's STORAGE_PROTOCOL_COMMAND.
struct StorageProtocolCommand {
    DWORD Version;
    DWORD Length;
    STORAGE_PROTOCOL_TYPE ProtocolType;
    DWORD Flags;
    DWORD ReturnStatus;
    DWORD ErrorCode;
    DWORD CommandLength;
    DWORD ErrorInfoLength;
    DWORD DataToDeviceTransferLength;
    DWORD DataFromDeviceTransferLength;
    DWORD TimeOutValue;
    DWORD ErrorInfoOffset;
    DWORD DataToDeviceBufferOffset;
    DWORD DataFromDeviceBufferOffset;
    DWORD CommandSpecific;
    DWORD Reserved0;
    DWORD FixedProtocolReturnData;
    DWORD Reserved1[3];
    BYTE Command[ANYSIZE_ARRAY];
};
static_assert(sizeof(StorageProtocolCommand) == kProtocolRecordSize);
static_assert(offsetof(StorageProtocolCommand, Command) == sizeof(ProtocolRequest));
static_assert(offsetof(StorageProtocolCommand, FixedProtocolReturnData) ==
              offsetof(ProtocolRequest, FixedProtocolReturnData));

constexpr DWORD kStorageProtocolVersion = 1;
constexpr DWORD kNvmeAdminCommand = 1;
static_assert(ProtocolTypeNvme == 3);
constexpr DWORD kProtocolStatusSuccess = 1;
constexpr DWORD kProtocolStatusError = 2;
// The room for the controller's error information entry (an NVMe Error Information log
// entry) that Windows' NVMe driver fills in for a failed command.
constexpr DWORD kNvmeErrorInfoSize = 64;
constexpr DWORD kCommandAt = offsetof(StorageProtocolCommand, Command);
constexpr DWORD kErrorInfoAt = kCommandAt + kNvmeCommandSize;
constexpr DWORD kDataAt = kErrorInfoAt + kNvmeErrorInfoSize;
// The largest transfer a request may ask for (the disk library's own bound).
constexpr DWORD kMaxTransfer = 64u << 20;
// Without a timeout of the caller's, a minute.
constexpr DWORD kDefaultTimeout = 60;

std::int32_t Fail(DWORD code) {
    sys::SetLastError(code);
    return FALSE;
}

// Page-aligned, zeroed memory for the data of one command: Windows sends the data of a direct
// request from and to the buffer as it lies, and an adapter refuses one that breaks its
// alignment rule; a page boundary meets every rule.
class DataBuffer {
  public:
    explicit DataBuffer(DWORD size)
        : m_data(size ? ::VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)
                      : nullptr) {}
    ~DataBuffer() {
        if (m_data)
            ::VirtualFree(m_data, 0, MEM_RELEASE);
    }
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;
    void* get() const { return m_data; }

  private:
    void* m_data;
};

// One request through `call`, its record sent as input and output alike.
BOOL Send(SystemControl call, void* device, DWORD code, void* record, DWORD size, DWORD* error) {
    std::uint32_t returned = 0;
    const BOOL ok = call(device, code, record, size, record, size, &returned) ? TRUE : FALSE;
    *error = ok ? ERROR_SUCCESS : ::GetLastError();
    return ok;
}

std::int32_t Ata(SystemControl call, void* device, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize, std::uint32_t* bytesReturned) {
    AtaRequest ours;
    if (!in || !out || inSize < sizeof ours || outSize < sizeof ours)
        return Fail(ERROR_INVALID_PARAMETER);
    std::memcpy(&ours, in, sizeof ours);
    const bool dataIn = ours.AtaFlags & ATA_FLAGS_DATA_IN;
    const bool dataOut = ours.AtaFlags & ATA_FLAGS_DATA_OUT;
    const DWORD length = dataIn || dataOut ? ours.DataTransferLength : 0;
    if (ours.Length != sizeof ours || (dataIn && dataOut) ||
        ((dataIn || dataOut) && (length == 0 || length > kMaxTransfer || !ours.DataBuffer)))
        return Fail(ERROR_INVALID_PARAMETER);

    DataBuffer data(length);
    if (length && !data.get())
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    if (dataOut)
        std::memcpy(data.get(), ours.DataBuffer, length);
    ::ATA_PASS_THROUGH_DIRECT request{};
    request.Length = sizeof request;
    request.AtaFlags = ours.AtaFlags;
    request.PathId = ours.PathId;
    request.TargetId = ours.TargetId;
    request.Lun = ours.Lun;
    request.DataTransferLength = length;
    request.TimeOutValue = ours.TimeOutValue ? ours.TimeOutValue : kDefaultTimeout;
    request.DataBuffer = data.get();
    std::memcpy(request.PreviousTaskFile, ours.PreviousTaskFile, sizeof request.PreviousTaskFile);
    std::memcpy(request.CurrentTaskFile, ours.CurrentTaskFile, sizeof request.CurrentTaskFile);

    DWORD error = 0;
    if (!Send(call, device, IOCTL_ATA_PASS_THROUGH_DIRECT, &request, sizeof request, &error))
        return Fail(error);
    // The registers as the disk left them, and what came from it.
    std::memcpy(ours.PreviousTaskFile, request.PreviousTaskFile, sizeof ours.PreviousTaskFile);
    std::memcpy(ours.CurrentTaskFile, request.CurrentTaskFile, sizeof ours.CurrentTaskFile);
    ours.PathId = request.PathId;
    ours.TargetId = request.TargetId;
    ours.Lun = request.Lun;
    if (dataIn) {
        ours.DataTransferLength = std::min<DWORD>(request.DataTransferLength, length);
        std::memcpy(ours.DataBuffer, data.get(), ours.DataTransferLength);
    }
    std::memcpy(out, &ours, sizeof ours);
    if (bytesReturned)
        *bytesReturned = sizeof ours;
    return TRUE;
}

// Our SCSI record with its sense bytes behind it, as the system takes it.
struct ScsiWithSense {
    ::SCSI_PASS_THROUGH_DIRECT Sptd;
    ULONG Filler;
    UCHAR Sense[255];
};

std::int32_t Scsi(SystemControl call, void* device, const void* in, std::uint32_t inSize, void* out,
                  std::uint32_t outSize, std::uint32_t* bytesReturned) {
    ScsiRequest ours;
    if (!in || !out || inSize < sizeof ours || outSize < sizeof ours)
        return Fail(ERROR_INVALID_PARAMETER);
    std::memcpy(&ours, in, sizeof ours);
    const bool moves = ours.DataIn != SCSI_IOCTL_DATA_UNSPECIFIED;
    const DWORD length = moves ? ours.DataTransferLength : 0;
    const DWORD room = std::min(inSize, outSize);
    if (ours.Length != sizeof ours || ours.DataIn > SCSI_IOCTL_DATA_UNSPECIFIED ||
        ours.CdbLength == 0 || ours.CdbLength > sizeof ours.Cdb ||
        (moves && (length == 0 || length > kMaxTransfer || !ours.DataBuffer)) ||
        (ours.SenseInfoLength &&
         (ours.SenseInfoOffset < sizeof ours ||
          std::uint64_t{ours.SenseInfoOffset} + ours.SenseInfoLength > room)))
        return Fail(ERROR_INVALID_PARAMETER);

    DataBuffer data(length);
    if (length && !data.get())
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    if (ours.DataIn == SCSI_IOCTL_DATA_OUT)
        std::memcpy(data.get(), ours.DataBuffer, length);
    ScsiWithSense request{};
    ::SCSI_PASS_THROUGH_DIRECT& s = request.Sptd;
    s.Length = sizeof s;
    s.PathId = ours.PathId;
    s.TargetId = ours.TargetId;
    s.Lun = ours.Lun;
    s.CdbLength = ours.CdbLength;
    s.SenseInfoLength = ours.SenseInfoLength;
    s.DataIn = ours.DataIn;
    s.DataTransferLength = length;
    s.TimeOutValue = ours.TimeOutValue ? ours.TimeOutValue : kDefaultTimeout;
    s.DataBuffer = data.get();
    s.SenseInfoOffset = offsetof(ScsiWithSense, Sense);
    std::memcpy(s.Cdb, ours.Cdb, sizeof s.Cdb);

    DWORD error = 0;
    if (!Send(call, device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request, &error))
        return Fail(error);
    ours.ScsiStatus = s.ScsiStatus;
    ours.PathId = s.PathId;
    ours.TargetId = s.TargetId;
    ours.Lun = s.Lun;
    ours.SenseInfoLength = std::min(s.SenseInfoLength, ours.SenseInfoLength);
    if (moves) {
        ours.DataTransferLength = std::min<DWORD>(s.DataTransferLength, length);
        if (ours.DataIn == SCSI_IOCTL_DATA_IN)
            std::memcpy(ours.DataBuffer, data.get(), ours.DataTransferLength);
    }
    auto* answer = static_cast<BYTE*>(out);
    if (out != in)
        std::memcpy(answer, in, room);
    std::memcpy(answer, &ours, sizeof ours);
    if (ours.SenseInfoLength)
        std::memcpy(answer + ours.SenseInfoOffset, request.Sense, ours.SenseInfoLength);
    if (bytesReturned)
        *bytesReturned = room;
    return TRUE;
}

// What IOCTL_STORAGE_QUERY_PROPERTY asks of an NVMe disk in place of an admin command.
struct ProtocolQuery {
    STORAGE_PROPERTY_ID property;
    DWORD dataType;
    DWORD value;
    DWORD subValue;
    DWORD subValue2;
    DWORD subValue3;
};

// Windows' NVMe driver takes Identify and Get Log Page as protocol-specific property queries
// and may refuse them as protocol commands: the query for such a command, when it has one.
bool QueryFor(const BYTE* command, ProtocolQuery* query) {
    DWORD cdw[16];
    std::memcpy(cdw, command, sizeof cdw);
    const BYTE opcode = cdw[0] & 0xFF;
    if (opcode == 0x06 && (cdw[10] & 0xFF) == 0x01) {  // Identify Controller
        *query = {StorageAdapterProtocolSpecificProperty, NVMeDataTypeIdentify, 1, 0, 0, 0};
        return true;
    }
    if (opcode == 0x06 && (cdw[10] & 0xFF) == 0x00 && cdw[1] != 0) {  // Identify Namespace
        *query = {StorageDeviceProtocolSpecificProperty, NVMeDataTypeIdentify, 0, cdw[1], 0, 0};
        return true;
    }
    if (opcode == 0x02) {  // Get Log Page: LID, offset, RAE and LSP
        const DWORD rae = (cdw[10] >> 15) & 1;
        const DWORD lsp = (cdw[10] >> 8) & 0x0F;
        *query = {StorageAdapterProtocolSpecificProperty,
                  NVMeDataTypeLogPage,
                  cdw[10] & 0xFF,
                  cdw[12],
                  cdw[13],
                  rae | lsp << 1};
        return true;
    }
    return false;
}

// Sends the property query for a command and puts its data at `data`; false, with the
// system's error in *error, when the system refuses it too.
bool QueryProtocolData(SystemControl call, void* device, const ProtocolQuery& q, BYTE* data,
                       DWORD length, DWORD* fixedReturn, DWORD* error) {
    // The system asks for room for at least 512 bytes of data.
    const DWORD room = std::max<DWORD>(length, 512);
    constexpr DWORD kSpecificAt = offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters);
    constexpr DWORD kAnswerAt = offsetof(STORAGE_PROTOCOL_DATA_DESCRIPTOR, ProtocolSpecificData);
    static_assert(kSpecificAt == kAnswerAt);  // the answer's record lies where the question's did
    const DWORD total = kSpecificAt + sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA) + room;
    std::vector<BYTE> buffer(total);
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = q.property;
    query.QueryType = PropertyStandardQuery;
    std::memcpy(buffer.data(), &query, kSpecificAt);
    STORAGE_PROTOCOL_SPECIFIC_DATA specific{};
    specific.ProtocolType = ProtocolTypeNvme;
    specific.DataType = q.dataType;
    specific.ProtocolDataRequestValue = q.value;
    specific.ProtocolDataRequestSubValue = q.subValue;
    specific.ProtocolDataRequestSubValue2 = q.subValue2;
    specific.ProtocolDataRequestSubValue3 = q.subValue3;
    specific.ProtocolDataOffset = sizeof specific;
    specific.ProtocolDataLength = room;
    std::memcpy(buffer.data() + kSpecificAt, &specific, sizeof specific);
    if (!Send(call, device, IOCTL_STORAGE_QUERY_PROPERTY, buffer.data(), total, error))
        return false;
    std::memcpy(&specific, buffer.data() + kAnswerAt, sizeof specific);
    const std::uint64_t at = std::uint64_t{kAnswerAt} + specific.ProtocolDataOffset;
    if (specific.ProtocolDataOffset < sizeof specific || at > total) {
        *error = ERROR_INVALID_DATA;
        return false;
    }
    const DWORD given = static_cast<DWORD>(
        std::min<std::uint64_t>({specific.ProtocolDataLength, length, total - at}));
    std::memset(data, 0, length);
    std::memcpy(data, buffer.data() + at, given);
    *fixedReturn = specific.FixedProtocolReturnData;
    return true;
}

std::int32_t Protocol(SystemControl call, void* device, const void* in, std::uint32_t inSize,
                      void* out, std::uint32_t outSize, std::uint32_t* bytesReturned) {
    constexpr DWORD kOurDataFrom = sizeof(ProtocolRequest) + kNvmeCommandSize;
    ProtocolRequest ours;
    if (!in || !out || inSize < kOurDataFrom || outSize < kOurDataFrom)
        return Fail(ERROR_INVALID_PARAMETER);
    const auto* request = static_cast<const BYTE*>(in);
    std::memcpy(&ours, request, sizeof ours);
    if (ours.Version != kStorageProtocolVersion || ours.Length != kProtocolRecordSize ||
        ours.ProtocolType != ProtocolTypeNvme || ours.CommandLength != kNvmeCommandSize ||
        ours.CommandSpecific != kNvmeAdminCommand ||
        (ours.DataToDeviceTransferLength && ours.DataFromDeviceTransferLength))
        return Fail(ERROR_INVALID_PARAMETER);
    const bool toDevice = ours.DataToDeviceTransferLength != 0;
    const DWORD length =
        toDevice ? ours.DataToDeviceTransferLength : ours.DataFromDeviceTransferLength;
    const DWORD offset = toDevice ? ours.DataToDeviceBufferOffset : ours.DataFromDeviceBufferOffset;
    const DWORD room = toDevice ? inSize : outSize;
    if (length &&
        (length > kMaxTransfer || offset < kOurDataFrom || std::uint64_t{offset} + length > room))
        return Fail(ERROR_INVALID_PARAMETER);
    BYTE command[kNvmeCommandSize];
    std::memcpy(command, request + sizeof ours, sizeof command);
    DWORD cdw0 = 0, nsid = 0, cdw10 = 0;
    std::memcpy(&cdw0, command, 4);
    std::memcpy(&nsid, command + 4, 4);
    std::memcpy(&cdw10, command + 40, 4);
    const BYTE opcode = cdw0 & 0xFF;
    if ((cdw0 >> 8) & 0xFF)
        return Fail(ERROR_INVALID_PARAMETER);  // fused operations and SGLs are the driver's
    // Namespace 0 stands for the handle's own namespace, which no request of the system's
    // tells; guessing it could format another namespace's data.
    if (nsid == 0 && ((opcode == 0x06 && (cdw10 & 0xFF) == 0x00) || opcode == 0x80))
        return Fail(ERROR_NOT_SUPPORTED);

    const DWORD total = kDataAt + length;
    std::vector<BYTE> buffer(total);
    StorageProtocolCommand header{};
    header.Version = kStorageProtocolVersion;
    header.Length = sizeof header;
    header.ProtocolType = ProtocolTypeNvme;
    header.Flags = ours.Flags;
    header.CommandLength = kNvmeCommandSize;
    header.ErrorInfoLength = kNvmeErrorInfoSize;
    header.ErrorInfoOffset = kErrorInfoAt;
    header.TimeOutValue = ours.TimeOutValue ? ours.TimeOutValue : kDefaultTimeout;
    header.CommandSpecific = kNvmeAdminCommand;
    if (toDevice) {
        header.DataToDeviceTransferLength = length;
        header.DataToDeviceBufferOffset = kDataAt;
        std::memcpy(buffer.data() + kDataAt, request + offset, length);
    } else if (length) {
        header.DataFromDeviceTransferLength = length;
        header.DataFromDeviceBufferOffset = kDataAt;
    }
    std::memcpy(buffer.data(), &header, kCommandAt);
    std::memcpy(buffer.data() + kCommandAt, command, sizeof command);

    DWORD error = 0;
    const BOOL ok =
        Send(call, device, IOCTL_STORAGE_PROTOCOL_COMMAND, buffer.data(), total, &error);
    // Also a failed call carries the controller's status when the command reached it.
    std::memcpy(&header, buffer.data(), kCommandAt);
    auto* answer = static_cast<BYTE*>(out);
    if (out != in)
        std::memmove(answer, in, std::min(inSize, outSize));
    // The driver refused the command itself (it never reached the controller): a query the
    // system offers in its place is asked instead.
    ProtocolQuery query;
    if (!ok && header.ReturnStatus != kProtocolStatusError && !toDevice && length &&
        (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_PARAMETER) &&
        QueryFor(command, &query)) {
        DWORD fixed = 0, queryError = 0;
        if (!QueryProtocolData(call, device, query, answer + offset, length, &fixed, &queryError))
            return Fail(error);  // the command's own refusal says more
        ours.ReturnStatus = kProtocolStatusSuccess;
        ours.ErrorCode = 0;
        ours.FixedProtocolReturnData = fixed;
        std::memcpy(answer, &ours, sizeof ours);
        if (bytesReturned)
            *bytesReturned = outSize;
        return TRUE;
    }
    ours.ReturnStatus = header.ReturnStatus;
    ours.ErrorCode = header.ErrorCode;
    ours.FixedProtocolReturnData = header.FixedProtocolReturnData;
    if (!toDevice && length) {
        if (ok && header.ReturnStatus == kProtocolStatusSuccess)
            std::memcpy(answer + offset, buffer.data() + kDataAt, length);
        else
            ours.DataFromDeviceTransferLength = 0;
    }
    std::memcpy(answer, &ours, sizeof ours);
    if (!ok)
        return Fail(error);
    if (bytesReturned)
        *bytesReturned = outSize;
    return TRUE;
}

}  // namespace

bool IsPassThrough(std::uint32_t code) {
    return code == kIoctlAtaPassThroughDirect || code == kIoctlScsiPassThroughDirect ||
           code == kIoctlStorageProtocolCommand;
}

std::int32_t PassThrough(SystemControl call, void* device, std::uint32_t code, const void* in,
                         std::uint32_t inSize, void* out, std::uint32_t outSize,
                         std::uint32_t* bytesReturned) {
    switch (code) {
        case kIoctlAtaPassThroughDirect:
            return Ata(call, device, in, inSize, out, outSize, bytesReturned);
        case kIoctlScsiPassThroughDirect:
            return Scsi(call, device, in, inSize, out, outSize, bytesReturned);
        case kIoctlStorageProtocolCommand:
            return Protocol(call, device, in, inSize, out, outSize, bytesReturned);
        default:
            return Fail(ERROR_INVALID_FUNCTION);
    }
}

}  // namespace sys::win32
