#include "sys/image_platform.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "device_descriptor.h"
#include "host_file.h"
#include "scsi_emulation.h"
#include "sys/error.h"
#include "sys/ioctl.h"
#include "sys/utf.h"

namespace sys {

namespace {

// Handle and set values of our own, far from the small numbers the host backend counts up
// from, so a handle is never mistaken for one of the host's.
constexpr std::uintptr_t kFirstHandle = 0x70000000u;
// The image's device instance; it has no parent, so it belongs to no adapter.
constexpr DEVINST kImageDevInst = 0x7FFFFF01u;
constexpr char16_t kImageInstanceId[] = u"ZELWIPE\\IMAGE\\0";

// What the image says of itself: a plain name, not a real product.
constexpr char kVendor[] = "ZEL";
constexpr char kProduct[] = "Image file";
constexpr char kRevision[] = "1.0";

// The longest transfer the image takes in one request: what the front end allows and more.
constexpr DWORD kMaximumTransfer = 128u << 20;

template <class T>
BOOL Deliver(const T& record, void* out, DWORD outSize, DWORD* returned) {
    if (!out || outSize < sizeof record)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(out, &record, sizeof record);
    if (returned)
        *returned = sizeof record;
    return TRUE;
}

}  // namespace

struct ImageFilePlatform::ImageHandle {
    hostfile::HostFile file;
    bool writable = false;
    std::uint64_t position = 0;
    std::uint64_t size = 0;  // bytes; the file never grows past it
};

ImageFilePlatform::ImageFilePlatform(Platform& host, std::u16string path, std::uint32_t sectorSize,
                                     std::uint64_t sectors, std::string hostFile)
    : ReadOnlyDevicesPlatform(host),
      m_path(std::move(path)),
      m_hostFile(hostFile.empty() ? Utf8FromUtf16(m_path) : std::move(hostFile)),
      m_sectorSize(sectorSize),
      m_sectors(sectors),
      m_next(kFirstHandle) {}

// The files close with their handles' objects.
ImageFilePlatform::~ImageFilePlatform() = default;

DWORD ImageFilePlatform::FlushError() const {
    std::lock_guard lock(m_mutex);
    return m_flushError;
}

std::shared_ptr<ImageFilePlatform::ImageHandle> ImageFilePlatform::Find(HANDLE handle) {
    std::lock_guard lock(m_mutex);
    const auto it = m_handles.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == m_handles.end() ? nullptr : it->second;
}

bool ImageFilePlatform::IsOwnSet(HDEVINFO set) {
    std::lock_guard lock(m_mutex);
    return m_sets.count(reinterpret_cast<std::uintptr_t>(set)) != 0;
}

// --- enumeration: the image is the machine's one disk ----------------------------------

HDEVINFO ImageFilePlatform::GetClassDevs(const GUID*, DWORD) {
    std::lock_guard lock(m_mutex);
    const std::uintptr_t value = m_next++;
    m_sets[value] = true;
    return reinterpret_cast<HDEVINFO>(value);
}

BOOL ImageFilePlatform::DestroyDeviceInfoList(HDEVINFO set) {
    {
        std::lock_guard lock(m_mutex);
        if (m_sets.erase(reinterpret_cast<std::uintptr_t>(set)))
            return TRUE;
    }
    return ReadOnlyDevicesPlatform::DestroyDeviceInfoList(set);
}

BOOL ImageFilePlatform::EnumDeviceInterfaces(HDEVINFO set, const GUID* classGuid, DWORD memberIndex,
                                             SP_DEVICE_INTERFACE_DATA* data) {
    if (!IsOwnSet(set))
        return ReadOnlyDevicesPlatform::EnumDeviceInterfaces(set, classGuid, memberIndex, data);
    if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (memberIndex != 0)
        return Fail(ERROR_NO_MORE_ITEMS);
    data->InterfaceClassGuid = classGuid ? *classGuid : GUID_DEVINTERFACE_DISK;
    data->Flags = SPINT_ACTIVE;
    data->Reserved = 1;
    return TRUE;
}

BOOL ImageFilePlatform::GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data,
                                                 SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail,
                                                 DWORD detailSize, DWORD* requiredSize,
                                                 SP_DEVINFO_DATA* devInfo) {
    if (!IsOwnSet(set))
        return ReadOnlyDevicesPlatform::GetDeviceInterfaceDetail(set, data, detail, detailSize,
                                                                 requiredSize, devInfo);
    if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || data->Reserved != 1)
        return Fail(ERROR_INVALID_PARAMETER);
    const auto needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                           (m_path.size() + 1) * sizeof(WCHAR));
    if (requiredSize)
        *requiredSize = needed;
    if (detail && detail->cbSize != SP_DEVICE_INTERFACE_DETAIL_DATA_W_CBSIZE)
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (devInfo && devInfo->cbSize != sizeof(SP_DEVINFO_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (!detail || detailSize < needed)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::copy(m_path.begin(), m_path.end(), detail->DevicePath);
    detail->DevicePath[m_path.size()] = 0;
    if (devInfo) {
        devInfo->ClassGuid = GUID{};
        devInfo->DevInst = kImageDevInst;
        devInfo->Reserved = 0;
    }
    return TRUE;
}

CONFIGRET ImageFilePlatform::GetParent(DEVINST* parent, DEVINST devInst) {
    if (devInst != kImageDevInst)
        return ReadOnlyDevicesPlatform::GetParent(parent, devInst);
    return CR_NO_SUCH_DEVNODE;
}

CONFIGRET ImageFilePlatform::GetDeviceIdSize(ULONG* length, DEVINST devInst) {
    if (devInst != kImageDevInst)
        return ReadOnlyDevicesPlatform::GetDeviceIdSize(length, devInst);
    if (!length)
        return CR_INVALID_POINTER;
    *length = static_cast<ULONG>(std::size(kImageInstanceId) - 1);
    return CR_SUCCESS;
}

CONFIGRET ImageFilePlatform::GetDeviceId(DEVINST devInst, WCHAR* buffer, ULONG bufferLength) {
    if (devInst != kImageDevInst)
        return ReadOnlyDevicesPlatform::GetDeviceId(devInst, buffer, bufferLength);
    const auto length = static_cast<ULONG>(std::size(kImageInstanceId) - 1);
    if (!buffer)
        return CR_INVALID_POINTER;
    if (bufferLength < length)
        return CR_BUFFER_SMALL;
    std::copy(kImageInstanceId, kImageInstanceId + length, buffer);
    if (bufferLength > length)
        buffer[length] = 0;
    return CR_SUCCESS;
}

// --- the image's handles ------------------------------------------------------------------

HANDLE ImageFilePlatform::CreateFile(LPCWSTR path, DWORD access, DWORD shareMode, DWORD disposition,
                                     DWORD flagsAndAttributes) {
    if (!path || m_path != path)
        return ReadOnlyDevicesPlatform::CreateFile(path, access, shareMode, disposition,
                                                   flagsAndAttributes);
    if (disposition != OPEN_EXISTING)
        return FailHandle(ERROR_ACCESS_DENIED);  // the image is never created or truncated
    auto image = std::make_shared<ImageHandle>();
    image->writable = (access & GENERIC_WRITE) != 0;
    // Exclusive use, as a disk's share mode 0 asks for it: one such handle at a time, here or
    // in another zelwipe.
    hostfile::Mode mode;
    mode.write = image->writable;
    mode.exclusive = shareMode == 0;
    if (const DWORD error = image->file.OpenUtf8(m_hostFile, mode))
        return FailHandle(error);
    image->size = m_sectors * m_sectorSize;
    std::lock_guard lock(m_mutex);
    const std::uintptr_t value = m_next++;
    m_handles[value] = image;
    return reinterpret_cast<HANDLE>(value);
}

BOOL ImageFilePlatform::CloseHandle(HANDLE handle) {
    std::shared_ptr<ImageHandle> image;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_handles.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == m_handles.end())
            return ReadOnlyDevicesPlatform::CloseHandle(handle);
        image = it->second;
        m_handles.erase(it);
    }
    // The erasure is only done once its bytes are on the file's device.
    BOOL result = TRUE;
    if (image->writable)
        if (const DWORD flushError = image->file.Flush()) {
            {
                std::lock_guard lock(m_mutex);
                if (m_flushError == 0)
                    m_flushError = flushError;
            }
            SetLastError(flushError);
            result = FALSE;
        }
    image->file.Close();
    return result;
}

