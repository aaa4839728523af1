// One physical disk: found through the disk interface class, opened for
// reading at enumeration (writes go only through the exclusive hold taken for
// an erasure, which opens it for reading and writing), probed once (storage properties, ATA
// IDENTIFY DEVICE or SCSI INQUIRY, SCSI address), with geometry, sector count,
// single-sector I/O at absolute positions, identity texts and its volumes.
//
// The library reports every failure through its results only (0, null, empty
// text) and leaves the thread's last-error code as the failing system call set
// it. It shows nothing, logs nothing and throws nothing. A Drive is used by one
// thread at a time; different drives are independent.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "disklib/disklib_export.h"
#include "sys/ioctl.h"
#include "sys/passthrough.h"
#include "sys/setupapi.h"
#include "sys/types.h"

namespace zel_disklib {
struct AtaCommand;
struct AtaResult;
struct ScsiResult;
struct NvmeResult;
enum class NvmeData : std::uint8_t;
}  // namespace zel_disklib
/// A sector transfer that may still run after the call that started it (Drive::BeginReadSectors,
/// Drive::BeginWriteSectors): several can be in flight, each at its own place on the disk. The
/// record and the transfer's buffer must stay untouched until Drive::FinishTransfer has told
/// its end; a record is used for one transfer at a time.
struct DriveTransfer {
    sys::OVERLAPPED overlapped{};
    sys::HANDLE device = nullptr;  // the handle the transfer went to
    std::uint32_t bytes = 0;       // bytes asked for
    bool write = false;
    bool pending = false;  // handed to the system: its end must be waited for
    sys::DWORD error = 0;  // why it ended at once, when it did and failed
};

class ZELDISKLIB_API Drive {
  public:
    // --- enumeration ---------------------------------------------------------------

    /// The set of all present disk interfaces (an HDEVINFO); INVALID_HANDLE_VALUE on failure.
    /// The caller owns it and keeps it while any Drive made from it lives.
    static void* GetDeviceInfoSet();
    /// A new Drive for the set's interface `memberIndex` (caller owns it), or null past the
    /// last interface and for every index of an invalid set.
    static Drive* GetDrive(void* set, std::uint32_t memberIndex);
    /// The device path of the set's interface `memberIndex`, read from its interface detail
    /// without opening the device: nullopt past the last interface, an empty text when the
    /// detail cannot be read.
    static std::optional<std::u16string> GetInterfacePath(void* set, std::uint32_t memberIndex);

    /// A new Drive for the same member of the same set (caller owns it), probed afresh: what
    /// the disk says now, after a command changed its size. Null when the set no longer
    /// holds this disk there. The set must still be alive, as for GetDrive.
    Drive* OpenAgain();

    /// Takes ownership of `interfaceData` (allocated with new), opens the disk for reading only
    /// and probes it; cannot fail: a disk that cannot be opened gives a drive on which every
    /// request fails.
    Drive(void* set, std::uint32_t memberIndex, sys::SP_DEVICE_INTERFACE_DATA* interfaceData);
    /// Releases every buffer and closes the device handle if it is valid.
    ~Drive();
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;

    // --- device, geometry, sectors -------------------------------------------------

