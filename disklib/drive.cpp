// Drive: enumeration, probing, geometry, sector count and sector I/O.
#include "disklib/drive.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "disklib/drive_text.h"
#include "sys/error.h"
#include "sys/fileapi.h"
#include "sys/setupapi.h"

using namespace sys;

namespace {

// The fixed part of SP_DEVICE_INTERFACE_DETAIL_DATA_W ends where the path begins.
constexpr DWORD kDetailPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
// Larger answers than these are not believed: a device path of 32767 characters is the
// longest the system can open, and no device descriptor comes near 64 KiB.
constexpr DWORD kMaxDetailSize = kDetailPathOffset + 32768 * sizeof(WCHAR);
constexpr DWORD kMaxDescriptorSize = 0x10000;

std::uint32_t Be32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

std::uint64_t Be64(const unsigned char* p) {
    return static_cast<std::uint64_t>(Be32(p)) << 32 | Be32(p + 4);
}

LARGE_INTEGER Large(std::uint64_t v) {
    LARGE_INTEGER r;
    r.QuadPart = static_cast<LONGLONG>(v);
    return r;
}

}  // namespace

// --- enumeration -----------------------------------------------------------------------

void* Drive::GetDeviceInfoSet() {
    return SetupDiGetClassDevsExW(&GUID_DEVINTERFACE_DISK, nullptr, nullptr,
                                  DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, nullptr, nullptr, nullptr);
}

Drive* Drive::GetDrive(void* set, std::uint32_t memberIndex) {
    std::unique_ptr<SP_DEVICE_INTERFACE_DATA> record(new (std::nothrow) SP_DEVICE_INTERFACE_DATA{});
    if (!record)
        return nullptr;
    record->cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_DISK, memberIndex,
                                     record.get()))
        return nullptr;
    Drive* drive = new (std::nothrow) Drive(set, memberIndex, record.get());
    if (drive)
        record.release();  // the drive owns it now
    return drive;
}

std::optional<std::u16string> Drive::GetInterfacePath(void* set, std::uint32_t memberIndex) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_DISK, memberIndex, &data))
        return std::nullopt;
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr);
    if (required <= kDetailPathOffset || required > kMaxDetailSize)
        return std::u16string();
    // One character more than asked for, zero: the path is terminated whatever is written.
    std::vector<unsigned char> bytes(required + sizeof(WCHAR), 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(bytes.data());
    detail->cbSize = SP_DEVICE_INTERFACE_DETAIL_DATA_W_CBSIZE;
    if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, nullptr))
        return std::u16string();
    return std::u16string(detail->DevicePath);
}

Drive* Drive::OpenAgain() {
    std::unique_ptr<Drive> again(GetDrive(m_hDevInfo, m_memberIndex));
    if (!again ||
        ReadDriveText(*again, &Drive::GetDevicePath) != ReadDriveText(*this, &Drive::GetDevicePath))
        return nullptr;
    return again.release();
}

