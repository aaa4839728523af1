// A simulated machine behind the platform layer: adapters, disks, volumes, the
// Windows directory and a host folder standing for the Windows drive's root,
// with fault injection and inspection. Tests and screenshot tools build one,
// install it (sys::ScopedPlatform guard(machine);) and then create Drives.
//
// Building: every setter returns the object for chaining. Settings that are
// unknown, out of range or contradict each other throw std::invalid_argument at
// the setter; nothing is silently defaulted away. A setting given again
// replaces the earlier one, failures included (Identify after IdentifyFails
// makes IDENTIFY succeed again). Unset values have the documented defaults.
//
// The machine may be changed while Drives exist (a test adds a drive letter to
// show that a Drive does not see it). All calls are safe from several threads:
// one mutex guards the machine's state. Handles, sets and volume searches made
// by the machine are told apart from garbage (unknown: ERROR_INVALID_HANDLE).
//
// The objects handed out (SimAdapter, SimDisk, SimVolume) are light references
// into the machine; copy them freely, they stay valid as long as the machine.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/ioctl.h"
#include "sys/passthrough.h"
#include "sys/platform.h"
#include "sys/setupapi.h"
#include "sys/types.h"

namespace sim {

using sys::BYTE;
using sys::DWORD;
using sys::WORD;

// ---------------------------------------------------------------------------------------
// Data blocks a disk answers with.

/// 512 bytes of ATA IDENTIFY DEVICE data, built field by field.
class IdentifyData {
  public:
    IdentifyData() = default;
    /// Takes exactly 512 raw bytes (throws otherwise).
    explicit IdentifyData(const std::vector<BYTE>& raw);

    /// Sets word `index` (0-255; throws beyond).
    IdentifyData& Word(unsigned index, WORD value);
    /// Stores `text` in words first..first+words-1 as ATA strings are stored (first character
    /// of each pair in the high byte), padded with blanks; throws when it does not fit.
    IdentifyData& Text(unsigned firstWord, unsigned words, std::string_view text);
    /// Model number, words 27-46 (at most 40 characters).
    IdentifyData& Model(std::string_view text) { return Text(27, 20, text); }
    /// Serial number, words 10-19 (at most 20 characters).
    IdentifyData& Serial(std::string_view text) { return Text(10, 10, text); }
    /// Firmware revision, words 23-26 (at most 8 characters).
    IdentifyData& Firmware(std::string_view text) { return Text(23, 4, text); }
    /// 28-bit addressable sectors, words 60-61 (word 60 least significant).
    IdentifyData& Lba28Sectors(std::uint32_t sectors);
    /// 48-bit addressable sectors, words 100-103; also sets bit 10 of words 83 and 86 unless
    /// `announce` is false (a disk that fills the words but lacks the feature bit).
    IdentifyData& Lba48Sectors(std::uint64_t sectors, bool announce = true);
    /// Security feature set: bit 1 of word 82 (supported) and word 89/90 erase times.
    IdentifyData& Security(bool supported, WORD eraseTime = 0, WORD enhancedEraseTime = 0);

    WORD GetWord(unsigned index) const;
    const std::array<BYTE, 512>& Bytes() const { return m_bytes; }

  private:
    std::array<BYTE, 512> m_bytes{};
};

/// Standard SCSI INQUIRY data (56 bytes unless given raw).
class InquiryData {
  public:
    InquiryData();
    /// Takes 1 to 255 raw bytes (throws otherwise); a short block is what the device returns.
    explicit InquiryData(const std::vector<BYTE>& raw);

    /// Peripheral device type, byte 0 bits 0-4 (0 = direct access block device).
    InquiryData& DeviceType(BYTE type);
    /// Removable medium, byte 1 bit 7.
    InquiryData& Removable(bool removable);
    /// Vendor, bytes 8-15, blank-padded (at most 8 characters; throws beyond).
    InquiryData& Vendor(std::string_view text);
    /// Product, bytes 16-31, blank-padded (at most 16).
    InquiryData& Product(std::string_view text);
    /// Revision, bytes 32-35, blank-padded (at most 4).
    InquiryData& Revision(std::string_view text);
    /// Stores raw bytes at `offset` (throws past the block's end).
    InquiryData& Raw(unsigned offset, std::string_view bytes);