    /// Sets *outLength to the path length plus one (wide characters, terminator counted).
    /// Copies the terminated path and returns 1 when `capacity` is at least that, else writes
    /// nothing and returns 0; (null, 0, &n) is the size query.
    int GetDevicePath(sys::WCHAR* buffer, sys::DWORD capacity, unsigned long* outLength);
    /// The device instance (DEVINST) of the drive's device record; 0 when the detail failed.
    sys::DWORD GetDeviceInstance();
    /// The parent device instance (usually the host adapter); 0 when there is none.
    sys::DWORD GetDeviceParentInstance();
    /// The last-error code of the failed open at enumeration (ERROR_ACCESS_DENIED without
    /// the rights, ERROR_SHARING_VIOLATION for a disk in use, ...), or 0 when the disk is open.
    sys::DWORD GetOpenError() const;
    /// The device record's location information as a terminated wide text (on Linux the
    /// backing file of a loop device); size protocol as GetDevicePath. No such information:
    /// the empty text.
    int GetLocationInformation(sys::WCHAR* buffer, sys::DWORD capacity, unsigned long* outLength);
    /// Bytes per sector x sectors per track x tracks per cylinder x cylinders (whole
    /// cylinders only, low 64 bits); 0 when the geometry is unknown.
    sys::LARGE_INTEGER GetCapacity();
    /// The geometry's cylinder count; 0 when the geometry is unknown.
    sys::LARGE_INTEGER GetCylinders();
    /// The geometry's tracks per cylinder; 0 when the geometry is unknown.
    sys::DWORD GetTracksPerCylinder();
    /// The geometry's sectors per track; 0 when the geometry is unknown.
    sys::DWORD GetSectorsPerTrack();
    /// The geometry's bytes per sector, the transfer size of ReadSector/WriteSector; 0 when
    /// the geometry is unknown.
    sys::DWORD GetBytesPerSector();
    /// Addressable sectors, asked afresh on every call (IDENTIFY words 100-103 or 60-61 for
    /// ATA drives, READ CAPACITY(10) then (16) for others); 0 when it cannot be learned.
    sys::LARGE_INTEGER GetSectors();
    /// Reads sector `sector` (byte position sector x bytes per sector, 64-bit) into `buffer`,
    /// which holds at least GetBytesPerSector() bytes. 1 on success; 0 when positioning or the
    /// read fails (last error: the failing call's), when positioning lands elsewhere (last
    /// error unchanged), or when the bytes per sector are 0 (ERROR_INVALID_PARAMETER: a
    /// transfer of nothing is never reported as success).
    int ReadSector(std::uint64_t sector, unsigned char* buffer);
    /// Writes sector `sector` from `buffer`; results and failures as ReadSector. Only the
    /// exclusive hold is open for writing: without it the write fails (ERROR_ACCESS_DENIED).
    int WriteSector(std::uint64_t sector, const unsigned char* buffer);

    /// Reads `count` consecutive sectors from `first` into `buffer` (count x bytes per sector
    /// bytes) in one transfer. Results and failures as ReadSector; also 0 with
    /// ERROR_INVALID_PARAMETER when count is 0 or the transfer would exceed 4 GiB. A buffer
    /// aligned to 4096 bytes goes to the device without an intermediate copy.
    int ReadSectors(std::uint64_t first, std::uint32_t count, unsigned char* buffer);
    /// Writes `count` consecutive sectors from `first` out of `buffer` in one transfer; results
    /// and failures as ReadSectors.
    int WriteSectors(std::uint64_t first, std::uint32_t count, const unsigned char* buffer);

    /// Starts reading `count` sectors from `first` into `buffer` as ReadSectors would, without
    /// waiting for the end. 1 when it runs (or ended already); 0 when it failed at once (last
    /// error: the cause, the same that FinishTransfer then reports). Either way its outcome is
    /// taken with FinishTransfer. The sector count and the bytes per sector are checked as
    /// ReadSectors checks them; positioning is part of the transfer.
    int BeginReadSectors(std::uint64_t first, std::uint32_t count, unsigned char* buffer,
                         DriveTransfer* transfer);
    /// Starts writing `count` sectors from `first` out of `buffer`; as BeginReadSectors.
    int BeginWriteSectors(std::uint64_t first, std::uint32_t count, const unsigned char* buffer,
                          DriveTransfer* transfer);
    /// Waits for a transfer begun with BeginReadSectors/BeginWriteSectors. 1 when every sector
    /// moved; 0 with the last error of the failure, as ReadSectors/WriteSectors report it
    /// (a transfer that moved less: ERROR_HANDLE_EOF reading, ERROR_HANDLE_DISK_FULL writing).
    int FinishTransfer(DriveTransfer* transfer);

    /// Opens the device path a second time for exclusive use (share mode 0) and does every
    /// Has the disk write out what it may still hold of earlier writes (its volatile cache, the
    /// system's write-back) through the handle the transfers use. 1 once everything written
    /// is on the medium; 0 with the last error when some of it could not be written.
    int FlushBuffers();
    /// 1 when the disk says it is write-protected (IOCTL_DISK_IS_WRITABLE fails with
    /// ERROR_WRITE_PROTECT), else 0 (also when it cannot tell).
    int IsWriteProtected();