Drive::Drive(void* set, std::uint32_t memberIndex, SP_DEVICE_INTERFACE_DATA* interfaceData)
    : m_hDevice(INVALID_HANDLE_VALUE),
      m_openError(ERROR_INVALID_PARAMETER),
      m_hExclusive(INVALID_HANDLE_VALUE),
      m_hDevInfo(set),
      m_memberIndex(memberIndex),
      m_pInterfaceData(interfaceData),
      m_interfaceDetailSize(0),
      m_deviceDescriptorSize(0),
      m_inquiryData{} {
    // The interface detail: learn its length, then read the device path and device record.
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailW(m_hDevInfo, m_pInterfaceData.get(), nullptr, 0, &required,
                                     nullptr);
    const bool believable = required > kDetailPathOffset && required <= kMaxDetailSize;
    // Room for at least an empty path, so the drive always has a terminated one.
    m_interfaceDetailSize = believable ? required : kDetailPathOffset + sizeof(WCHAR);
    m_pInterfaceDetail.reset(new (std::nothrow) unsigned char[m_interfaceDetailSize]());
    m_pDevInfoData.reset(new (std::nothrow) SP_DEVINFO_DATA{});
    if (m_pDevInfoData)
        m_pDevInfoData->cbSize = sizeof(SP_DEVINFO_DATA);
    if (m_pInterfaceDetail) {
        auto* detail =
            reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(m_pInterfaceDetail.get());
        detail->cbSize = SP_DEVICE_INTERFACE_DETAIL_DATA_W_CBSIZE;
        if (!believable ||
            !SetupDiGetDeviceInterfaceDetailW(m_hDevInfo, m_pInterfaceData.get(), detail,
                                              m_interfaceDetailSize, nullptr, m_pDevInfoData.get()))
            std::memset(m_pInterfaceDetail.get() + kDetailPathOffset, 0,
                        m_interfaceDetailSize - kDetailPathOffset);
        // The last character is always a terminator, whatever the system wrote.
        std::memset(m_pInterfaceDetail.get() + m_interfaceDetailSize - sizeof(WCHAR), 0,
                    sizeof(WCHAR));

        const auto* path =
            reinterpret_cast<const WCHAR*>(m_pInterfaceDetail.get() + kDetailPathOffset);
        // Reading is all that probing and listing need. A disk opened for writing here would be
        // one stray write away from damage, and on Linux closing such a handle has udev probe
        // the disk again; writes go through the exclusive hold of an erasure only.
        m_hDevice = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
        m_openError = m_hDevice != INVALID_HANDLE_VALUE ? 0 : GetLastError();
        if (m_hDevice == INVALID_HANDLE_VALUE && m_openError == 0)
            m_openError = ERROR_GEN_FAILURE;  // failed, whatever the backend forgot to say
    }

    GetAdapterInfo();
    GetDeviceInfo();
    DetectIde();
    if (IsAta())
        IdentifyIde();
    else
        ScsiInquire();
    ScsiLocate();
}

Drive::~Drive() {
    ReleaseExclusive();
    if (m_hDevice != INVALID_HANDLE_VALUE)
        CloseHandle(m_hDevice);
}

// --- probes ----------------------------------------------------------------------------

int Drive::GetAdapterInfo() {
    m_pAdapterDescriptor.reset(new (std::nothrow) STORAGE_ADAPTER_DESCRIPTOR{});
    if (!m_pAdapterDescriptor)
        return 0;
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageAdapterProperty;
    query.QueryType = PropertyStandardQuery;
    DWORD returned = 0;
    if (!DeviceIoControl(m_hDevice, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                         m_pAdapterDescriptor.get(), sizeof(STORAGE_ADAPTER_DESCRIPTOR), &returned,
                         nullptr)) {
        *m_pAdapterDescriptor = STORAGE_ADAPTER_DESCRIPTOR{};  // a failed probe leaves zeros
        return 0;
    }
    return 1;
}

int Drive::GetDeviceInfo() {
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    STORAGE_DESCRIPTOR_HEADER header{};
    DWORD returned = 0;
    if (!DeviceIoControl(m_hDevice, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &header,
                         sizeof header, &returned, nullptr))
        return 0;
    // A size below the fixed fields leaves nothing to read; a huge one is not believed.
    if (header.Size < STORAGE_DEVICE_DESCRIPTOR_FIXED_SIZE || header.Size > kMaxDescriptorSize) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    std::unique_ptr<unsigned char[]> descriptor(new (std::nothrow) unsigned char[header.Size]());
    if (!descriptor)
        return 0;
    if (!DeviceIoControl(m_hDevice, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                         descriptor.get(), header.Size, &returned, nullptr))
        return 0;
    // Bytes the device did not send stay zero: offsets into them find empty strings.
    m_pDeviceDescriptor = std::move(descriptor);
    m_deviceDescriptorSize = header.Size;
    return 1;
}

void Drive::DetectIde() {
    m_pVersionParams.reset(new (std::nothrow) GETVERSIONINPARAMS{});
    if (!m_pVersionParams)
        return;
    DWORD returned = 0;
    if (!DeviceIoControl(m_hDevice, SMART_GET_VERSION, nullptr, 0, m_pVersionParams.get(),
                         sizeof(GETVERSIONINPARAMS), &returned, nullptr))
        m_pVersionParams.reset();  // not an ATA drive
}

