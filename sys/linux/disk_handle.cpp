#include "disk_handle.h"

#include <fcntl.h>
#include <liburing.h>
#include <linux/fs.h>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "ata_translation.h"
#include "bus_type.h"
#include "disk_list.h"
#include "nvme_translation.h"
#include "scsi_emulation.h"
#include "sgio.h"
#include "storage_descriptors.h"
#include "sys/error.h"
#include "text.h"

namespace sys::host {

namespace {

constexpr size_t kMaxBounce = 1u << 20;  // larger transfers go in chunks of this size
constexpr std::uint8_t kScsiTypeCdrom = 5;

BOOL FailErrno(int err) {
    return Fail(ErrorFromErrno(err));
}

// Copies a finished record into the caller's output buffer.
template <class T>
BOOL Deliver(const T& record, void* out, DWORD outSize, DWORD* returned) {
    if (!out || outSize < sizeof(T))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(out, &record, sizeof(T));
    *returned = sizeof(T);
    return TRUE;
}

std::uint32_t PowerOfTwoAtLeast(std::uint32_t value, std::uint32_t minimum) {
    std::uint32_t p = minimum;
    while (p < value && p < (1u << 30))
        p <<= 1;
    return p;
}

// Asks the SCSI layer to read the disk's capacity again (its "rescan" attribute).
void RequestRescan(const std::string& diskSysPath) {
    const int fd = ::open((diskSysPath + "/device/rescan").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::write(fd, "1", 1) < 0) {
        // Nothing more to do: the caller checks the size the system reports afterwards.
    }
    ::close(fd);
}

bool ParseScsiAddress(const std::string& name, unsigned (&hctl)[4]) {
    char tail = 0;
    return std::sscanf(name.c_str(), "%u:%u:%u:%u%c", &hctl[0], &hctl[1], &hctl[2], &hctl[3],
                       &tail) == 4;
}

}  // namespace

// What a queued transfer needs to be finished by hand when the kernel moved only part of it.
struct DiskHandle::Queued {
    bool write = false;
    std::uint8_t* buffer = nullptr;
    DWORD bytes = 0;
    std::uint64_t start = 0;
};

// The kernel's submission and completion rings for this handle, and the transfers in flight.
struct DiskHandle::Queue {
    io_uring ring{};
    bool ready = false;  // the rings were set up
    std::unordered_map<OVERLAPPED*, Queued> inFlight;
    ~Queue() {
        if (ready)
            io_uring_queue_exit(&ring);
    }
};

namespace {
// Far more entries than the erase worker keeps in flight; a full ring waits for a completion.
constexpr unsigned kQueueEntries = 64;
}  // namespace

DiskHandle::DiskHandle() : HandleObject(HandleKind::Disk) {}

DiskHandle::~DiskHandle() {
    {
        std::lock_guard lock(m_queueMutex);
        // The kernel may still use the callers' buffers: every transfer is waited for first.
        while (m_queue && !m_queue->inFlight.empty() && TakeCompletion(true) == 0) {
        }
        m_queue.reset();
    }
    if (m_fd >= 0)
        ::close(m_fd);
    std::free(m_bounce);
}

std::shared_ptr<DiskHandle> DiskHandle::Open(const std::string& path, DWORD access, DWORD shareMode,
                                             DWORD flags, DWORD* error) {
    std::shared_ptr<DiskHandle> h(new DiskHandle);
    h->m_writable = (access & GENERIC_WRITE) != 0;
    h->m_readable = (access & (GENERIC_READ | GENERIC_WRITE)) != 0;
    int fd = -1;
    if (!h->m_readable) {
        // No access asked for: a handle for questions about the device (its number), which
        // needs no right to read it and never claims it.
        fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    } else {
        int oflags = (h->m_writable ? O_RDWR : O_RDONLY) | O_CLOEXEC;
        if (shareMode == 0)
            oflags |= O_EXCL;  // exclusive use: refused while anything holds the disk
        if (flags & FILE_FLAG_WRITE_THROUGH)
            oflags |= O_DSYNC;
        fd = ::open(path.c_str(), oflags | O_DIRECT);
        if (fd < 0 && errno == EINVAL) {
            // A device without direct I/O: synchronous writes still reach it before they return.
            fd = ::open(path.c_str(), oflags | O_DSYNC);
        }
    }
    if (fd < 0) {
        *error = ErrorFromErrno(errno);
        return nullptr;
    }
    h->m_fd = fd;

    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) {
        *error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    h->m_sysPath = BlockSysPath(st.st_rdev);
    h->m_diskSysPath = WholeDiskSysPath(h->m_sysPath);
    if (h->m_sysPath != h->m_diskSysPath)
        h->m_partitionNumber =
            static_cast<DWORD>(ReadNumber(h->m_sysPath + "/partition").value_or(0));
    h->m_chain = ReadChain(h->m_diskSysPath);
    h->m_bus = BusTypeFromChain(h->m_chain);
    h->m_scsiDevice = ChainHasScsiDevice(h->m_chain);

    int logical = 0;
    unsigned physical = 0;
    if (::ioctl(fd, BLKSSZGET, &logical) == 0 && logical > 0)
        h->m_logicalBlock = static_cast<std::uint32_t>(logical);
    h->m_physicalBlock = h->m_logicalBlock;
    if (::ioctl(fd, BLKPBSZGET, &physical) == 0 && physical >= h->m_logicalBlock)
        h->m_physicalBlock = physical;
    h->m_memoryAlign = h->m_logicalBlock;
    h->m_offsetAlign = h->m_logicalBlock;
#ifdef STATX_DIOALIGN
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &sx) == 0 &&
        (sx.stx_mask & STATX_DIOALIGN) && sx.stx_dio_mem_align != 0) {
        h->m_memoryAlign = sx.stx_dio_mem_align;
        h->m_offsetAlign = std::max<std::uint32_t>(sx.stx_dio_offset_align, h->m_logicalBlock);
    }