    const std::vector<BYTE>& Bytes() const { return m_bytes; }

  private:
    std::vector<BYTE> m_bytes;
};

/// The STORAGE_DEVICE_DESCRIPTOR a disk answers with. Either strings (placed after the fixed
/// fields, each terminated; an unset string gets offset 0) or raw offsets per field, never
/// both for one field (throws). Raw offsets may be anything: 0, 0xFFFFFFFF, past the end.
struct DescriptorSpec {
    std::optional<std::string> vendor, product, revision, serial;
    std::optional<DWORD> vendorOffset, productOffset, revisionOffset, serialOffset;
    /// Bytes appended after the strings (room that raw offsets can point into).
    std::vector<BYTE> trailing;
    /// The size the header request reports and the descriptor's own Size field says; unset:
    /// the real size of the built descriptor. A silly value (4, 0xFFFFFFFF) is allowed.
    std::optional<DWORD> reportedSize;
    BYTE deviceType = 0;
    bool removable = false;
    /// The descriptor's bus type; unset: the disk's adapter bus type.
    std::optional<BYTE> busType;
};

/// One SCSI pass-through request as the disk received it.
struct PassThroughRecord {
    sys::USHORT length = 0;  // the request block's Length field
    BYTE cdbLength = 0;
    BYTE senseInfoLength = 0;
    BYTE dataIn = 0;
    DWORD dataTransferLength = 0;
    DWORD timeOutValue = 0;
    DWORD senseInfoOffset = 0;
    std::array<BYTE, 16> cdb{};
    DWORD inSize = 0;   // DeviceIoControl input buffer size
    DWORD outSize = 0;  // DeviceIoControl output buffer size
};

/// How a SCSI command is answered: with data (default), failing, or ending in CHECK CONDITION
/// (the request succeeds, no data is moved, SCSI status 2).
enum class ScsiOutcome { Data, Fails, CheckCondition };

// ---------------------------------------------------------------------------------------
// Firmware models: what a disk's own commands do. Time runs on the machine's clock
// (SimMachine::AdvanceClock); a sanitize takes its `seconds` of that clock and ends when a
// later request finds the time passed. While it runs, and after it failed, sector transfers
// fail (ERROR_NOT_READY while it runs, ERROR_IO_DEVICE after a failure).

/// The ATA security feature set (IDENTIFY words 82, 89, 90, 128; commands F1h-F6h).
struct AtaSecurityModel {
    bool enhancedErase = true;     // enhanced SECURITY ERASE UNIT supported
    WORD eraseTime = 0;            // word 89 as stored (two-minute units)
    WORD enhancedEraseTime = 0;    // word 90
    bool frozen = false;           // SECURITY FREEZE LOCK in effect now
    bool frozenAtPowerOn = false;  // the computer's firmware freezes it at every power cycle
    std::optional<std::string> userPassword{};  // set: security enabled, locked after power cycles
    bool locked = false;                        // with a user password: locked now
    double eraseSeconds = 0;  // the clock advances this much during SECURITY ERASE UNIT
    /// SECURITY ERASE UNIT returns only once another thread has moved the clock on by
    /// eraseSeconds (AdvanceClock), as a drive's returns when it is done; off: at once.
    bool eraseWaitsForClock = false;
    bool eraseFails = false;    // SECURITY ERASE UNIT ends in an error, nothing erased
    bool disableFails = false;  // SECURITY DISABLE PASSWORD is aborted
};

/// ATA SANITIZE (IDENTIFY word 59; SANITIZE DEVICE B4h).
struct AtaSanitizeModel {
    bool crypto = true, block = true, overwrite = true;
    double seconds = 60;  // how long each operation takes
    bool frozen = false;  // SANITIZE FREEZE LOCK in effect now
    bool frozenAtPowerOn = false;
    std::optional<double> failAt{};  // the operation fails when this fraction is reached
};

/// SCSI SANITIZE (48h), REPORT SUPPORTED OPERATION CODES and the progress in REQUEST SENSE.
struct ScsiSanitizeModel {
    bool crypto = true, block = true, overwrite = true;
    double seconds = 60;
    std::optional<double> failAt{};
    bool reportOpcodesUnsupported = false;  // REPORT SUPPORTED OPERATION CODES is refused
};

/// An NVMe controller with one namespace behind the disk (bus type 17): Identify, the Sanitize
/// Status log page, Sanitize (84h) and Format NVM (80h).
struct NvmeModel {
    std::string model = "ZEL SIM NVME", serial = "SIMNVME0001", firmware = "1.0";
    bool sanitizeCrypto = true, sanitizeBlock = true, sanitizeOverwrite = true;
    bool format = true;                // OACS bit 1
    bool formatCrypto = true;          // FNA bit 2
    bool formatAllNamespaces = false;  // FNA bits 0 and 1
    unsigned activeNamespaces = 1;     // the active namespace list's length (ours is the first)
    bool deallocatedReadsZero = true;  // DLFEAT: what a format leaves reads as zeros
    bool datasetManagement = true;     // ONCS bit 2
    double sanitizeSeconds = 60;
    std::optional<double> failAt{};
    double formatSeconds = 0;          // the clock advances this much during Format NVM
    bool formatWaitsForClock = false;  // Format NVM returns as eraseWaitsForClock says
    bool formatFails = false;
};

/// One ATA pass-through request as the disk received it.
struct AtaPassThroughRecord {
    sys::USHORT length = 0;
    sys::USHORT flags = 0;
    DWORD dataTransferLength = 0;
    DWORD timeOutValue = 0;
    std::array<BYTE, 8> previous{};  // previous task file (high-order bytes)
    std::array<BYTE, 8> current{};   // current task file
    std::vector<BYTE> dataOut;       // the block a PIO data-out command carried
};

/// One NVMe protocol request as the disk received it.
struct NvmeCommandRecord {
    sys::STORAGE_PROTOCOL_COMMAND header{};
    sys::NVME_COMMAND command{};
    DWORD inSize = 0, outSize = 0;
};

class SimMachine;
struct SimMachineImpl;

// ---------------------------------------------------------------------------------------

/// A device node that is the parent of disks. Defaults: instance id "SIM\ADAPTER\<instance>",
/// no description (the property read fails with ERROR_INVALID_DATA).
class SimAdapter {
  public:
    /// The instance identifier text (must be non-empty and unique).
    SimAdapter& InstanceId(std::u16string id);
    /// The device description (SPDRP_DEVICEDESC).
    SimAdapter& Description(std::u16string text);
    /// Reading the description fails with `error`.
    SimAdapter& DescriptionFails(DWORD error = sys::ERROR_INVALID_DATA);
    /// CM_Get_Device_ID_Size / CM_Get_Device_IDW fail with `result`.
    SimAdapter& IdFails(sys::CONFIGRET result = sys::CR_NO_SUCH_DEVNODE);