void Drive::IdentifyIde() {
    m_pIdentify.reset(new (std::nothrow) unsigned char[IDENTIFY_RECORD_SIZE]());
    m_pControllerNumber.reset(new (std::nothrow) DISK_CONTROLLER_NUMBER{});
    DWORD returned = 0;
    if (m_pIdentify) {
        SENDCMDINPARAMS in{};
        in.irDriveRegs.bCommandReg = ID_CMD;  // IDENTIFY DEVICE; every other register 0
        if (!DeviceIoControl(m_hDevice, SMART_RCV_DRIVE_DATA, &in, sizeof in, m_pIdentify.get(),
                             IDENTIFY_RECORD_SIZE, &returned, nullptr))
            std::memset(m_pIdentify.get(), 0, IDENTIFY_RECORD_SIZE);
    }
    if (m_pControllerNumber && !DeviceIoControl(m_hDevice, IOCTL_DISK_CONTROLLER_NUMBER, nullptr, 0,
                                                m_pControllerNumber.get(),
                                                sizeof(DISK_CONTROLLER_NUMBER), &returned, nullptr))
        *m_pControllerNumber = DISK_CONTROLLER_NUMBER{};
}

void Drive::ScsiInquire() {
    unsigned char cdb[6] = {
        0x12,  // INQUIRY
        0x00,  // standard data, no vital product data page
        0x00,  // page code
        0x00,  // allocation length, high byte
        0xFF,  // allocation length, low byte: 255 (only the first 56 bytes are kept)
        0x00,  // control
    };
    std::memset(m_inquiryData, 0, sizeof m_inquiryData);
    if (ScsiPassThrough(cdb, sizeof cdb, m_inquiryData, kInquiryLength, SCSI_IOCTL_DATA_IN) != 0)
        std::memset(m_inquiryData, 0, sizeof m_inquiryData);
}

void Drive::ScsiLocate() {
    m_pScsiAddress.reset(new (std::nothrow) SCSI_ADDRESS{});
    if (!m_pScsiAddress)
        return;
    m_pScsiAddress->Length = sizeof(SCSI_ADDRESS);
    DWORD returned = 0;
    if (!DeviceIoControl(m_hDevice, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, m_pScsiAddress.get(),
                         sizeof(SCSI_ADDRESS), &returned, nullptr)) {
        *m_pScsiAddress = SCSI_ADDRESS{};
        m_pScsiAddress->Length = sizeof(SCSI_ADDRESS);
    }
}

DWORD Drive::ScsiPassThrough(unsigned char* cdb, std::uint8_t cdbLength, unsigned char* data,
                             DWORD dataLength, std::uint8_t direction) {
    SCSI_PASS_THROUGH_DIRECT request{};
    request.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);  // the record of this build's pointer size
    request.ScsiStatus = 0;
    request.PathId = 0;  // path, target and unit 0: the disk behind the handle
    request.TargetId = 0;
    request.Lun = 0;
    request.CdbLength = cdbLength;
    request.SenseInfoLength = 0;  // no sense data asked for
    request.DataIn = direction;
    request.DataTransferLength = dataLength;
    request.TimeOutValue = 2;  // seconds
    request.DataBuffer = data;
    request.SenseInfoOffset = 0;
    std::memcpy(request.Cdb, cdb, cdbLength < 16 ? cdbLength : 16);
    DWORD returned = 0;
    if (!DeviceIoControl(m_hDevice, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request,
                         &request, sizeof request, &returned, nullptr)) {
        DWORD error = GetLastError();
        return error ? error : ERROR_GEN_FAILURE;
    }
    // A command the disk did not complete (CHECK CONDITION, BUSY, ...) has failed, whatever
    // the data buffer holds: a refused READ CAPACITY must not read as a one-sector disk.
    if (request.ScsiStatus != 0) {
        SetLastError(ERROR_IO_DEVICE);
        return ERROR_IO_DEVICE;
    }
    return 0;
}

// --- device ----------------------------------------------------------------------------