#endif
    std::uint64_t size = 0;
    if (::ioctl(fd, BLKGETSIZE64, &size) == 0)
        h->m_size = size;
    return h;
}

// --- positioning and transfers ------------------------------------------------

std::uint64_t DiskHandle::CurrentSize() {
    std::uint64_t size = 0;
    if (::ioctl(m_fd, BLKGETSIZE64, &size) == 0)
        m_size = size;
    return m_size;
}

BOOL DiskHandle::SetPointer(LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method) {
    std::lock_guard lock(m_ioMutex);
    std::int64_t base = 0;
    switch (method) {
        case FILE_BEGIN:
            base = 0;
            break;
        case FILE_CURRENT:
            base = m_position;
            break;
        case FILE_END:
            base = static_cast<std::int64_t>(CurrentSize());
            break;
        default:
            return Fail(ERROR_INVALID_PARAMETER);
    }
    std::int64_t target;
    if (__builtin_add_overflow(base, distance.QuadPart, &target))
        return Fail(ERROR_INVALID_PARAMETER);
    if (target < 0)
        return Fail(ERROR_NEGATIVE_SEEK);
    m_position = target;
    if (newPosition)
        newPosition->QuadPart = target;
    return TRUE;
}

bool DiskHandle::EnsureBounce(size_t bytes) {
    if (m_bounceSize >= bytes)
        return true;
    const size_t align = std::max<size_t>(PowerOfTwoAtLeast(m_memoryAlign, 512), 4096);
    const size_t size = (bytes + align - 1) / align * align;
    void* p = nullptr;
    if (::posix_memalign(&p, align, size) != 0)
        return false;
    std::free(m_bounce);
    m_bounce = static_cast<std::uint8_t*>(p);
    m_bounceSize = size;
    return true;
}

BOOL DiskHandle::Read(void* buffer, DWORD bytes, DWORD* done) {
    if (!m_readable) {
        *done = 0;
        return Fail(ERROR_ACCESS_DENIED);
    }
    return Transfer(false, buffer, bytes, done);
}

BOOL DiskHandle::Write(const void* buffer, DWORD bytes, DWORD* done) {
    if (!m_writable) {
        *done = 0;
        return Fail(ERROR_ACCESS_DENIED);
    }
    return Transfer(true, const_cast<void*>(buffer), bytes, done);
}

BOOL DiskHandle::Transfer(bool write, void* buffer, DWORD bytes, DWORD* done) {
    *done = 0;
    if (bytes == 0)
        return TRUE;
    if (!buffer)
        return Fail(ERROR_INVALID_USER_BUFFER);
    std::lock_guard lock(m_ioMutex);
    const BOOL ok = TransferAt(write, buffer, bytes, static_cast<std::uint64_t>(m_position), done);
    m_position += *done;
    return ok;
}

int DiskHandle::WriteErrno(int err) {
    if (err == EPERM) {
        // A read-only device opens read-write but refuses the write itself.
        int readOnly = 0;
        if (::ioctl(m_fd, BLKROGET, &readOnly) == 0 && readOnly)
            return EROFS;
    }
    return err;
}

BOOL DiskHandle::TransferAt(bool write, void* buffer, DWORD bytes, std::uint64_t start,
                            DWORD* done) {
    *done = 0;
    // Raw disks move whole sectors only, at sector boundaries.
    if (start % m_offsetAlign != 0 || bytes % m_offsetAlign != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    // Nothing is moved when the transfer does not fit on the device: a write straddling the
    // end must not be half done.
    if (start + bytes > m_size && start + bytes > CurrentSize())
        return Fail(ERROR_SECTOR_NOT_FOUND);

    auto* user = static_cast<std::uint8_t*>(buffer);
    const bool direct = reinterpret_cast<std::uintptr_t>(user) % m_memoryAlign == 0;
    if (!direct && !EnsureBounce(std::min<size_t>(bytes, kMaxBounce)))
        return Fail(ERROR_NOT_ENOUGH_MEMORY);

    size_t moved = 0;
    int err = 0;
    while (moved < bytes && err == 0) {
        const size_t chunk = direct ? bytes - moved : std::min<size_t>(bytes - moved, m_bounceSize);
        std::uint8_t* io = direct ? user + moved : m_bounce;
        if (write && !direct)
            std::memcpy(io, user + moved, chunk);
        size_t k = 0;
        while (k < chunk) {
            const off_t at = static_cast<off_t>(start + moved + k);
            const ssize_t r = write ? ::pwrite(m_fd, io + k, chunk - k, at)
                                    : ::pread(m_fd, io + k, chunk - k, at);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                err = errno;
                break;
            }
            if (r == 0) {  // the device ended (it shrank while we were at it)
                err = ENOSPC;
                break;
            }
            k += static_cast<size_t>(r);
        }
        if (!write && !direct && k)
            std::memcpy(user + moved, io, k);
        moved += k;
    }
    *done = static_cast<DWORD>(moved);
    if (err == 0)
        return TRUE;
    return FailErrno(write ? WriteErrno(err) : err);
}