    sys::DEVINST Instance() const { return m_instance; }

  private:
    friend class SimMachine;
    SimAdapter(SimMachineImpl* impl, sys::DEVINST instance) : m_impl(impl), m_instance(instance) {}
    SimMachineImpl* m_impl;
    sys::DEVINST m_instance;
};

/// A disk. Defaults: 2048 sectors of 512 bytes, writable, flushes succeed, sparse in memory and all
/// zero; own instance 0x1000 + its position; no parent; not an ATA disk (SMART_GET_VERSION fails
/// with ERROR_INVALID_FUNCTION); adapter query answered with bus type 1 (SCSI); a descriptor
/// without strings; INQUIRY answered with zeros apart from device type 0; READ CAPACITY
/// derived from the sector count (10: last LBA clamped to 0xFFFFFFFF; a disk of 0 sectors
/// fails both with ERROR_NOT_READY); geometry derived as 255 tracks x 63 sectors, cylinders =
/// sectors / 16065, fixed media; device number = position among the machine's disks; SCSI
/// address and controller number requests fail with ERROR_INVALID_FUNCTION.
class SimDisk {
  public:
    // Identity in the device tree.
    /// Parent device instance: an adapter added before; 0 = no parent (CR_NO_SUCH_DEVNODE).
    SimDisk& Parent(sys::DEVINST parent);
    /// CM_Get_Parent fails with `result`.
    SimDisk& ParentFails(sys::CONFIGRET result);
    /// The disk's own device instance (non-zero, unique among adapters and disks).
    SimDisk& Instance(sys::DEVINST instance);
    /// The interface detail request fails with `error` (the size query included).
    SimDisk& DetailFails(DWORD error = sys::ERROR_INVALID_PARAMETER);
    /// Opening the device path fails with `error` (e.g. ERROR_ACCESS_DENIED).
    SimDisk& OpenFails(DWORD error = sys::ERROR_ACCESS_DENIED);
    /// The disk is in use elsewhere (a mounted file system, swap, another program holding it):
    /// an open for exclusive use (share mode 0) fails with ERROR_SHARING_VIOLATION; shared
    /// opens still succeed. False makes it free again. Apart from this, an exclusive open also
    /// fails while another exclusive handle on the disk is open, as on a Linux host.
    SimDisk& InUse(bool inUse = true);

