// A handle on a block device (a whole disk or a partition): sector transfers on
// an O_DIRECT descriptor and the control requests of the disk library.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "handle_table.h"
#include "sys/ioctl.h"
#include "sysfs.h"

namespace sys::host {

class DiskHandle final : public HandleObject {
  public:
    /// Opens the block device at path. Write access opens it read-write; a share mode of 0
    /// asks for exclusive use (O_EXCL: fails while a partition is mounted or in use). No access
    /// at all gives a handle that only tells the device number (O_PATH: no read right needed).
    /// Null and *error set on failure.
    static std::shared_ptr<DiskHandle> Open(const std::string& path, DWORD desiredAccess,
                                            DWORD shareMode, DWORD flagsAndAttributes,
                                            DWORD* error);
    ~DiskHandle() override;

    BOOL SetPointer(LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD moveMethod);
    BOOL Read(void* buffer, DWORD bytes, DWORD* done);
    BOOL Write(const void* buffer, DWORD bytes, DWORD* done);
    /// Starts a transfer at the record's offset: queued to the kernel (io_uring) when it has a
    /// queue for us and the buffer suits direct I/O, then FALSE with ERROR_IO_PENDING; otherwise
    /// carried out at once. Several may be in flight; they may end in any order.
    BOOL StartTransfer(bool write, void* buffer, DWORD bytes, OVERLAPPED* overlapped);
    /// The end of a transfer started here: waited for when `wait`, else ERROR_IO_INCOMPLETE
    /// while it runs. A transfer the kernel moved only partly is finished synchronously.
    BOOL TransferResult(OVERLAPPED* overlapped, DWORD* done, bool wait);
    /// fdatasync on the descriptor: the kernel writes back what it still holds and has the
    /// device empty its volatile cache. FALSE with the mapped error when that fails.
    BOOL Flush();
    BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned);

    DiskHandle(const DiskHandle&) = delete;
    DiskHandle& operator=(const DiskHandle&) = delete;

  private:
    DiskHandle();

    BOOL Transfer(bool write, void* buffer, DWORD bytes, DWORD* done);
    // A transfer at `start`, the handle's position untouched; m_ioMutex held.
    BOOL TransferAt(bool write, void* buffer, DWORD bytes, std::uint64_t start, DWORD* done);
    // The errno of a failed write as the caller should see it.
    int WriteErrno(int err);
    struct Queue;
    struct Queued;
    Queue* TheQueue();  // m_queueMutex held; null when the kernel offers none
    // Takes one completion from the kernel and settles its record; the errno of the wait
    // (EAGAIN: none there without waiting). m_queueMutex held, the queue set up.
    int TakeCompletion(bool wait);
    void Complete(Queued request, int result, OVERLAPPED* overlapped);
    bool EnsureBounce(size_t bytes);
    std::uint64_t CurrentSize();
    bool ProbeAta();
    void ReadIdentityStrings();

    BOOL QueryProperty(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
    BOOL SmartVersion(void* out, DWORD outSize, DWORD* returned);
    BOOL SmartReceive(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
    BOOL ControllerNumber(void* out, DWORD outSize, DWORD* returned);
    BOOL PassThrough(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
    BOOL ScsiAddress(void* out, DWORD outSize, DWORD* returned);
    BOOL Geometry(void* out, DWORD outSize, DWORD* returned);
    BOOL DeviceNumber(void* out, DWORD outSize, DWORD* returned);
    BOOL AtaPassThrough(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
    BOOL ProtocolCommand(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
    BOOL IsWritable();
    BOOL CheckCapacityAnswer(const std::uint8_t* cdb, const void* data, std::size_t received);

    int m_fd = -1;
    bool m_writable = false;
    bool m_readable = false;    // false: a handle for the device number only
    std::string m_sysPath;      // the opened block device
    std::string m_diskSysPath;  // its whole disk (the same unless a partition was opened)
    DWORD m_partitionNumber = 0;
    std::vector<ChainNode> m_chain;
    STORAGE_BUS_TYPE m_bus = BusTypeUnknown;
    bool m_scsiDevice = false;  // behind a SCSI host: SG_IO reaches the device
    std::uint32_t m_logicalBlock = 512;
    std::uint32_t m_physicalBlock = 512;
    std::uint32_t m_memoryAlign = 512;  // buffer alignment O_DIRECT needs
    std::uint32_t m_offsetAlign = 512;  // offset and length alignment O_DIRECT needs

    std::mutex m_ioMutex;  // position, size and bounce buffer
    std::int64_t m_position = 0;
    std::uint64_t m_size = 0;
    std::uint8_t* m_bounce = nullptr;
    size_t m_bounceSize = 0;

    std::mutex m_queueMutex;  // the kernel queue and the transfers in it
    std::unique_ptr<Queue> m_queue;
    bool m_queueTried = false;

    std::mutex m_probeMutex;  // the ATA probe and the identity strings, each read once
    bool m_stringsRead = false;
    std::string m_vendor, m_product, m_revision, m_serial;
    bool m_ataProbed = false;
    bool m_ata = false;
    std::uint8_t m_identify[512] = {};
};

}  // namespace sys::host