// --- transfers in flight --------------------------------------------------------

namespace {

// The record's outcome: the error (0: none) and the bytes moved.
BOOL Settle(OVERLAPPED* overlapped, BOOL ok, DWORD moved) {
    overlapped->Internal = ok ? ERROR_SUCCESS : GetLastError();
    overlapped->InternalHigh = moved;
    return ok;
}

}  // namespace

DiskHandle::Queue* DiskHandle::TheQueue() {
    if (!m_queueTried) {
        m_queueTried = true;
        auto queue = std::make_unique<Queue>();
        // A kernel without io_uring, or one that forbids it to this process, leaves every
        // transfer synchronous.
        queue->ready = io_uring_queue_init(kQueueEntries, &queue->ring, 0) == 0;
        if (queue->ready)
            m_queue = std::move(queue);
    }
    return m_queue.get();
}

int DiskHandle::TakeCompletion(bool wait) {
    io_uring_cqe* cqe = nullptr;
    if (wait)
        io_uring_submit(&m_queue->ring);  // anything a refused submission left behind
    const int got =
        wait ? io_uring_wait_cqe(&m_queue->ring, &cqe) : io_uring_peek_cqe(&m_queue->ring, &cqe);
    if (got < 0)
        return -got;
    // Completions come in any order; each settles its own record.
    auto* finished = reinterpret_cast<OVERLAPPED*>(io_uring_cqe_get_data(cqe));
    const int result = cqe->res;
    io_uring_cqe_seen(&m_queue->ring, cqe);
    auto request = m_queue->inFlight.find(finished);
    if (request != m_queue->inFlight.end()) {
        const Queued q = request->second;
        m_queue->inFlight.erase(request);
        Complete(q, result, finished);
    }
    return 0;
}

