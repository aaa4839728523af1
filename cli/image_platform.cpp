#include "cli/image_platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "scsi_emulation.h"
#include "storage_descriptors.h"
#include "sys/error.h"
#include "sys/ioctl.h"
#include "sys/utf.h"

namespace zelwipe {

namespace {

// Handle and set values of our own, far from the small numbers the host backend counts up
// from, so a handle is never mistaken for one of the host's.
constexpr std::uintptr_t kFirstHandle = 0x70000000u;
// The image's device instance; it has no parent, so it belongs to no adapter.
constexpr sys::DEVINST kImageDevInst = 0x7FFFFF01u;
constexpr char16_t kImageInstanceId[] = u"ZELWIPE\\IMAGE\\0";

// What the image says of itself: a plain name, not a real product.
constexpr char kVendor[] = "ZEL";
constexpr char kProduct[] = "Image file";
constexpr char kRevision[] = "1.0";

// The longest transfer the image takes in one request: what the front end allows and more.
constexpr sys::DWORD kMaximumTransfer = 128u << 20;

sys::BOOL Fail(sys::DWORD code) {
    sys::SetLastError(code);
    return sys::FALSE;
}

sys::HANDLE FailHandle(sys::DWORD code) {
    sys::SetLastError(code);
    return sys::INVALID_HANDLE_VALUE;
}

template <class T>
sys::BOOL Deliver(const T& record, void* out, sys::DWORD outSize, sys::DWORD* returned) {
    if (!out || outSize < sizeof record)
        return Fail(sys::ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(out, &record, sizeof record);
    if (returned)
        *returned = sizeof record;
    return sys::TRUE;
}

}  // namespace

struct ImageFilePlatform::ImageHandle {
    int fd = -1;
    bool writable = false;
    std::uint64_t position = 0;
    std::uint64_t size = 0;  // bytes; the file never grows past it
};

ImageFilePlatform::ImageFilePlatform(sys::Platform& host, std::u16string path,
                                     std::uint32_t sectorSize, std::uint64_t sectors)
    : ReadOnlyDevicesPlatform(host),
      m_path(std::move(path)),
      m_sectorSize(sectorSize),
      m_sectors(sectors),
      m_next(kFirstHandle) {}

ImageFilePlatform::~ImageFilePlatform() {
    for (auto& entry : m_handles)
        if (entry.second->fd >= 0)
            ::close(entry.second->fd);
}

sys::DWORD ImageFilePlatform::FlushError() const {
    std::lock_guard lock(m_mutex);
    return m_flushError;
}

std::shared_ptr<ImageFilePlatform::ImageHandle> ImageFilePlatform::Find(sys::HANDLE handle) {
    std::lock_guard lock(m_mutex);
    const auto it = m_handles.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == m_handles.end() ? nullptr : it->second;
}

bool ImageFilePlatform::IsOwnSet(sys::HDEVINFO set) {
    std::lock_guard lock(m_mutex);
    return m_sets.count(reinterpret_cast<std::uintptr_t>(set)) != 0;
}

// --- enumeration: the image is the machine's one disk ----------------------------------

sys::HDEVINFO ImageFilePlatform::GetClassDevs(const sys::GUID*, sys::DWORD) {
    std::lock_guard lock(m_mutex);
    const std::uintptr_t value = m_next++;
    m_sets[value] = true;
    return reinterpret_cast<sys::HDEVINFO>(value);
}

sys::BOOL ImageFilePlatform::DestroyDeviceInfoList(sys::HDEVINFO set) {
    {
        std::lock_guard lock(m_mutex);
        if (m_sets.erase(reinterpret_cast<std::uintptr_t>(set)))
            return sys::TRUE;
    }
    return ReadOnlyDevicesPlatform::DestroyDeviceInfoList(set);
}

sys::BOOL ImageFilePlatform::EnumDeviceInterfaces(sys::HDEVINFO set, const sys::GUID* classGuid,
                                                  sys::DWORD memberIndex,
                                                  sys::SP_DEVICE_INTERFACE_DATA* data) {
    if (!IsOwnSet(set))
        return ReadOnlyDevicesPlatform::EnumDeviceInterfaces(set, classGuid, memberIndex, data);
    if (!data || data->cbSize != sizeof(sys::SP_DEVICE_INTERFACE_DATA))
        return Fail(sys::ERROR_INVALID_USER_BUFFER);
    if (memberIndex != 0)
        return Fail(sys::ERROR_NO_MORE_ITEMS);
    data->InterfaceClassGuid = classGuid ? *classGuid : sys::GUID_DEVINTERFACE_DISK;
    data->Flags = sys::SPINT_ACTIVE;
    data->Reserved = 1;
    return sys::TRUE;
}

sys::BOOL ImageFilePlatform::GetDeviceInterfaceDetail(
    sys::HDEVINFO set, sys::SP_DEVICE_INTERFACE_DATA* data,
    sys::SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, sys::DWORD detailSize, sys::DWORD* requiredSize,
    sys::SP_DEVINFO_DATA* devInfo) {
    if (!IsOwnSet(set))
        return ReadOnlyDevicesPlatform::GetDeviceInterfaceDetail(set, data, detail, detailSize,
                                                                 requiredSize, devInfo);
    if (!data || data->cbSize != sizeof(sys::SP_DEVICE_INTERFACE_DATA) || data->Reserved != 1)
        return Fail(sys::ERROR_INVALID_PARAMETER);
    const auto needed =
        static_cast<sys::DWORD>(offsetof(sys::SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                (m_path.size() + 1) * sizeof(sys::WCHAR));
    if (requiredSize)
        *requiredSize = needed;
    if (detail && detail->cbSize != sys::SP_DEVICE_INTERFACE_DETAIL_DATA_W_CBSIZE)
        return Fail(sys::ERROR_INVALID_USER_BUFFER);
    if (devInfo && devInfo->cbSize != sizeof(sys::SP_DEVINFO_DATA))
        return Fail(sys::ERROR_INVALID_USER_BUFFER);
    if (!detail || detailSize < needed)
        return Fail(sys::ERROR_INSUFFICIENT_BUFFER);
    std::copy(m_path.begin(), m_path.end(), detail->DevicePath);
    detail->DevicePath[m_path.size()] = 0;
    if (devInfo) {
        devInfo->ClassGuid = sys::GUID{};
        devInfo->DevInst = kImageDevInst;
        devInfo->Reserved = 0;
    }
    return sys::TRUE;
}

sys::CONFIGRET ImageFilePlatform::GetParent(sys::DEVINST* parent, sys::DEVINST devInst) {
    if (devInst != kImageDevInst)
        return ReadOnlyDevicesPlatform::GetParent(parent, devInst);
    return sys::CR_NO_SUCH_DEVNODE;
}

sys::CONFIGRET ImageFilePlatform::GetDeviceIdSize(sys::ULONG* length, sys::DEVINST devInst) {
    if (devInst != kImageDevInst)
        return ReadOnlyDevicesPlatform::GetDeviceIdSize(length, devInst);
    if (!length)
        return sys::CR_INVALID_POINTER;
    *length = static_cast<sys::ULONG>(std::size(kImageInstanceId) - 1);
    return sys::CR_SUCCESS;
}

sys::CONFIGRET ImageFilePlatform::GetDeviceId(sys::DEVINST devInst, sys::WCHAR* buffer,
                                              sys::ULONG bufferLength) {
    if (devInst != kImageDevInst)
        return ReadOnlyDevicesPlatform::GetDeviceId(devInst, buffer, bufferLength);
    const auto length = static_cast<sys::ULONG>(std::size(kImageInstanceId) - 1);
    if (!buffer)
        return sys::CR_INVALID_POINTER;
    if (bufferLength < length)
        return sys::CR_BUFFER_SMALL;
    std::copy(kImageInstanceId, kImageInstanceId + length, buffer);
    if (bufferLength > length)
        buffer[length] = 0;
    return sys::CR_SUCCESS;
}

// --- the image's handles ------------------------------------------------------------------

sys::HANDLE ImageFilePlatform::CreateFile(sys::LPCWSTR path, sys::DWORD access,
                                          sys::DWORD shareMode, sys::DWORD disposition,
                                          sys::DWORD flagsAndAttributes) {
    if (!path || m_path != path)
        return ReadOnlyDevicesPlatform::CreateFile(path, access, shareMode, disposition,
                                                   flagsAndAttributes);
    if (disposition != sys::OPEN_EXISTING)
        return FailHandle(sys::ERROR_ACCESS_DENIED);  // the image is never created or truncated
    auto image = std::make_shared<ImageHandle>();
    image->writable = (access & sys::GENERIC_WRITE) != 0;
    const std::string name = sys::Utf8FromUtf16(m_path);
    image->fd = ::open(name.c_str(), (image->writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (image->fd < 0)
        return FailHandle(sys::ErrorFromErrno(errno));
    // Exclusive use, as a disk's share mode 0 asks for it: one such handle at a time, here or
    // in another zelwipe.
    if (shareMode == 0 && ::flock(image->fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(image->fd);
        return FailHandle(err == EWOULDBLOCK ? sys::ERROR_SHARING_VIOLATION
                                             : sys::ErrorFromErrno(err));
    }
    image->size = m_sectors * m_sectorSize;
    std::lock_guard lock(m_mutex);
    const std::uintptr_t value = m_next++;
    m_handles[value] = image;
    return reinterpret_cast<sys::HANDLE>(value);
}

sys::BOOL ImageFilePlatform::CloseHandle(sys::HANDLE handle) {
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
    sys::BOOL result = sys::TRUE;
    if (image->writable && ::fdatasync(image->fd) != 0) {
        const sys::DWORD error = sys::ErrorFromErrno(errno);
        {
            std::lock_guard lock(m_mutex);
            if (m_flushError == 0)
                m_flushError = error;
        }
        sys::SetLastError(error);
        result = sys::FALSE;
    }
    ::close(image->fd);
    image->fd = -1;
    return result;
}

sys::BOOL ImageFilePlatform::SetFilePointer(sys::HANDLE file, sys::LARGE_INTEGER distance,
                                            sys::LARGE_INTEGER* newPosition,
                                            sys::DWORD moveMethod) {
    const std::shared_ptr<ImageHandle> image = Find(file);
    if (!image)
        return ReadOnlyDevicesPlatform::SetFilePointer(file, distance, newPosition, moveMethod);
    std::int64_t base = 0;
    switch (moveMethod) {
        case sys::FILE_BEGIN:
            break;
        case sys::FILE_CURRENT:
            base = static_cast<std::int64_t>(image->position);
            break;
        case sys::FILE_END:
            base = static_cast<std::int64_t>(image->size);
            break;
        default:
            return Fail(sys::ERROR_INVALID_PARAMETER);
    }
    const std::int64_t target = base + distance.QuadPart;
    if (target < 0)
        return Fail(sys::ERROR_NEGATIVE_SEEK);
    image->position = static_cast<std::uint64_t>(target);
    if (newPosition)
        newPosition->QuadPart = target;
    return sys::TRUE;
}

sys::BOOL ImageFilePlatform::ReadFile(sys::HANDLE file, sys::LPVOID buffer, sys::DWORD bytesToRead,
                                      sys::DWORD* bytesRead) {
    const std::shared_ptr<ImageHandle> image = Find(file);
    if (!image)
        return ReadOnlyDevicesPlatform::ReadFile(file, buffer, bytesToRead, bytesRead);
    if (bytesRead)
        *bytesRead = 0;
    if (bytesToRead && !buffer)
        return Fail(sys::ERROR_INVALID_USER_BUFFER);
    // Like a disk: nothing past its end, so a transfer across the end comes back short.
    const std::uint64_t room = image->position < image->size ? image->size - image->position : 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(bytesToRead, room));
    std::size_t done = 0;
    while (done < wanted) {
        const ssize_t n = ::pread(image->fd, static_cast<char*>(buffer) + done, wanted - done,
                                  static_cast<off_t>(image->position + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail(sys::ErrorFromErrno(errno));
        }
        if (n == 0) {
            // The file shrank under us: what is missing reads as it would from a sparse end.
            std::memset(static_cast<char*>(buffer) + done, 0, wanted - done);
            done = wanted;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    image->position += done;
    if (bytesRead)
        *bytesRead = static_cast<sys::DWORD>(done);
    return sys::TRUE;
}

sys::BOOL ImageFilePlatform::WriteFile(sys::HANDLE file, sys::LPCVOID buffer,
                                       sys::DWORD bytesToWrite, sys::DWORD* bytesWritten) {
    const std::shared_ptr<ImageHandle> image = Find(file);
    if (!image)
        return ReadOnlyDevicesPlatform::WriteFile(file, buffer, bytesToWrite, bytesWritten);
    if (bytesWritten)
        *bytesWritten = 0;
    if (!image->writable)
        return Fail(sys::ERROR_ACCESS_DENIED);
    if (bytesToWrite && !buffer)
        return Fail(sys::ERROR_INVALID_USER_BUFFER);
    const std::uint64_t room = image->position < image->size ? image->size - image->position : 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(bytesToWrite, room));
    std::size_t done = 0;
    while (done < wanted) {
        const ssize_t n = ::pwrite(image->fd, static_cast<const char*>(buffer) + done,
                                   wanted - done, static_cast<off_t>(image->position + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail(sys::ErrorFromErrno(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    image->position += done;
    if (bytesWritten)
        *bytesWritten = static_cast<sys::DWORD>(done);
    return sys::TRUE;
}

sys::BOOL ImageFilePlatform::DeviceIoControl(sys::HANDLE device, sys::DWORD code, sys::LPVOID in,
                                             sys::DWORD inSize, sys::LPVOID out, sys::DWORD outSize,
                                             sys::DWORD* bytesReturned) {
    const std::shared_ptr<ImageHandle> image = Find(device);
    if (!image)
        return ReadOnlyDevicesPlatform::DeviceIoControl(device, code, in, inSize, out, outSize,
                                                        bytesReturned);
    sys::DWORD returned = 0;
    const sys::BOOL ok = Control(*image, code, in, inSize, out, outSize, &returned);
    if (bytesReturned)
        *bytesReturned = ok ? returned : 0;
    return ok;
}

sys::BOOL ImageFilePlatform::Control(ImageHandle&, sys::DWORD code, const void* in,
                                     sys::DWORD inSize, void* out, sys::DWORD outSize,
                                     sys::DWORD* returned) {
    switch (code) {
        case sys::IOCTL_STORAGE_QUERY_PROPERTY: {
            if (!in || inSize < offsetof(sys::STORAGE_PROPERTY_QUERY, AdditionalParameters))
                return Fail(sys::ERROR_INVALID_PARAMETER);
            sys::STORAGE_PROPERTY_QUERY query;
            std::memcpy(&query, in, offsetof(sys::STORAGE_PROPERTY_QUERY, AdditionalParameters));
            if (query.QueryType != sys::PropertyStandardQuery)
                return Fail(sys::ERROR_INVALID_PARAMETER);
            if (!out || outSize < sizeof(sys::STORAGE_DESCRIPTOR_HEADER))
                return Fail(sys::ERROR_INSUFFICIENT_BUFFER);
            std::vector<std::uint8_t> bytes;
            if (query.PropertyId == sys::StorageAdapterProperty) {
                sys::STORAGE_ADAPTER_DESCRIPTOR a{};
                a.Version = sizeof a;
                a.Size = sizeof a;
                a.MaximumTransferLength = kMaximumTransfer;
                a.MaximumPhysicalPages = kMaximumTransfer / 4096;
                a.AlignmentMask = 0;
                a.BusType = sys::BusTypeFileBackedVirtual;
                bytes.resize(sizeof a);
                std::memcpy(bytes.data(), &a, sizeof a);
            } else if (query.PropertyId == sys::StorageDeviceProperty) {
                sys::host::DeviceStrings strings;
                strings.vendor = kVendor;
                strings.product = kProduct;
                strings.revision = kRevision;
                sys::host::DeviceTraits traits;
                traits.bus = sys::BusTypeFileBackedVirtual;
                bytes = sys::host::BuildDeviceDescriptor(strings, traits);
            } else {
                return Fail(sys::ERROR_INVALID_FUNCTION);
            }
            // A short buffer (the 8-byte header, say) gets what fits.
            const auto n = std::min<sys::DWORD>(outSize, static_cast<sys::DWORD>(bytes.size()));
            std::memcpy(out, bytes.data(), n);
            *returned = n;
            return sys::TRUE;
        }
        case sys::IOCTL_DISK_GET_DRIVE_GEOMETRY: {
            // One sector per track and per cylinder: the geometry's capacity is the image's
            // exact size, not rounded down to whole cylinders.
            sys::DISK_GEOMETRY g{};
            g.Cylinders.QuadPart = static_cast<sys::LONGLONG>(m_sectors);
            g.MediaType = sys::FixedMedia;
            g.TracksPerCylinder = 1;
            g.SectorsPerTrack = 1;
            g.BytesPerSector = m_sectorSize;
            return Deliver(g, out, outSize, returned);
        }
        case sys::IOCTL_STORAGE_GET_DEVICE_NUMBER: {
            const sys::STORAGE_DEVICE_NUMBER n{sys::FILE_DEVICE_DISK, kDeviceNumber, 0};
            return Deliver(n, out, outSize, returned);
        }
        case sys::IOCTL_SCSI_PASS_THROUGH_DIRECT: {
            if (!in || !out || inSize < sizeof(sys::SCSI_PASS_THROUGH_DIRECT) ||
                outSize < sizeof(sys::SCSI_PASS_THROUGH_DIRECT))
                return Fail(sys::ERROR_INVALID_PARAMETER);
            sys::SCSI_PASS_THROUGH_DIRECT req;
            std::memcpy(&req, in, sizeof req);
            if (req.Length != sizeof req || req.CdbLength == 0 || req.CdbLength > sizeof req.Cdb ||
                (req.DataTransferLength && !req.DataBuffer))
                return Fail(sys::ERROR_INVALID_PARAMETER);
            if (req.DataTransferLength && req.DataIn != sys::SCSI_IOCTL_DATA_IN)
                return Fail(sys::ERROR_INVALID_FUNCTION);  // the image takes no data-out commands
            sys::host::EmulatedDisk disk;
            disk.vendor = kVendor;
            disk.product = kProduct;
            disk.revision = kRevision;
            disk.sectors = m_sectors;
            disk.logicalBlock = m_sectorSize;
            disk.physicalBlock = m_sectorSize;
            const sys::host::ScsiReply reply = sys::host::EmulateScsiCommand(
                disk, req.Cdb, req.CdbLength, static_cast<std::uint8_t*>(req.DataBuffer),
                req.DataTransferLength);
            req.ScsiStatus = reply.status;
            req.DataTransferLength = static_cast<sys::DWORD>(reply.dataBytes);
            req.SenseInfoLength = 0;
            std::memcpy(out, &req, sizeof req);
            *returned = sizeof req;
            return sys::TRUE;
        }
        default:
            // Not an ATA disk (SMART_GET_VERSION), no SCSI address, no controller number.
            return Fail(sys::ERROR_INVALID_FUNCTION);
    }
}

}  // namespace zelwipe