int Drive::GetDevicePath(WCHAR* buffer, DWORD capacity, unsigned long* outLength) {
    std::size_t length = 0;
    const WCHAR* path = nullptr;
    if (m_pInterfaceDetail) {
        path = reinterpret_cast<const WCHAR*>(m_pInterfaceDetail.get() + kDetailPathOffset);
        while (path[length])
            ++length;  // terminated: the constructor made sure
    }
    if (outLength)
        *outLength = static_cast<unsigned long>(length + 1);
    if (!buffer || capacity < length + 1)
        return 0;
    if (length)
        std::memcpy(buffer, path, length * sizeof(WCHAR));
    buffer[length] = 0;
    return 1;
}

DWORD Drive::GetOpenError() const {
    return m_openError;
}

int Drive::GetLocationInformation(WCHAR* buffer, DWORD capacity, unsigned long* outLength) {
    std::u16string text;
    if (m_pDevInfoData && m_pDevInfoData->DevInst != 0) {
        DWORD type = 0;
        DWORD required = 0;
        SetupDiGetDeviceRegistryPropertyW(m_hDevInfo, m_pDevInfoData.get(),
                                          SPDRP_LOCATION_INFORMATION, &type, nullptr, 0, &required);
        // A text of the record, in bytes with its terminator; anything else is not believed.
        if (required >= sizeof(WCHAR) && required <= kMaxDescriptorSize) {
            std::unique_ptr<WCHAR[]> value(new (std::nothrow)
                                               WCHAR[required / sizeof(WCHAR) + 1]());
            if (value &&
                SetupDiGetDeviceRegistryPropertyW(
                    m_hDevInfo, m_pDevInfoData.get(), SPDRP_LOCATION_INFORMATION, &type,
                    reinterpret_cast<BYTE*>(value.get()), required, &required) &&
                type == REG_SZ) {
                const std::size_t limit = required / sizeof(WCHAR);
                std::size_t n = 0;
                while (n < limit && value[n])
                    ++n;
                text.assign(value.get(), n);
            }
        }
    }
    if (outLength)
        *outLength = static_cast<unsigned long>(text.size() + 1);
    if (!buffer || capacity < text.size() + 1)
        return 0;
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    return 1;
}

DWORD Drive::GetDeviceInstance() {
    return m_pDevInfoData ? m_pDevInfoData->DevInst : 0;
}

DWORD Drive::GetDeviceParentInstance() {
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, GetDeviceInstance(), 0) != CR_SUCCESS)
        return 0;
    return parent;
}

// --- geometry and sectors --------------------------------------------------------------

void Drive::FillGeometry() {
    if (m_pGeometry)
        return;
    m_pGeometry.reset(new (std::nothrow) DISK_GEOMETRY{});
    if (!m_pGeometry)
        return;
    DWORD returned = 0;
    // Asked once: a failed request leaves zeros for the drive's whole life.
    if (!DeviceIoControl(m_hDevice, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, m_pGeometry.get(),
                         sizeof(DISK_GEOMETRY), &returned, nullptr))
        *m_pGeometry = DISK_GEOMETRY{};
}

LARGE_INTEGER Drive::GetCapacity() {
    FillGeometry();
    if (!m_pGeometry)
        return Large(0);
    const DISK_GEOMETRY& g = *m_pGeometry;
    std::uint64_t bytes = static_cast<std::uint64_t>(g.BytesPerSector) * g.SectorsPerTrack;
    bytes *= g.TracksPerCylinder;
    bytes *= static_cast<std::uint64_t>(g.Cylinders.QuadPart);  // low 64 bits kept
    return Large(bytes);
}

LARGE_INTEGER Drive::GetCylinders() {
    FillGeometry();
    return m_pGeometry ? m_pGeometry->Cylinders : Large(0);
}

DWORD Drive::GetTracksPerCylinder() {
    FillGeometry();
    return m_pGeometry ? m_pGeometry->TracksPerCylinder : 0;
}

DWORD Drive::GetSectorsPerTrack() {
    FillGeometry();
    return m_pGeometry ? m_pGeometry->SectorsPerTrack : 0;
}