BOOL DiskHandle::StartTransfer(bool write, void* buffer, DWORD bytes, OVERLAPPED* overlapped) {
    if (write && !m_writable)
        return Settle(overlapped, Fail(ERROR_ACCESS_DENIED), 0);
    const std::uint64_t start =
        (static_cast<std::uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset;
    if (bytes == 0)
        return Settle(overlapped, TRUE, 0);
    if (!buffer)
        return Settle(overlapped, Fail(ERROR_INVALID_USER_BUFFER), 0);
    auto* bytesAt = static_cast<std::uint8_t*>(buffer);
    {
        std::lock_guard lock(m_ioMutex);
        // What the synchronous path refuses at once is refused here at once too.
        if (start % m_offsetAlign != 0 || bytes % m_offsetAlign != 0)
            return Settle(overlapped, Fail(ERROR_INVALID_PARAMETER), 0);
        if (start + bytes > m_size && start + bytes > CurrentSize())
            return Settle(overlapped, Fail(ERROR_SECTOR_NOT_FOUND), 0);
        const bool direct = reinterpret_cast<std::uintptr_t>(bytesAt) % m_memoryAlign == 0;
        if (!direct) {
            // A buffer the device cannot take directly goes through the bounce buffer, at once.
            DWORD moved = 0;
            const BOOL ok = TransferAt(write, bytesAt, bytes, start, &moved);
            return Settle(overlapped, ok, moved);
        }
    }
    std::unique_lock queueLock(m_queueMutex);
    Queue* queue = TheQueue();
    if (!queue) {
        queueLock.unlock();
        std::lock_guard lock(m_ioMutex);
        DWORD moved = 0;
        const BOOL ok = TransferAt(write, bytesAt, bytes, start, &moved);
        return Settle(overlapped, ok, moved);
    }
    io_uring_sqe* sqe = io_uring_get_sqe(&queue->ring);
    while (!sqe) {
        // The ring is full: make room by taking one completion.
        io_uring_submit(&queue->ring);
        const int err = TakeCompletion(true);
        if (err != 0 && err != EINTR)
            return Settle(overlapped, FailErrno(err), 0);
        sqe = io_uring_get_sqe(&queue->ring);
    }
    if (write)
        io_uring_prep_write(sqe, m_fd, bytesAt, bytes, start);
    else
        io_uring_prep_read(sqe, m_fd, bytesAt, bytes, start);
    io_uring_sqe_set_data(sqe, overlapped);
    overlapped->Internal = ERROR_IO_PENDING;
    overlapped->InternalHigh = 0;
    queue->inFlight[overlapped] = Queued{write, bytesAt, bytes, start};
    // Should the kernel refuse the submission now (its completion ring full), the entry stays
    // queued and goes with the next submission or wait.
    io_uring_submit(&queue->ring);
    return Fail(ERROR_IO_PENDING);
}

// Settles a queued transfer from the kernel's result (bytes moved, or a negative errno). A
// partial transfer is taken on synchronously, so that its end is reported as the synchronous
// path reports it (a device that ended inside it, a failing sector).
void DiskHandle::Complete(Queued q, int result, OVERLAPPED* overlapped) {
    if (result == -EINTR || result == -EAGAIN)
        result = 0;  // nothing moved: all of it again, below
    if (result < 0) {
        SetLastError(ErrorFromErrno(q.write ? WriteErrno(-result) : -result));
        Settle(overlapped, FALSE, 0);
        return;
    }
    const auto moved = static_cast<DWORD>(result);
    if (moved >= q.bytes) {
        Settle(overlapped, TRUE, q.bytes);
        return;
    }
    std::lock_guard lock(m_ioMutex);
    DWORD rest = 0;
    const BOOL ok = TransferAt(q.write, q.buffer + moved, q.bytes - moved, q.start + moved, &rest);
    Settle(overlapped, ok, moved + rest);
}

BOOL DiskHandle::TransferResult(OVERLAPPED* overlapped, DWORD* done, bool wait) {
    std::lock_guard lock(m_queueMutex);
    while (overlapped->Internal == ERROR_IO_PENDING) {
        if (!m_queue || !m_queue->inFlight.count(overlapped))
            return Fail(ERROR_INVALID_PARAMETER);  // not a transfer of this handle
        const int err = TakeCompletion(wait);
        if (err == EAGAIN && !wait)
            return Fail(ERROR_IO_INCOMPLETE);
        if (err != 0 && err != EINTR)
            return FailErrno(err);
    }
    *done = static_cast<DWORD>(overlapped->InternalHigh);
    if (overlapped->Internal == ERROR_SUCCESS)
        return TRUE;
    return Fail(static_cast<DWORD>(overlapped->Internal));
}

BOOL DiskHandle::Flush() {
    if (!m_readable)
        return Fail(ERROR_ACCESS_DENIED);
    // Also after O_DIRECT writes: they may sit in the device's volatile cache, and a device
    // stacked on a file (a loop device) holds them in that file's page cache until now.
    int rc;
    do {
        rc = ::fdatasync(m_fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return FailErrno(errno);
    return TRUE;
}

// --- control requests -----------------------------------------------------------

BOOL DiskHandle::Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                         DWORD* returned) {
    *returned = 0;
    if (outSize && !out)
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (inSize && !in)
        return Fail(ERROR_INVALID_USER_BUFFER);
    // A handle opened for no access answers from sysfs only.
    if (!m_readable && code != IOCTL_STORAGE_GET_DEVICE_NUMBER)
        return Fail(ERROR_ACCESS_DENIED);
    switch (code) {
        case IOCTL_STORAGE_QUERY_PROPERTY:
            return QueryProperty(in, inSize, out, outSize, returned);
        case SMART_GET_VERSION:
            return SmartVersion(out, outSize, returned);
        case SMART_RCV_DRIVE_DATA:
            return SmartReceive(in, inSize, out, outSize, returned);
        case IOCTL_DISK_CONTROLLER_NUMBER:
            return ControllerNumber(out, outSize, returned);
        case IOCTL_SCSI_PASS_THROUGH_DIRECT:
            return PassThrough(in, inSize, out, outSize, returned);
        case IOCTL_SCSI_GET_ADDRESS:
            return ScsiAddress(out, outSize, returned);
        case IOCTL_DISK_GET_DRIVE_GEOMETRY:
            return Geometry(out, outSize, returned);
        case IOCTL_STORAGE_GET_DEVICE_NUMBER:
            return DeviceNumber(out, outSize, returned);
        case IOCTL_ATA_PASS_THROUGH_DIRECT:
            return AtaPassThrough(in, inSize, out, outSize, returned);
        case IOCTL_STORAGE_PROTOCOL_COMMAND:
            return ProtocolCommand(in, inSize, out, outSize, returned);
        case IOCTL_DISK_IS_WRITABLE:
            return IsWritable();
        default:
            return Fail(ERROR_INVALID_FUNCTION);
    }
}

BOOL DiskHandle::QueryProperty(const void* in, DWORD inSize, void* out, DWORD outSize,
                               DWORD* returned) {
    if (!in || inSize < offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters))
        return Fail(ERROR_INVALID_PARAMETER);
    STORAGE_PROPERTY_QUERY query;
    std::memcpy(&query, in, offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters));
    if (query.PropertyId != StorageDeviceProperty && query.PropertyId != StorageAdapterProperty)
        return Fail(ERROR_INVALID_FUNCTION);
    if (query.QueryType == PropertyExistsQuery)
        return TRUE;
    if (query.QueryType != PropertyStandardQuery)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!out || outSize < sizeof(STORAGE_DESCRIPTOR_HEADER))
        return Fail(ERROR_INSUFFICIENT_BUFFER);

    const bool queueing =
        ReadNumber(m_diskSysPath + "/device/queue_depth").value_or(1) > 1 || m_bus == BusTypeNvme;
    std::vector<std::uint8_t> bytes;
    if (query.PropertyId == StorageAdapterProperty) {
        const STORAGE_ADAPTER_DESCRIPTOR a =
            BuildAdapterDescriptor(m_diskSysPath, m_bus, queueing, m_memoryAlign);
        bytes.resize(sizeof a);
        std::memcpy(bytes.data(), &a, sizeof a);
    } else {
        DeviceStrings strings = ReadDeviceStrings(m_diskSysPath, m_bus);
        if ((m_bus == BusTypeSata || m_bus == BusTypeAta) && ProbeAta()) {
            // libata's own strings are the INQUIRY translation, cut to 16 characters.
            DeviceStrings ata = StringsFromIdentify(m_identify);
            ata.vendor.reset();
            strings = ata;
        }
        DeviceTraits traits;
        traits.deviceType = static_cast<std::uint8_t>(
            ReadNumber(m_diskSysPath + "/device/type").value_or(0) & 0x1F);
        traits.removable = ReadNumber(m_diskSysPath + "/removable").value_or(0) == 1;
        traits.commandQueueing = queueing;
        traits.bus = m_bus;
        bytes = emulation::BuildDeviceDescriptor(strings, traits);
    }
    // Like the platform: a short buffer (the 8-byte header, say) gets what fits.
    const DWORD n = std::min<DWORD>(outSize, static_cast<DWORD>(bytes.size()));
    std::memcpy(out, bytes.data(), n);
    *returned = n;
    return TRUE;
}