BOOL ImageFilePlatform::SetFilePointer(HANDLE file, LARGE_INTEGER distance,
                                       LARGE_INTEGER* newPosition, DWORD moveMethod) {
    const std::shared_ptr<ImageHandle> image = Find(file);
    if (!image)
        return ReadOnlyDevicesPlatform::SetFilePointer(file, distance, newPosition, moveMethod);
    std::int64_t base = 0;
    switch (moveMethod) {
        case FILE_BEGIN:
            break;
        case FILE_CURRENT:
            base = static_cast<std::int64_t>(image->position);
            break;
        case FILE_END:
            base = static_cast<std::int64_t>(image->size);
            break;
        default:
            return Fail(ERROR_INVALID_PARAMETER);
    }
    const std::int64_t target = base + distance.QuadPart;
    if (target < 0)
        return Fail(ERROR_NEGATIVE_SEEK);
    image->position = static_cast<std::uint64_t>(target);
    if (newPosition)
        newPosition->QuadPart = target;
    return TRUE;
}

BOOL ImageFilePlatform::ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead) {
    const std::shared_ptr<ImageHandle> image = Find(file);
    if (!image)
        return ReadOnlyDevicesPlatform::ReadFile(file, buffer, bytesToRead, bytesRead);
    if (bytesRead)
        *bytesRead = 0;
    if (bytesToRead && !buffer)
        return Fail(ERROR_INVALID_USER_BUFFER);
    // Like a disk: nothing past its end, so a transfer across the end comes back short.
    const std::uint64_t room = image->position < image->size ? image->size - image->position : 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(bytesToRead, room));
    std::size_t done = 0;
    if (const DWORD error = image->file.ReadAt(image->position, buffer, wanted, &done))
        return Fail(error);
    // The file shrank under us: what is missing reads as it would from a sparse end.
    std::memset(static_cast<char*>(buffer) + done, 0, wanted - done);
    done = wanted;
    image->position += done;
    if (bytesRead)
        *bytesRead = static_cast<DWORD>(done);
    return TRUE;
}