    // Size and content.
    /// Sector count and size (size a power of two from 512 to 65536; count x size < 2^63).
    SimDisk& Sectors(std::uint64_t count, DWORD bytesPerSector = 512);
    /// Content backed by an existing image file (opened read/write; its size must be a whole
    /// number of sectors). The sector count becomes the file's, unless Sectors() follows with
    /// a count the file holds.
    SimDisk& Image(const std::filesystem::path& file);
    /// Puts content into a sector without counting it as a write.
    SimDisk& Fill(std::uint64_t sector, const std::vector<BYTE>& bytes);

    // Answers to the probes.
    /// Adapter descriptor bus type byte (STORAGE_ADAPTER_DESCRIPTOR byte 24).
    SimDisk& BusType(BYTE busType);
    /// The adapter property query fails with `error`.
    SimDisk& AdapterQueryFails(DWORD error = sys::ERROR_INVALID_FUNCTION);
    /// The device descriptor answer.
    SimDisk& Descriptor(const DescriptorSpec& spec);
    /// The device descriptor as raw bytes; the header reports `reportedSize` (unset: the
    /// block's size). Answers longer than the block are zero beyond it.
    SimDisk& DescriptorRaw(std::vector<BYTE> bytes, std::optional<DWORD> reportedSize = {});
    /// Both device property requests fail with `error`.
    SimDisk& DescriptorFails(DWORD error = sys::ERROR_INVALID_FUNCTION);
    /// Only the full descriptor request (output larger than the 8-byte header) fails.
    SimDisk& DescriptorBodyFails(DWORD error = sys::ERROR_INVALID_FUNCTION);
    /// An ATA disk: SMART_GET_VERSION succeeds and IDENTIFY answers with `data`.
    SimDisk& Identify(const IdentifyData& data);
    /// An ATA disk whose IDENTIFY request fails with `error`.
    SimDisk& IdentifyFails(DWORD error = sys::ERROR_IO_DEVICE);
    /// Undoes Identify/IdentifyFails: SMART_GET_VERSION fails again.
    SimDisk& NotAta();
    /// INQUIRY data.
    SimDisk& Inquiry(const InquiryData& data);
    /// INQUIRY fails (the pass-through request fails with `error`) or ends in CHECK CONDITION.
    SimDisk& InquiryFails(DWORD error = sys::ERROR_IO_DEVICE,
                          ScsiOutcome outcome = ScsiOutcome::Fails);
    /// READ CAPACITY(10) answers this last LBA (and block length; 0: the sector size).
    SimDisk& ReadCapacity10(std::uint32_t lastLba, DWORD blockLength = 0);
    /// READ CAPACITY(10) fails with `error` or ends in CHECK CONDITION.
    SimDisk& ReadCapacity10Fails(DWORD error = sys::ERROR_IO_DEVICE,
                                 ScsiOutcome outcome = ScsiOutcome::Fails);
    /// READ CAPACITY(16) answers this last LBA.
    SimDisk& ReadCapacity16(std::uint64_t lastLba, DWORD blockLength = 0);
    /// READ CAPACITY(16) fails with `error` or ends in CHECK CONDITION.
    SimDisk& ReadCapacity16Fails(DWORD error = sys::ERROR_IO_DEVICE,
                                 ScsiOutcome outcome = ScsiOutcome::Fails);
    /// SCSI address (IOCTL_SCSI_GET_ADDRESS).
    SimDisk& ScsiAddress(BYTE port, BYTE pathId, BYTE targetId, BYTE lun);
    /// The SCSI address request fails with `error`.
    SimDisk& ScsiAddressFails(DWORD error = sys::ERROR_INVALID_FUNCTION);
    /// Controller number record (IOCTL_DISK_CONTROLLER_NUMBER).
    SimDisk& ControllerNumber(DWORD controller, DWORD disk);
    /// The controller number request fails with `error`.
    SimDisk& ControllerNumberFails(DWORD error = sys::ERROR_INVALID_FUNCTION);
    /// Geometry answer; BytesPerSector must be the disk's sector size.
    SimDisk& Geometry(std::int64_t cylinders, DWORD tracksPerCylinder, DWORD sectorsPerTrack,
                      sys::MEDIA_TYPE mediaType = sys::FixedMedia);
    /// The geometry request fails with `error` (the drive then has an all-zero geometry).
    SimDisk& GeometryFails(DWORD error = sys::ERROR_INVALID_FUNCTION);
    /// Device number (IOCTL_STORAGE_GET_DEVICE_NUMBER).
    SimDisk& DeviceNumber(DWORD number);
    /// The device number request fails with `error`.
    SimDisk& DeviceNumberFails(DWORD error = sys::ERROR_INVALID_FUNCTION);
    /// The disk's device record answers SPDRP_LOCATION_INFORMATION with `text` (as the host
    /// answers with a loop device's backing file); unset, the property is not there.
    SimDisk& LocationInformation(std::u16string text);