void DiskHandle::ReadIdentityStrings() {
    std::lock_guard lock(m_probeMutex);
    if (m_stringsRead)
        return;
    m_stringsRead = true;
    const DeviceStrings strings = ReadDeviceStrings(m_diskSysPath, m_bus);
    m_vendor = strings.vendor.value_or("");
    m_product = strings.product.value_or("");
    m_revision = strings.revision.value_or("");
    m_serial = strings.serial.value_or("");
}

bool DiskHandle::ProbeAta() {
    std::lock_guard lock(m_probeMutex);
    if (m_ataProbed)
        return m_ata;
    m_ataProbed = true;
    // Only what libata (or a SAT layer) presents as vendor "ATA" is asked for IDENTIFY.
    if (!m_scsiDevice || ReadAttribute(m_diskSysPath + "/device/vendor").value_or("") != "ATA")
        return m_ata = false;
    const bool optical = ReadNumber(m_diskSysPath + "/device/type").value_or(0) == kScsiTypeCdrom;
    m_ata = AtaIdentify(m_fd, !optical, m_identify);
    return m_ata;
}

BOOL DiskHandle::SmartVersion(void* out, DWORD outSize, DWORD* returned) {
    if (!out || outSize < sizeof(GETVERSIONINPARAMS))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    if (!ProbeAta())
        return Fail(ERROR_INVALID_FUNCTION);
    GETVERSIONINPARAMS v;
    std::memset(&v, 0, sizeof v);
    v.bVersion = 1;
    v.bRevision = 1;
    v.bIDEDeviceMap = 0x01;         // one device, the one of this handle
    v.fCapabilities = 0x01 | 0x04;  // IDENTIFY and SMART commands
    return Deliver(v, out, outSize, returned);
}

BOOL DiskHandle::SmartReceive(const void* in, DWORD inSize, void* out, DWORD outSize,
                              DWORD* returned) {
    if (!in || inSize < offsetof(SENDCMDINPARAMS, bBuffer))
        return Fail(ERROR_INVALID_PARAMETER);
    SENDCMDINPARAMS params;
    std::memcpy(&params, in, offsetof(SENDCMDINPARAMS, bBuffer));
    if (params.irDriveRegs.bCommandReg != ID_CMD)
        return Fail(ERROR_NOT_SUPPORTED);
    if (!out || outSize < IDENTIFY_RECORD_SIZE)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    if (!ProbeAta())
        return Fail(ERROR_INVALID_FUNCTION);
    auto* record = static_cast<std::uint8_t*>(out);
    std::memset(record, 0, IDENTIFY_RECORD_SIZE);
    const DWORD size = IDENTIFY_BUFFER_SIZE;
    std::memcpy(record + offsetof(SENDCMDOUTPARAMS, cBufferSize), &size, sizeof size);
    std::memcpy(record + offsetof(SENDCMDOUTPARAMS, bBuffer), m_identify, sizeof m_identify);
    *returned = IDENTIFY_RECORD_SIZE;
    return TRUE;
}

BOOL DiskHandle::ControllerNumber(void* out, DWORD outSize, DWORD* returned) {
    if (!out || outSize < sizeof(DISK_CONTROLLER_NUMBER))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    if (!ProbeAta())
        return Fail(ERROR_INVALID_FUNCTION);
    unsigned hctl[4];
    if (!ParseScsiAddress(LinkName(m_diskSysPath + "/device"), hctl))
        return Fail(ERROR_INVALID_FUNCTION);
    // libata gives every port a SCSI host of its own: host = controller, target = disk.
    DISK_CONTROLLER_NUMBER n{hctl[0], hctl[2]};
    return Deliver(n, out, outSize, returned);
}

BOOL DiskHandle::ScsiAddress(void* out, DWORD outSize, DWORD* returned) {
    if (!out || outSize < sizeof(SCSI_ADDRESS))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    unsigned hctl[4];
    if (!m_scsiDevice || !ParseScsiAddress(LinkName(m_diskSysPath + "/device"), hctl))
        return Fail(ERROR_INVALID_FUNCTION);
    SCSI_ADDRESS a;
    a.Length = sizeof a;
    a.PortNumber = static_cast<UCHAR>(hctl[0]);
    a.PathId = static_cast<UCHAR>(hctl[1]);
    a.TargetId = static_cast<UCHAR>(hctl[2]);
    a.Lun = static_cast<UCHAR>(hctl[3]);
    return Deliver(a, out, outSize, returned);
}