    /// Opens the device path a second time for exclusive use (share mode 0) and for reading
    /// and writing, and does every
    /// later ReadSector/WriteSector through that handle, until ReleaseExclusive. On Linux the
    /// open fails while a file system on the disk is mounted, it is used as swap or another
    /// program holds it exclusively, and while held nobody can mount it. 1 on success, also
    /// when the hold is already taken; 0 when the open fails (last error: the open's, such as
    /// ERROR_SHARING_VIOLATION for a disk in use), the drive then unchanged.
    int AcquireExclusive();
    /// Closes the exclusive handle; transfers go through the shared handle again. Does
    /// nothing when no hold is taken. The destructor releases a hold as well.
    void ReleaseExclusive();
    /// 1 while the exclusive handle is open, else 0.
    int HoldsExclusive() const;

    // --- identity ------------------------------------------------------------------
    //
    // The text getters share one contract: a terminated 8-bit text of at most `capacity`
    // bytes (terminator included) goes to `dest`, *outLength receives its length without the
    // terminator, and the result is 1 when text was produced. Leading blanks, trailing blanks
    // and NULs are removed after the source span was cut to the capacity. When the kept text
    // would fill the whole capacity it is cut to capacity - 1 characters (blanks this leaves at
    // the end removed as well) so the terminator fits. A capacity of 0 (or a null `dest`)
    // receives nothing and gives 0. A getter that does not apply to the drive returns 0,
    // writes nothing and leaves *outLength untouched. Nothing is ever written beyond
    // `capacity`.

    /// 1 when the drive answered the SMART version request (an ATA drive), else 0.
    int IsAta() const;
    /// ATA drives: the model text (IDENTIFY words 27-46); others: 0 (not applicable).
    int GetIdeDriveModelNo(unsigned char* dest, sys::DWORD capacity,
                           unsigned long* outLength) const;
    /// ATA drives: the serial number (IDENTIFY words 10-19); others: 0 (not applicable).
    int GetIdeDriveSerialNo(unsigned char* dest, sys::DWORD capacity,
                            unsigned long* outLength) const;
    /// ATA drives: the firmware revision (IDENTIFY words 23-26); others: 0 (not applicable).
    int GetIdeDriveFirmwareRevision(unsigned char* dest, sys::DWORD capacity,
                                    unsigned long* outLength) const;
    /// ATA drives: bit 10 of IDENTIFY word 83 (48-bit addressing) as 0/1; others 0.
    int GetIdeSupports48BitAddressing() const;
    /// ATA drives: bit 1 of IDENTIFY word 82 (security feature set) as 0/1; others 0.
    int GetIdeSupportsSecurity() const;
    /// ATA drives: IDENTIFY word 89 x 2 (minutes, low 16 bits); others 0.
    std::uint16_t GetIdeSecurityEraseUnitTime() const;
    /// ATA drives: IDENTIFY word 90 x 2 (minutes, low 16 bits); others 0.
    std::uint16_t GetIdeEnhancedSecurityEraseUnitTime() const;
    /// ATA drives: the controller number record's controller number; others or failure 0.
    sys::DWORD GetIdeControllerNumber() const;
    /// ATA drives: the controller number record's disk number; others or failure 0.
    sys::DWORD GetIdeDiskNumber() const;
    /// Drives that are not ATA drives: INQUIRY vendor (bytes 8-15); ATA drives: 0.
    int GetScsiVendorId(unsigned char* dest, sys::DWORD capacity, unsigned long* outLength) const;
    /// Drives that are not ATA drives: INQUIRY product (bytes 16-31); ATA drives: 0.
    int GetScsiProductId(unsigned char* dest, sys::DWORD capacity, unsigned long* outLength) const;
    /// Drives that are not ATA drives: INQUIRY revision (bytes 32-35); ATA drives: 0.
    int GetScsiProductRevision(unsigned char* dest, sys::DWORD capacity,
                               unsigned long* outLength) const;
    /// The device descriptor's vendor string. No string (offset 0, offset at or past the
    /// descriptor's end, no descriptor): the empty text with *outLength 1, result 1 when
    /// `capacity` is at least 1 (one NUL written), else 0.
    int GetVendorId(unsigned char* dest, sys::DWORD capacity, unsigned long* outLength) const;
    /// The device descriptor's product string; no string as GetVendorId.
    int GetProductId(unsigned char* dest, sys::DWORD capacity, unsigned long* outLength) const;
    /// The device descriptor's revision string; no string as GetVendorId.
    int GetProductRevision(unsigned char* dest, sys::DWORD capacity,
                           unsigned long* outLength) const;
    /// The device descriptor's serial number; offsets 0 and 0xFFFFFFFF mean no string, which
    /// is answered as GetVendorId answers a missing string.
    int GetSerialNumber(unsigned char* dest, sys::DWORD capacity, unsigned long* outLength) const;
    /// The adapter descriptor's bus type byte (1 SCSI, 3 ATA, 7 USB, ...); 0 when it failed.
    sys::STORAGE_BUS_TYPE GetBusType() const;
    /// The SCSI address's port number; 0 when the address request failed.
    std::uint8_t GetScsiPort() const;
    /// The SCSI address's path id; 0 when the address request failed.
    std::uint8_t GetScsiBusId() const;
    /// The SCSI address's target id; 0 when the address request failed.
    std::uint8_t GetScsiTargetId() const;
    /// The SCSI address's logical unit number; 0 when the address request failed.
    std::uint8_t GetScsiLogicalUnitId() const;