    // Faults of sector transfers.
    /// Every ReadFile covering `sector` fails with `error` and moves nothing.
    SimDisk& FailRead(std::uint64_t sector, DWORD error = sys::ERROR_CRC);
    /// Every WriteFile covering `sector` fails with `error` and writes nothing.
    SimDisk& FailWrite(std::uint64_t sector, DWORD error = sys::ERROR_IO_DEVICE);
    /// SetFilePointerEx to the start of `sector` fails with `error`.
    SimDisk& FailSeek(std::uint64_t sector, DWORD error = sys::ERROR_INVALID_PARAMETER);
    /// SetFilePointerEx to the start of `sector` succeeds but reports (and moves to) `position`.
    SimDisk& SeekLandsAt(std::uint64_t sector, std::int64_t position);
    /// ReadFile / WriteFile covering `sector` report success but move no byte (the way some
    /// systems answer at a device's end).
    SimDisk& ShortTransfer(std::uint64_t sector);
    /// `sector` reads back with its last byte inverted (what was written is stored intact).
    SimDisk& CorruptRead(std::uint64_t sector);
    /// The disk is write-protected: IOCTL_DISK_IS_WRITABLE fails with ERROR_WRITE_PROTECT and
    /// so does every WriteFile (false: writable again, the default).
    SimDisk& ReadOnly(bool readOnly = true);
    /// FlushFileBuffers on the disk's handles fails with `error` (what a device whose cached
    /// writes were lost answers).
    SimDisk& FlushFails(DWORD error = sys::ERROR_IO_DEVICE);
    /// Removes every fault of this disk.
    SimDisk& ClearFaults();