BOOL DiskHandle::Geometry(void* out, DWORD outSize, DWORD* returned) {
    if (!out || outSize < sizeof(DISK_GEOMETRY))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::uint64_t bytes = 0;
    int sectorSize = 0;
    if (::ioctl(m_fd, BLKGETSIZE64, &bytes) != 0)
        return FailErrno(errno);
    if (::ioctl(m_fd, BLKSSZGET, &sectorSize) != 0 || sectorSize <= 0)
        return FailErrno(errno);
    // The classic translation that every partitioning tool assumes for large disks.
    constexpr std::uint64_t kTracks = 255, kSectorsPerTrack = 63;
    DISK_GEOMETRY g;
    std::memset(&g, 0, sizeof g);
    g.Cylinders.QuadPart = static_cast<LONGLONG>(bytes / static_cast<std::uint64_t>(sectorSize) /
                                                 (kTracks * kSectorsPerTrack));
    g.MediaType =
        ReadNumber(m_diskSysPath + "/removable").value_or(0) == 1 ? RemovableMedia : FixedMedia;
    g.TracksPerCylinder = kTracks;
    g.SectorsPerTrack = kSectorsPerTrack;
    g.BytesPerSector = static_cast<DWORD>(sectorSize);
    return Deliver(g, out, outSize, returned);
}

BOOL DiskHandle::DeviceNumber(void* out, DWORD outSize, DWORD* returned) {
    if (!out || outSize < sizeof(STORAGE_DEVICE_NUMBER))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    // The whole disk's own number, not a position in a list: it stays while the disk does.
    const auto devno = BlockDevNo(m_diskSysPath);
    if (!devno)
        return Fail(ERROR_INVALID_FUNCTION);
    STORAGE_DEVICE_NUMBER n{FILE_DEVICE_DISK, DiskNumberFromDevNo(*devno), m_partitionNumber};
    return Deliver(n, out, outSize, returned);
}

BOOL DiskHandle::IsWritable() {
    int readOnly = 0;
    if (::ioctl(m_fd, BLKROGET, &readOnly) != 0)
        return FailErrno(errno);
    return readOnly ? Fail(ERROR_WRITE_PROTECT) : TRUE;
}

// READ CAPACITY answers are what the whole erasure is sized by. One that the kernel's own
// size of the device contradicts (a bridge answering garbage, a disk that changed its
// capacity since the kernel asked) is not passed on: the request fails with
// ERROR_INVALID_DATA, so nothing is erased by a count the system does not share.
BOOL DiskHandle::CheckCapacityAnswer(const std::uint8_t* cdb, const void* data,
                                     std::size_t received) {
    std::uint64_t bytes = 0;
    int blockSize = 0;
    if (::ioctl(m_fd, BLKGETSIZE64, &bytes) != 0 || ::ioctl(m_fd, BLKSSZGET, &blockSize) != 0 ||
        blockSize <= 0)
        return TRUE;  // nothing to compare with
    if (!CapacityAnswerAgrees(cdb, static_cast<const std::uint8_t*>(data), received, bytes,
                              static_cast<std::uint32_t>(blockSize)))
        return Fail(ERROR_INVALID_DATA);
    return TRUE;
}