BOOL ImageFilePlatform::WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite,
                                  DWORD* bytesWritten) {
    const std::shared_ptr<ImageHandle> image = Find(file);
    if (!image)
        return ReadOnlyDevicesPlatform::WriteFile(file, buffer, bytesToWrite, bytesWritten);
    if (bytesWritten)
        *bytesWritten = 0;
    if (!image->writable)
        return Fail(ERROR_ACCESS_DENIED);
    if (bytesToWrite && !buffer)
        return Fail(ERROR_INVALID_USER_BUFFER);
    const std::uint64_t room = image->position < image->size ? image->size - image->position : 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(bytesToWrite, room));
    std::size_t done = 0;
    if (const DWORD error = image->file.WriteAt(image->position, buffer, wanted, &done))
        return Fail(error);
    image->position += done;
    if (bytesWritten)
        *bytesWritten = static_cast<DWORD>(done);
    return TRUE;
}

BOOL ImageFilePlatform::ReadFileOverlapped(HANDLE file, LPVOID buffer, DWORD bytesToRead,
                                           OVERLAPPED* overlapped) {
    if (!Find(file))
        return ReadOnlyDevicesPlatform::ReadFileOverlapped(file, buffer, bytesToRead, overlapped);
    return Platform::ReadFileOverlapped(file, buffer, bytesToRead, overlapped);
}

BOOL ImageFilePlatform::WriteFileOverlapped(HANDLE file, LPCVOID buffer, DWORD bytesToWrite,
                                            OVERLAPPED* overlapped) {
    if (!Find(file))
        return ReadOnlyDevicesPlatform::WriteFileOverlapped(file, buffer, bytesToWrite, overlapped);
    return Platform::WriteFileOverlapped(file, buffer, bytesToWrite, overlapped);
}

BOOL ImageFilePlatform::GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred,
                                            BOOL wait) {
    if (!Find(file))
        return ReadOnlyDevicesPlatform::GetOverlappedResult(file, overlapped, transferred, wait);
    return Platform::GetOverlappedResult(file, overlapped, transferred, wait);
}

BOOL ImageFilePlatform::FlushFileBuffers(HANDLE file) {
    const std::shared_ptr<ImageHandle> image = Find(file);
    if (!image)
        return ReadOnlyDevicesPlatform::FlushFileBuffers(file);
    if (!image->writable)
        return TRUE;  // nothing was written through it
    if (const DWORD error = image->file.Flush())
        return Fail(error);
    return TRUE;
}

BOOL ImageFilePlatform::DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize,
                                        LPVOID out, DWORD outSize, DWORD* bytesReturned) {
    const std::shared_ptr<ImageHandle> image = Find(device);
    if (!image)
        return ReadOnlyDevicesPlatform::DeviceIoControl(device, code, in, inSize, out, outSize,
                                                        bytesReturned);
    DWORD returned = 0;
    const BOOL ok = Control(*image, code, in, inSize, out, outSize, &returned);
    if (bytesReturned)
        *bytesReturned = ok ? returned : 0;
    return ok;
}