DWORD Drive::GetBytesPerSector() {
    FillGeometry();
    return m_pGeometry ? m_pGeometry->BytesPerSector : 0;
}

LARGE_INTEGER Drive::GetSectors() {
    if (IsAta()) {
        if (IdentifyWord(83) & 0x0400) {  // 48-bit Address feature set supported
            std::uint64_t sectors = 0;
            for (unsigned w = 103; w >= 100; --w)
                sectors = sectors << 16 | IdentifyWord(w);
            return Large(sectors);
        }
        return Large(static_cast<std::uint64_t>(IdentifyWord(61)) << 16 | IdentifyWord(60));
    }

    unsigned char cdb10[10] = {0x25};  // READ CAPACITY(10); every other byte 0
    unsigned char data10[8] = {};      // last LBA (big-endian), block length
    if (ScsiPassThrough(cdb10, sizeof cdb10, data10, sizeof data10, SCSI_IOCTL_DATA_IN) != 0)
        return Large(0);
    const std::uint32_t last = Be32(data10);
    if (last != 0xFFFFFFFFu)
        return Large(static_cast<std::uint64_t>(last) + 1);

    // The disk is too large for READ CAPACITY(10): ask READ CAPACITY(16).
    unsigned char cdb16[16] = {
        0x9E,                        // SERVICE ACTION IN(16)
        0x10,                        // service action READ CAPACITY(16)
        0,    0, 0, 0,  0, 0, 0, 0,  // logical block address
        0,    0, 0, 32,              // allocation length 32, big-endian
        0,                           // reserved / PMI
        0,                           // control
    };
    unsigned char data16[32] = {};  // last LBA (8 bytes, big-endian), block length, ...
    if (ScsiPassThrough(cdb16, sizeof cdb16, data16, sizeof data16, SCSI_IOCTL_DATA_IN) != 0)
        return Large(0);
    return Large(Be64(data16) + 1);
}

int Drive::PositionAt(HANDLE device, std::uint64_t sector, DWORD* transferSize) {
    FillGeometry();
    const DWORD size = m_pGeometry ? m_pGeometry->BytesPerSector : 0;
    // Without a sector size nothing would move; a position past 2^63 cannot be asked for.
    if (size == 0 ||
        sector > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max()) / size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    LARGE_INTEGER wanted = Large(sector * size);
    LARGE_INTEGER reached = Large(0);
    if (!SetFilePointerEx(device, wanted, &reached, FILE_BEGIN))
        return 0;
    if (reached.QuadPart != wanted.QuadPart)
        return 0;
    *transferSize = size;
    return 1;
}

int Drive::ReadSector(std::uint64_t sector, unsigned char* buffer) {
    return ReadSectors(sector, 1, buffer);
}

int Drive::WriteSector(std::uint64_t sector, const unsigned char* buffer) {
    return WriteSectors(sector, 1, buffer);
}