    // Firmware models (see the structs above). Each needs the right kind of disk: the ATA ones
    // an ATA disk (Identify() first), the SCSI ones a disk that is not ATA, Nvme() a disk that
    // is not ATA either.
    /// The ATA security feature set.
    SimDisk& AtaSecurity(const AtaSecurityModel& model);
    /// ATA SANITIZE.
    SimDisk& AtaSanitize(const AtaSanitizeModel& model);
    /// A Host Protected Area: only `accessibleSectors` (at least 1, at most the native count)
    /// are addressable; IDENTIFY reports them, transfers beyond fail with
    /// ERROR_SECTOR_NOT_FOUND, READ NATIVE MAX ADDRESS reports the native count, SET MAX ADDRESS
    /// changes it (volatile or kept over power cycles).
    SimDisk& HostProtectedArea(std::uint64_t accessibleSectors);
    /// The system keeps the size it found for the disk (as Linux often does after SET MAX
    /// ADDRESS): the end of a device handle and the sector transfers stop at the sectors the
    /// disk addresses now, whatever the disk reports later (false: the system follows it).
    SimDisk& HostKeepsSize(bool keeps = true);
    /// A Device Configuration Overlay that cuts the native count to `nativeSectors`; the disk's
    /// sector count stays its factory size, which DEVICE CONFIGURATION IDENTIFY reports.
    SimDisk& DeviceConfigurationOverlay(std::uint64_t nativeSectors);
    /// The disk has the Accessible Max Address feature (word 119 bit 8) instead of SET MAX.
    SimDisk& AccessibleMaxAddress(bool present = true);
    /// SCSI SANITIZE.
    SimDisk& ScsiSanitize(const ScsiSanitizeModel& model);
    /// VPD page B1h with this medium rotation rate (1: solid state); listed in page 00h.
    SimDisk& ScsiRotationRate(WORD rate);
    /// VPD page B2h with UNMAP supported or not; listed in page 00h.
    SimDisk& ScsiUnmap(bool supported);
    /// An NVMe disk (bus type 17) with this controller.
    SimDisk& Nvme(const NvmeModel& model);
    /// The ATA pass-through of `command` (every feature code) fails with `error`.
    SimDisk& AtaCommandFails(BYTE command, DWORD error = sys::ERROR_IO_DEVICE);
    /// The NVMe admin command `opcode` completes with `status` (status code type << 8 | code).
    SimDisk& NvmeCommandFails(BYTE opcode, WORD status);
    /// Power off and on: volatile max addresses revert, a security password locks the disk,
    /// freeze locks end (or come back when the model freezes at power-on), a running sanitize
    /// carries on.
    SimDisk& PowerCycle();

    // Inspection.
    /// The sector's current content (zeros where nothing was written).
    std::vector<BYTE> SectorBytes(std::uint64_t sector) const;
    /// Sectors written through WriteFile, in the order of the writes.
    std::vector<std::uint64_t> WrittenSectors() const;
    /// Number of sectors written through WriteFile.
    std::uint64_t WriteCount() const;
    /// For every FlushFileBuffers on the disk, the number of sectors written before it.
    std::vector<std::uint64_t> Flushes() const;
    /// Number of sectors read through ReadFile.
    std::uint64_t ReadCount() const;
    /// Positions asked of every SetFilePointerEx on the disk (FILE_BEGIN: the distance).
    std::vector<std::int64_t> SeekPositions() const;
    /// The control codes the disk received, in order.
    std::vector<DWORD> Requests() const;
    /// The SCSI pass-through requests the disk received, in order.
    std::vector<PassThroughRecord> PassThroughs() const;
    /// Open handles on the disk.
    int OpenHandles() const;
    /// Open handles on the disk that were opened for exclusive use (share mode 0).
    int ExclusiveHandles() const;
    /// Forgets the write, read, seek and request records (content stays).
    SimDisk& ResetRecords();
    /// The ATA pass-through requests the disk received, in order.
    std::vector<AtaPassThroughRecord> AtaPassThroughs() const;
    /// The NVMe protocol requests the disk received, in order.
    std::vector<NvmeCommandRecord> NvmeCommands() const;
    /// The sectors the host can address now (the Host Protected Area left out).
    std::uint64_t AccessibleSectors() const;
    /// A sanitize (or security erase) is running on the disk.
    bool SanitizeRunning() const;

    std::uint64_t SectorCount() const;
    DWORD BytesPerSector() const;
    /// The disk's position among the machine's disks (its default device number).
    std::size_t Index() const { return m_index; }

  private:
    friend class SimMachine;
    SimDisk(SimMachineImpl* impl, std::size_t index) : m_impl(impl), m_index(index) {}
    SimMachineImpl* m_impl;
    std::size_t m_index;
};

/// A volume: a GUID name, extents on disks and a path-name list. Defaults: no extents, no
/// paths, opens fine.
class SimVolume {
  public:
    /// Adds an extent on the disk with device number `diskNumber`.
    SimVolume& Extent(DWORD diskNumber, std::int64_t startingOffset = 0, std::int64_t length = 0);
    /// Appends a path to the volume's path-name list (drive roots such as u"C:\\", folders
    /// such as u"C:\\mnt\\data\\" or u"/home/"); non-empty.
    SimVolume& Path(std::u16string path);
    /// Opening the volume device fails with `error`.
    SimVolume& OpenFails(DWORD error = sys::ERROR_ACCESS_DENIED);
    /// Every extents request after the first on one handle fails with `error`.
    SimVolume& SecondExtentsFails(DWORD error = sys::ERROR_IO_DEVICE);
    /// GetVolumePathNamesForVolumeNameW fails with `error` (the needed length is not told).
    SimVolume& PathNamesFail(DWORD error = sys::ERROR_INVALID_FUNCTION);