BOOL ImageFilePlatform::Control(ImageHandle&, DWORD code, const void* in, DWORD inSize, void* out,
                                DWORD outSize, DWORD* returned) {
    switch (code) {
        case IOCTL_STORAGE_QUERY_PROPERTY: {
            if (!in || inSize < offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters))
                return Fail(ERROR_INVALID_PARAMETER);
            STORAGE_PROPERTY_QUERY query;
            std::memcpy(&query, in, offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters));
            if (query.QueryType != PropertyStandardQuery)
                return Fail(ERROR_INVALID_PARAMETER);
            if (!out || outSize < sizeof(STORAGE_DESCRIPTOR_HEADER))
                return Fail(ERROR_INSUFFICIENT_BUFFER);
            std::vector<std::uint8_t> bytes;
            if (query.PropertyId == StorageAdapterProperty) {
                STORAGE_ADAPTER_DESCRIPTOR a{};
                a.Version = sizeof a;
                a.Size = sizeof a;
                a.MaximumTransferLength = kMaximumTransfer;
                a.MaximumPhysicalPages = kMaximumTransfer / 4096;
                a.AlignmentMask = 0;
                a.BusType = BusTypeFileBackedVirtual;
                bytes.resize(sizeof a);
                std::memcpy(bytes.data(), &a, sizeof a);
            } else if (query.PropertyId == StorageDeviceProperty) {
                emulation::DeviceStrings strings;
                strings.vendor = kVendor;
                strings.product = kProduct;
                strings.revision = kRevision;
                emulation::DeviceTraits traits;
                traits.bus = BusTypeFileBackedVirtual;
                bytes = emulation::BuildDeviceDescriptor(strings, traits);
            } else {
                return Fail(ERROR_INVALID_FUNCTION);
            }
            // A short buffer (the 8-byte header, say) gets what fits.
            const auto n = std::min<DWORD>(outSize, static_cast<DWORD>(bytes.size()));
            std::memcpy(out, bytes.data(), n);
            *returned = n;
            return TRUE;
        }
        case IOCTL_DISK_GET_DRIVE_GEOMETRY: {
            // One sector per track and per cylinder: the geometry's capacity is the image's
            // exact size, not rounded down to whole cylinders.
            DISK_GEOMETRY g{};
            g.Cylinders.QuadPart = static_cast<LONGLONG>(m_sectors);
            g.MediaType = FixedMedia;
            g.TracksPerCylinder = 1;
            g.SectorsPerTrack = 1;
            g.BytesPerSector = m_sectorSize;
            return Deliver(g, out, outSize, returned);
        }
        case IOCTL_DISK_IS_WRITABLE:
            return TRUE;  // refused up front when the file cannot be opened for writing
        case IOCTL_STORAGE_GET_DEVICE_NUMBER: {
            const STORAGE_DEVICE_NUMBER n{FILE_DEVICE_DISK, kDeviceNumber, 0};
            return Deliver(n, out, outSize, returned);
        }
        case IOCTL_SCSI_PASS_THROUGH_DIRECT: {
            if (!in || !out || inSize < sizeof(SCSI_PASS_THROUGH_DIRECT) ||
                outSize < sizeof(SCSI_PASS_THROUGH_DIRECT))
                return Fail(ERROR_INVALID_PARAMETER);
            SCSI_PASS_THROUGH_DIRECT req;
            std::memcpy(&req, in, sizeof req);
            if (req.Length != sizeof req || req.CdbLength == 0 || req.CdbLength > sizeof req.Cdb ||
                (req.DataTransferLength && !req.DataBuffer))
                return Fail(ERROR_INVALID_PARAMETER);
            if (req.DataTransferLength && req.DataIn != SCSI_IOCTL_DATA_IN)
                return Fail(ERROR_INVALID_FUNCTION);  // the image takes no data-out commands
            emulation::EmulatedDisk disk;
            disk.vendor = kVendor;
            disk.product = kProduct;
            disk.revision = kRevision;
            disk.sectors = m_sectors;
            disk.logicalBlock = m_sectorSize;
            disk.physicalBlock = m_sectorSize;
            const emulation::ScsiReply reply = emulation::EmulateScsiCommand(
                disk, req.Cdb, req.CdbLength, static_cast<std::uint8_t*>(req.DataBuffer),
                req.DataTransferLength);
            req.ScsiStatus = reply.status;
            req.DataTransferLength = static_cast<DWORD>(reply.dataBytes);
            req.SenseInfoLength = 0;
            std::memcpy(out, &req, sizeof req);
            *returned = sizeof req;
            return TRUE;
        }
        default:
            // Not an ATA disk (SMART_GET_VERSION), no SCSI address, no controller number.
            return Fail(ERROR_INVALID_FUNCTION);
    }
}

}  // namespace sys