BOOL DiskHandle::PassThrough(const void* in, DWORD inSize, void* out, DWORD outSize,
                             DWORD* returned) {
    if (!in || !out || inSize < sizeof(SCSI_PASS_THROUGH_DIRECT) ||
        outSize < sizeof(SCSI_PASS_THROUGH_DIRECT))
        return Fail(ERROR_INVALID_PARAMETER);
    SCSI_PASS_THROUGH_DIRECT req;
    std::memcpy(&req, in, sizeof req);
    if (req.Length != sizeof req || req.CdbLength == 0 || req.CdbLength > sizeof req.Cdb ||
        req.DataIn > SCSI_IOCTL_DATA_UNSPECIFIED || (req.DataTransferLength && !req.DataBuffer))
        return Fail(ERROR_INVALID_PARAMETER);
    // Sense data goes into the caller's record, at an offset it chose.
    const std::uint64_t senseEnd = std::uint64_t{req.SenseInfoOffset} + req.SenseInfoLength;
    if (req.SenseInfoLength &&
        (req.SenseInfoOffset < sizeof req || senseEnd > std::min(inSize, outSize)))
        return Fail(ERROR_INVALID_PARAMETER);
    std::uint8_t* sense =
        req.SenseInfoLength ? static_cast<std::uint8_t*>(out) + req.SenseInfoOffset : nullptr;

    if (m_scsiDevice) {
        const SgDirection dir = req.DataTransferLength == 0         ? SgDirection::None
                                : req.DataIn == SCSI_IOCTL_DATA_IN  ? SgDirection::FromDevice
                                : req.DataIn == SCSI_IOCTL_DATA_OUT ? SgDirection::ToDevice
                                                                    : SgDirection::FromDevice;
        const unsigned timeoutMs = PassThroughTimeoutMs(req.TimeOutValue);
        const SgResult r = SgIo(m_fd, req.Cdb, req.CdbLength, dir, req.DataBuffer,
                                req.DataTransferLength, timeoutMs, sense, req.SenseInfoLength);
        if (r.error == 0) {
            constexpr std::uint16_t kHostTimeOut = 0x03, kDriverTimeOut = 0x06;
            if (r.hostStatus == kHostTimeOut || (r.driverStatus & 0x0F) == kDriverTimeOut)
                return Fail(ERROR_SEM_TIMEOUT);
            if (r.hostStatus != 0)
                return Fail(ERROR_IO_DEVICE);
            if (r.status == emulation::kScsiGood && dir == SgDirection::FromDevice &&
                !CheckCapacityAnswer(req.Cdb, req.DataBuffer, r.transferred))
                return FALSE;
            req.ScsiStatus = r.status;
            req.DataTransferLength = static_cast<DWORD>(r.transferred);
            req.SenseInfoLength = static_cast<UCHAR>(r.senseBytes);
            std::memcpy(out, &req, sizeof req);
            *returned = sizeof req;
            return TRUE;
        }
        if (!SgIoUnsupported(r.error))
            return FailErrno(r.error);
        // Otherwise answer from what the kernel knows, as for the devices below.
    }

    emulation::EmulatedDisk disk;
    ReadIdentityStrings();  // once: READ CAPACITY comes with every progress report
    disk.vendor = m_vendor;
    disk.product = m_product;
    disk.revision = m_revision;
    disk.serial = m_serial;
    {
        std::lock_guard lock(m_ioMutex);
        disk.sectors = CurrentSize() / m_logicalBlock;
    }
    disk.logicalBlock = m_logicalBlock;
    disk.physicalBlock = m_physicalBlock;
    disk.removable = ReadNumber(m_diskSysPath + "/removable").value_or(0) == 1;
    // The kernel's own view of the medium: a device it marks non-rotational is solid state;
    // "rotational" is its default and says nothing, so no rotation rate is made up for it.
    if (ReadNumber(m_diskSysPath + "/queue/rotational") == 0)
        disk.rotationRate = 1;
    if (const auto discard = ReadNumber(m_diskSysPath + "/queue/discard_max_bytes"))
        disk.unmap = *discard > 0;
    const bool dataIn = req.DataIn == SCSI_IOCTL_DATA_IN;
    const emulation::ScsiReply reply = emulation::EmulateScsiCommand(
        disk, req.Cdb, req.CdbLength, dataIn ? static_cast<std::uint8_t*>(req.DataBuffer) : nullptr,
        dataIn ? req.DataTransferLength : 0);
    req.ScsiStatus = reply.status;
    req.DataTransferLength = static_cast<DWORD>(reply.dataBytes);
    if (sense && reply.status == emulation::kScsiCheckCondition) {
        const size_t n = std::min<size_t>(req.SenseInfoLength, sizeof reply.sense);
        std::memcpy(sense, reply.sense, n);
        req.SenseInfoLength = static_cast<UCHAR>(n);
    } else {
        req.SenseInfoLength = 0;
    }
    std::memcpy(out, &req, sizeof req);
    *returned = sizeof req;
    return TRUE;
}

}  // namespace sys::host