    /// The GUID name, \\?\Volume{...}\ .
    std::u16string Name() const;

  private:
    friend class SimMachine;
    SimVolume(SimMachineImpl* impl, std::size_t index) : m_impl(impl), m_index(index) {}
    SimMachineImpl* m_impl;
    std::size_t m_index;
};

// ---------------------------------------------------------------------------------------

class SimMachine final : public sys::Platform {
  public:
    SimMachine();
    ~SimMachine() override;
    SimMachine(const SimMachine&) = delete;
    SimMachine& operator=(const SimMachine&) = delete;

    // Building.
    /// An adapter with device instance `instance` (non-zero, unique).
    SimAdapter AddAdapter(sys::DEVINST instance);
    /// A disk with device path `devicePath` (u"\\\\.\\PhysicalDrive0", u"/dev/sdb"; non-empty,
    /// unique), enumerated after the disks added before it.
    SimDisk AddDisk(std::u16string devicePath);
    /// A volume with GUID name `guidName` in the form \\?\Volume{xxxxxxxx-xxxx-xxxx-xxxx-
    /// xxxxxxxxxxxx}\ (49 characters; throws otherwise); enumerated in the order added.
    SimVolume AddVolume(std::u16string guidName);
    /// A volume with a made-up GUID name that is unique on this machine.
    SimVolume AddVolume();
    /// The Windows directory (default u"C:\\WINDOWS"; non-empty).
    SimMachine& WindowsDirectory(std::u16string path);
    /// GetWindowsDirectoryW fails (returns 0) with `error`.
    SimMachine& WindowsDirectoryFails(DWORD error = sys::ERROR_PATH_NOT_FOUND);
    /// The host folder (existing) that stands for the root of the Windows drive: CreateFileW on
    /// "X:\name" (X the Windows directory's drive letter) or, when the Windows directory is a
    /// POSIX path, on "/name", opens <folder>/name. Paths with ".." are refused.
    SimMachine& WindowsDriveRoot(const std::filesystem::path& folder);
    /// Creating or opening a file under the Windows drive root fails with `error`.
    SimMachine& FileCreateFails(DWORD error = sys::ERROR_ACCESS_DENIED);
    /// Once `bytes` bytes have been written to files, every WriteFile on a file that would go
    /// beyond fails with `error` and writes nothing (a full drive).
    SimMachine& FileWriteFailsAfter(std::uint64_t bytes, DWORD error = sys::ERROR_DISK_FULL);
    /// SetupDiGetClassDevsExW fails with `error`.
    SimMachine& ClassDevsFails(DWORD error = sys::ERROR_INVALID_PARAMETER);
    /// FindFirstVolumeW fails with `error`.
    SimMachine& FindFirstVolumeFails(DWORD error = sys::ERROR_ACCESS_DENIED);
    /// Moves the machine's clock on by `seconds` (not negative); the disks' firmware models
    /// measure their operations with it.
    SimMachine& AdvanceClock(double seconds);
    /// The machine's clock in seconds (0 at the start).
    double ClockSeconds() const;
    /// Overlapped transfers on disks stay in flight (ERROR_IO_PENDING) until GetOverlappedResult
    /// asks for one of them; then every one started until then is carried out, the last
    /// started first, and with the bytes its buffer holds at that moment. A caller that relies
    /// on the order of completion, reuses a buffer too early or has two transfers of one sector
    /// in flight at once leaves the disk other than it meant. Off (the default): each is
    /// carried out when it is started.
    SimMachine& DeferOverlapped(bool on = true);

    // Looking up what was built.
    SimDisk Disk(std::size_t index);
    SimDisk Disk(std::u16string_view devicePath);
    SimVolume Volume(std::size_t index);
    SimAdapter Adapter(sys::DEVINST instance);

    // Inspection.
    /// Handles of any kind (disks, volumes, files, volume searches) not yet closed.
    int OpenHandleCount() const;
    /// Device information sets not yet destroyed.
    int OpenSetCount() const;
    /// The most overlapped disk transfers that were in flight at one time (DeferOverlapped).
    std::size_t MostOverlappedInFlight() const;