    // --- commands to the disk itself ----------------------------------------------------
    //
    // Each sends one command through the handle that sector transfers use (the exclusive one
    // while it is held) and reports what came back; none of them interprets the answer. A
    // request the system refuses (no such pass-through on this disk, a closed handle) comes
    // back with `sent` false and the system's error code.

    /// One ATA command (IOCTL_ATA_PASS_THROUGH_DIRECT): the registers it ended with, and for
    /// PIO commands `length` bytes of `data` moved in or out.
    zel_disklib::AtaResult AtaCommand(const zel_disklib::AtaCommand& command, void* data,
                                      sys::DWORD length);
    /// One SCSI command with sense data (IOCTL_SCSI_PASS_THROUGH_DIRECT); `direction` is
    /// SCSI_IOCTL_DATA_IN, _OUT or _UNSPECIFIED (no data).
    zel_disklib::ScsiResult ScsiCommand(const std::uint8_t* cdb, std::uint8_t cdbLength,
                                        std::uint8_t direction, void* data, sys::DWORD length,
                                        sys::DWORD timeoutSeconds);
    /// One NVMe admin command (IOCTL_STORAGE_PROTOCOL_COMMAND) with `length` bytes of data.
    zel_disklib::NvmeResult NvmeAdminCommand(const sys::NVME_COMMAND& command,
                                             zel_disklib::NvmeData direction, void* data,
                                             sys::DWORD length, sys::DWORD timeoutSeconds);

    // --- volumes -------------------------------------------------------------------
    //
    // Letters and mount paths are collected by one walk over all volumes at the first
    // GetDriveLetters / GetMountPoints / ContainsWindowsBootPartition and kept for the life
    // of the object: later changes are not seen by it.

    /// The disk's device number (the disk number that volume extents name); 0 on failure. A
    /// drive whose device could not be opened asks through a handle opened for no access.
    sys::DWORD GetDriveNumber();
    /// The device number into *number and 1; 0 when it cannot be had (*number untouched), so
    /// that an unknown number is never taken for disk 0's.
    int QueryDriveNumber(sys::DWORD* number);
    /// Sets *outLength to the number of drive letters plus one. Writes the letters in
    /// alphabetical order and a NUL and returns 1 when `capacity` is at least that, else
    /// writes nothing and returns 0; (null, 0, &n) is the size query.
    int GetDriveLetters(sys::WCHAR* buffer, sys::DWORD capacity, unsigned long* outLength);
    /// The mount paths that are not drive letters, joined by "; "; *outLength is the text's
    /// length plus one; size protocol as GetDriveLetters.
    int GetMountPoints(sys::WCHAR* buffer, sys::DWORD capacity, unsigned long* outLength);
    /// 1 when the disk is in use: a volume of the machine lies on it (a mounted file system,
    /// active swap, a device built on it), else 0. Found by the volume walk above (and as of
    /// it), so it claims nothing: no exclusive open, and no open for writing.
    int IsInUse();
    /// 1 when the disk holds the Windows directory, else 0. It does when the directory's first
    /// character is one of the disk's drive letters, or when the directory lies at or below
    /// one of the disk's mount paths (compared component by component, '\\' and '/' both
    /// separators, trailing separators ignored; so on a host without drive letters the disk
    /// mounted at "/" holds the system). 1 also when the directory cannot be obtained or is no
    /// absolute path, and for an open disk whose device number cannot be had (its volumes are
    /// unknown): a disk that may hold the running system must not be erased. A disk that could
    /// not be opened has no volumes and is not the system's (it cannot be erased anyway).
    int ContainsWindowsBootPartition();