namespace sys::host {

BOOL DiskHandle::AtaPassThrough(const void* in, DWORD inSize, void* out, DWORD outSize,
                                DWORD* returned) {
    if (!in || !out || inSize < sizeof(ATA_PASS_THROUGH_DIRECT) ||
        outSize < sizeof(ATA_PASS_THROUGH_DIRECT))
        return Fail(ERROR_INVALID_PARAMETER);
    ATA_PASS_THROUGH_DIRECT req;
    std::memcpy(&req, in, sizeof req);
    const bool dataIn = req.AtaFlags & ATA_FLAGS_DATA_IN;
    const bool dataOut = req.AtaFlags & ATA_FLAGS_DATA_OUT;
    if (req.Length != sizeof req || (req.DataTransferLength && !req.DataBuffer) ||
        ((dataIn || dataOut) && req.DataTransferLength == 0))
        return Fail(ERROR_INVALID_PARAMETER);
    // Only a disk that libata or a SAT bridge presents as ATA takes ATA commands.
    if (!ProbeAta())
        return Fail(ERROR_INVALID_FUNCTION);
    std::uint8_t cdb[16];
    if (!BuildAtaPassThrough16(req, cdb))
        return Fail(ERROR_INVALID_PARAMETER);
    const std::uint8_t command = req.CurrentTaskFile[ATA_TASKFILE_COMMAND];
    const bool setMax = command == 0x37 || command == 0xF9 ||
                        (command == 0x78 && req.CurrentTaskFile[ATA_TASKFILE_FEATURES] == 0x01);

    std::uint8_t sense[64] = {};
    const SgDirection dir = dataIn    ? SgDirection::FromDevice
                            : dataOut ? SgDirection::ToDevice
                                      : SgDirection::None;
    // A security erase runs to its end inside the command: its timeout may be hours.
    // Never below what the kernel gives its own commands (see PassThroughTimeoutMs).
    const unsigned timeoutMs =
        req.TimeOutValue ? std::max(std::min<unsigned>(req.TimeOutValue, 48 * 3600) * 1000,
                                    kMinimumCommandTimeoutMs)
                         : 60000;
    const SgResult r = SgIo(m_fd, cdb, sizeof cdb, dir, req.DataBuffer, req.DataTransferLength,
                            timeoutMs, sense, sizeof sense);
    if (r.error)
        return SgIoUnsupported(r.error) ? Fail(ERROR_INVALID_FUNCTION) : FailErrno(r.error);
    constexpr std::uint16_t kHostTimeOut = 0x03, kDriverTimeOut = 0x06;
    if (r.hostStatus == kHostTimeOut || (r.driverStatus & 0x0F) == kDriverTimeOut)
        return Fail(ERROR_SEM_TIMEOUT);
    if (r.hostStatus != 0)
        return Fail(ERROR_IO_DEVICE);

    const bool extended = req.AtaFlags & ATA_FLAGS_48BIT_COMMAND;
    if (r.status == 0) {
        // A data command without CK_COND that went well: its registers are not returned.
        req.CurrentTaskFile[ATA_TASKFILE_FEATURES] = 0;
        req.CurrentTaskFile[ATA_TASKFILE_COMMAND] = ATA_STATUS_DRDY | 0x10;  // DRDY, DSC
    } else {
        switch (ReadAtaReturn(sense, r.senseBytes, extended, req.PreviousTaskFile,
                              req.CurrentTaskFile)) {
            case AtaReturn::Registers:
                break;
            case AtaReturn::Incomplete:
                return Fail(ERROR_NOT_SUPPORTED);  // the answer's high-order bytes are lost
            case AtaReturn::NoRegisters: {
                const std::uint8_t key =
                    r.senseBytes >= 3
                        ? ((sense[0] & 0x7F) >= 0x72 ? sense[1] & 0x0F : sense[2] & 0x0F)
                        : 0;
                // ILLEGAL REQUEST: the translation layer does not take the command block.
                return Fail(key == 0x05 ? ERROR_INVALID_FUNCTION : ERROR_IO_DEVICE);
            }
        }
    }
    const bool ok = !(req.CurrentTaskFile[ATA_TASKFILE_COMMAND] & (ATA_STATUS_ERR | ATA_STATUS_DF));
    if (dataIn)
        req.DataTransferLength = static_cast<DWORD>(r.transferred);
    // A new max address only counts once the kernel sees it: ask it to read the capacity again.
    if (ok && setMax) {
        RequestRescan(m_diskSysPath);
        std::lock_guard lock(m_ioMutex);
        CurrentSize();
    }
    std::memcpy(out, &req, sizeof req);
    *returned = sizeof req;
    return TRUE;
}

BOOL DiskHandle::ProtocolCommand(const void* in, DWORD inSize, void* out, DWORD outSize,
                                 DWORD* returned) {
    if (m_bus != BusTypeNvme)
        return Fail(ERROR_INVALID_FUNCTION);
    if (!in || !out)
        return Fail(ERROR_INVALID_PARAMETER);
    const int own = ::ioctl(m_fd, NVME_IOCTL_ID);
    NvmeAdmin admin;
    if (DWORD e = TranslateNvmeRequest(static_cast<const BYTE*>(in), inSize, outSize,
                                       own > 0 ? static_cast<std::uint32_t>(own) : 0, &admin))
        return Fail(e);
    auto* buffer = static_cast<BYTE*>(out);
    if (out != in)
        std::memmove(buffer, in, std::min(inSize, outSize));

    struct nvme_admin_cmd cmd;
    std::memset(&cmd, 0, sizeof cmd);
    cmd.opcode = admin.opcode;
    cmd.nsid = admin.nsid;
    cmd.cdw10 = admin.cdw[0];
    cmd.cdw11 = admin.cdw[1];
    cmd.cdw12 = admin.cdw[2];
    cmd.cdw13 = admin.cdw[3];
    cmd.cdw14 = admin.cdw[4];
    cmd.cdw15 = admin.cdw[5];
    cmd.addr = admin.dataLength ? reinterpret_cast<std::uintptr_t>(buffer + admin.dataOffset) : 0;
    cmd.data_len = admin.dataLength;
    cmd.timeout_ms = admin.timeoutMs;
    int rc;
    do {
        rc = ::ioctl(m_fd, NVME_IOCTL_ADMIN_CMD, &cmd);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return FailErrno(errno);

    STORAGE_PROTOCOL_COMMAND header;
    std::memcpy(&header, buffer, STORAGE_PROTOCOL_COMMAND_HEADER_SIZE);
    // A positive answer is the completion's status field: the command reached the controller,
    // which refused it.
    header.ReturnStatus = rc == 0 ? STORAGE_PROTOCOL_STATUS_SUCCESS : STORAGE_PROTOCOL_STATUS_ERROR;
    header.ErrorCode = static_cast<DWORD>(rc) & 0x7FF;
    header.FixedProtocolReturnData = cmd.result;
    if (rc != 0)
        header.DataFromDeviceTransferLength = 0;
    std::memcpy(buffer, &header, STORAGE_PROTOCOL_COMMAND_HEADER_SIZE);
    *returned = outSize;
    return TRUE;
}

}  // namespace sys::host