int Drive::ReadSectors(std::uint64_t first, std::uint32_t count, unsigned char* buffer) {
    const HANDLE device = TransferHandle();
    DWORD size = 0;
    if (!PositionAt(device, first, &size))
        return 0;
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * size;
    // One transfer of nothing would be reported as success; one past 4 GiB cannot be asked for.
    if (count == 0 || bytes > std::numeric_limits<DWORD>::max()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD moved = 0;
    if (!ReadFile(device, buffer, static_cast<DWORD>(bytes), &moved, nullptr))
        return 0;
    if (moved != bytes) {  // the device ended inside the transfer
        SetLastError(ERROR_HANDLE_EOF);
        return 0;
    }
    return 1;
}

int Drive::WriteSectors(std::uint64_t first, std::uint32_t count, const unsigned char* buffer) {
    const HANDLE device = TransferHandle();
    DWORD size = 0;
    if (!PositionAt(device, first, &size))
        return 0;
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * size;
    if (count == 0 || bytes > std::numeric_limits<DWORD>::max()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD moved = 0;
    if (!WriteFile(device, buffer, static_cast<DWORD>(bytes), &moved, nullptr))
        return 0;
    if (moved != bytes) {  // not every sector of the transfer was written
        SetLastError(ERROR_HANDLE_DISK_FULL);
        return 0;
    }
    return 1;
}

int Drive::BeginReadSectors(std::uint64_t first, std::uint32_t count, unsigned char* buffer,
                            DriveTransfer* transfer) {
    return BeginTransfer(false, first, count, buffer, transfer);
}

int Drive::BeginWriteSectors(std::uint64_t first, std::uint32_t count, const unsigned char* buffer,
                             DriveTransfer* transfer) {
    return BeginTransfer(true, first, count, const_cast<unsigned char*>(buffer), transfer);
}

int Drive::BeginTransfer(bool write, std::uint64_t first, std::uint32_t count,
                         unsigned char* buffer, DriveTransfer* transfer) {
    *transfer = DriveTransfer{};
    transfer->write = write;
    transfer->device = TransferHandle();
    const auto failed = [transfer] {
        transfer->error = GetLastError();
        return 0;
    };
    FillGeometry();
    const DWORD size = m_pGeometry ? m_pGeometry->BytesPerSector : 0;
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * size;
    // The same refusals as the waiting transfers: nothing, past 4 GiB, past 2^63 bytes.
    if (size == 0 || count == 0 || bytes > std::numeric_limits<DWORD>::max() ||
        first > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max()) / size - count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return failed();
    }
    const std::uint64_t offset = first * size;
    transfer->overlapped.Offset = static_cast<DWORD>(offset);
    transfer->overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    transfer->bytes = static_cast<std::uint32_t>(bytes);
    const BOOL done =
        write ? WriteFile(transfer->device, buffer, transfer->bytes, nullptr, &transfer->overlapped)
              : ReadFile(transfer->device, buffer, transfer->bytes, nullptr, &transfer->overlapped);
    if (done || GetLastError() == ERROR_IO_PENDING) {
        transfer->pending = true;  // the record holds or will hold the outcome
        return 1;
    }
    return failed();
}

int Drive::FinishTransfer(DriveTransfer* transfer) {
    if (!transfer->pending) {
        SetLastError(transfer->error ? transfer->error : ERROR_INVALID_PARAMETER);
        return 0;
    }
    transfer->pending = false;
    DWORD moved = 0;
    if (!GetOverlappedResult(transfer->device, &transfer->overlapped, &moved, TRUE)) {
        transfer->error = GetLastError();
        return 0;
    }
    if (moved != transfer->bytes) {  // the device ended inside the transfer
        transfer->error = transfer->write ? ERROR_HANDLE_DISK_FULL : ERROR_HANDLE_EOF;
        SetLastError(transfer->error);
        return 0;
    }
    return 1;
}

int Drive::FlushBuffers() {
    return FlushFileBuffers(TransferHandle()) ? 1 : 0;
}

int Drive::IsWriteProtected() {
    DWORD returned = 0;
    if (DeviceIoControl(m_hDevice, IOCTL_DISK_IS_WRITABLE, nullptr, 0, nullptr, 0, &returned,
                        nullptr))
        return 0;
    return GetLastError() == ERROR_WRITE_PROTECT ? 1 : 0;
}

HANDLE Drive::TransferHandle() const {
    return m_hExclusive != INVALID_HANDLE_VALUE ? m_hExclusive : m_hDevice;
}

int Drive::AcquireExclusive() {
    if (m_hExclusive != INVALID_HANDLE_VALUE)
        return 1;
    if (!m_pInterfaceDetail) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto* path = reinterpret_cast<const WCHAR*>(m_pInterfaceDetail.get() + kDetailPathOffset);
    // Share mode 0: the system refuses it while anything else uses the disk, and keeps
    // everybody else's exclusive use (a mount among them) out while it is held.
    const HANDLE device =
        CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE)
        return 0;
    m_hExclusive = device;
    return 1;
}

void Drive::ReleaseExclusive() {
    if (m_hExclusive == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(m_hExclusive);
    m_hExclusive = INVALID_HANDLE_VALUE;
}

int Drive::HoldsExclusive() const {
    return m_hExclusive != INVALID_HANDLE_VALUE ? 1 : 0;
}