  private:
    int GetAdapterInfo();
    int GetDeviceInfo();
    void DetectIde();
    void IdentifyIde();
    void ScsiInquire();
    void ScsiLocate();
    sys::DWORD ScsiPassThrough(unsigned char* cdb, std::uint8_t cdbLength, unsigned char* data,
                               sys::DWORD dataLength, std::uint8_t direction);
    void FillGeometry();
    int PositionAt(sys::HANDLE device, std::uint64_t sector, sys::DWORD* transferSize);
    int BeginTransfer(bool write, std::uint64_t first, std::uint32_t count, unsigned char* buffer,
                      DriveTransfer* transfer);
    sys::HANDLE TransferHandle() const;
    void BuildVolumeMembers();
    sys::WORD IdentifyWord(unsigned index) const;
    int GetIdeText(unsigned firstWord, unsigned words, unsigned char* dest, sys::DWORD capacity,
                   unsigned long* outLength) const;
    int GetScsiText(unsigned offset, unsigned width, unsigned char* dest, sys::DWORD capacity,
                    unsigned long* outLength) const;
    int GetDescriptorText(unsigned offsetField, bool allOnesMeansNone, unsigned char* dest,
                          sys::DWORD capacity, unsigned long* outLength) const;

    static void TrimString(const unsigned char* source, unsigned char* dest, sys::DWORD length,
                           unsigned long* outLength);
    static void TransposeByWord(const unsigned char* source, unsigned char* dest, sys::DWORD offset,
                                sys::DWORD length);

    static constexpr sys::DWORD kInquiryLength = 56;

    sys::HANDLE m_hDevice;     // INVALID_HANDLE_VALUE when the open failed; owned
    sys::DWORD m_openError;    // why the open failed; 0 when it did not
    sys::HANDLE m_hExclusive;  // the exclusive hold, or INVALID_HANDLE_VALUE; owned
    sys::HDEVINFO m_hDevInfo;  // the set the drive came from; not owned
    std::uint32_t m_memberIndex;
    std::unique_ptr<sys::SP_DEVICE_INTERFACE_DATA> m_pInterfaceData;
    std::unique_ptr<sys::SP_DEVINFO_DATA> m_pDevInfoData;
    std::unique_ptr<unsigned char[]> m_pInterfaceDetail;  // SP_DEVICE_INTERFACE_DETAIL_DATA_W
    sys::DWORD m_interfaceDetailSize;
    std::unique_ptr<sys::STORAGE_ADAPTER_DESCRIPTOR> m_pAdapterDescriptor;
    std::unique_ptr<unsigned char[]> m_pDeviceDescriptor;  // absent when unusable
    sys::DWORD m_deviceDescriptorSize;
    std::unique_ptr<sys::GETVERSIONINPARAMS> m_pVersionParams;  // present: an ATA drive
    std::unique_ptr<unsigned char[]> m_pIdentify;               // SENDCMDOUTPARAMS, 528 bytes
    unsigned char m_inquiryData[kInquiryLength];
    std::unique_ptr<sys::SCSI_ADDRESS> m_pScsiAddress;
    std::unique_ptr<sys::DISK_GEOMETRY> m_pGeometry;  // absent until first needed
    std::unique_ptr<sys::DISK_CONTROLLER_NUMBER> m_pControllerNumber;
    std::unique_ptr<sys::WCHAR[]> m_pDriveLetters;  // 26 slots; present once the walk ran
    std::unique_ptr<sys::WCHAR[]> m_pMountPoints;   // terminated text
    std::unique_ptr<sys::WCHAR[]> m_pMountPaths;    // every collected path, a NUL-separated
                                                    // list ending with an empty string
    bool m_volumesUnknown = false;  // the walk found no device number to match volumes by
    int m_bOnVolume = 0;            // the walk found a volume on the disk
};