    // sys::Platform
    sys::HDEVINFO GetClassDevs(const sys::GUID* classGuid, DWORD flags) override;
    sys::HDEVINFO CreateDeviceInfoList() override;
    sys::BOOL DestroyDeviceInfoList(sys::HDEVINFO set) override;
    sys::BOOL EnumDeviceInterfaces(sys::HDEVINFO set, const sys::GUID* classGuid, DWORD memberIndex,
                                   sys::SP_DEVICE_INTERFACE_DATA* interfaceData) override;
    sys::BOOL GetDeviceInterfaceDetail(sys::HDEVINFO set,
                                       sys::SP_DEVICE_INTERFACE_DATA* interfaceData,
                                       sys::SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail,
                                       DWORD detailSize, DWORD* requiredSize,
                                       sys::SP_DEVINFO_DATA* devInfo) override;
    sys::BOOL OpenDeviceInfo(sys::HDEVINFO set, sys::PCWSTR instanceId, DWORD flags,
                             sys::SP_DEVINFO_DATA* devInfo) override;
    sys::BOOL GetDeviceRegistryProperty(sys::HDEVINFO set, sys::SP_DEVINFO_DATA* devInfo,
                                        DWORD property, DWORD* regDataType, BYTE* buffer,
                                        DWORD bufferSize, DWORD* requiredSize) override;
    sys::CONFIGRET GetParent(sys::DEVINST* parent, sys::DEVINST devInst) override;
    sys::CONFIGRET GetDeviceIdSize(sys::ULONG* length, sys::DEVINST devInst) override;
    sys::CONFIGRET GetDeviceId(sys::DEVINST devInst, sys::WCHAR* buffer,
                               sys::ULONG bufferLength) override;
    sys::HANDLE CreateFile(sys::LPCWSTR path, DWORD desiredAccess, DWORD shareMode,
                           DWORD creationDisposition, DWORD flagsAndAttributes) override;
    sys::BOOL CloseHandle(sys::HANDLE handle) override;
    sys::BOOL DeviceIoControl(sys::HANDLE device, DWORD code, sys::LPVOID in, DWORD inSize,
                              sys::LPVOID out, DWORD outSize, DWORD* bytesReturned) override;
    sys::BOOL SetFilePointer(sys::HANDLE file, sys::LARGE_INTEGER distance,
                             sys::LARGE_INTEGER* newPosition, DWORD moveMethod) override;
    sys::BOOL ReadFile(sys::HANDLE file, sys::LPVOID buffer, DWORD bytesToRead,
                       DWORD* bytesRead) override;
    sys::BOOL WriteFile(sys::HANDLE file, sys::LPCVOID buffer, DWORD bytesToWrite,
                        DWORD* bytesWritten) override;
    sys::BOOL ReadFileOverlapped(sys::HANDLE file, sys::LPVOID buffer, DWORD bytesToRead,
                                 sys::OVERLAPPED* overlapped) override;
    sys::BOOL WriteFileOverlapped(sys::HANDLE file, sys::LPCVOID buffer, DWORD bytesToWrite,
                                  sys::OVERLAPPED* overlapped) override;
    sys::BOOL GetOverlappedResult(sys::HANDLE file, sys::OVERLAPPED* overlapped, DWORD* transferred,
                                  sys::BOOL wait) override;
    sys::BOOL FlushFileBuffers(sys::HANDLE file) override;
    sys::HANDLE FindFirstVolume(sys::LPWSTR volumeName, DWORD bufferLength) override;
    sys::BOOL FindNextVolume(sys::HANDLE findVolume, sys::LPWSTR volumeName,
                             DWORD bufferLength) override;
    sys::BOOL FindVolumeClose(sys::HANDLE findVolume) override;
    sys::BOOL GetVolumePathNames(sys::LPCWSTR volumeName, sys::LPWSTR names, DWORD bufferLength,
                                 DWORD* returnLength) override;
    sys::UINT GetWindowsDirectory(sys::LPWSTR buffer, sys::UINT size) override;

  private:
    std::unique_ptr<SimMachineImpl> m_impl;
};

}  // namespace sim
