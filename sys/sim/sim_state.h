// The simulated machine's state, shared by its builder and its platform calls.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "host_file.h"
#include "sim/sim_machine.h"

namespace sim {

/// A failing request: the error it ends with, or how a SCSI command ends.
struct Fault {
    DWORD error = 0;
    ScsiOutcome outcome = ScsiOutcome::Fails;
};

/// A sanitize (or any firmware erase that runs in the background) on a disk.
struct SanitizeRun {
    enum class State { Idle, Running, Failed } state = State::Idle;
    enum class Kind { Crypto, Block, Overwrite } kind = Kind::Block;
    double start = 0, seconds = 0;
    std::optional<double> failAt;
    std::uint32_t pattern = 0;
    bool lastSucceeded = false;
    bool everRun = false;
    std::uint32_t nvmeCdw10 = 0;  // the Sanitize command's dword 10, for the status log
};

/// What the sectors nobody wrote since the last firmware erase read as.
struct Background {
    enum class Kind { Zero, Pattern, Scramble } kind = Kind::Zero;
    std::uint32_t pattern = 0;
    std::uint64_t seed = 0;
};

struct AdapterState {
    sys::DEVINST instance = 0;
    std::u16string id;
    std::optional<std::u16string> description;
    std::optional<DWORD> descriptionFails;
    std::optional<sys::CONFIGRET> idFails;
};

struct DiskState {
    std::u16string path;
    std::u16string id;  // instance identifier
    sys::DEVINST instance = 0;
    sys::DEVINST parent = 0;
    std::optional<sys::CONFIGRET> parentFails;
    std::optional<DWORD> detailFails;
    std::optional<DWORD> openFails;
    bool inUse = false;  // exclusive opens are refused

    std::uint64_t sectorCount = 2048;
    DWORD bytesPerSector = 512;
    std::map<std::uint64_t, std::vector<BYTE>> sparse;  // written sectors only
    std::shared_ptr<sys::hostfile::HostFile> image;     // the image file behind the disk, if any
    std::uint64_t imageBytes = 0;                       // size of the image file

    BYTE busType = sys::BusTypeScsi;
    std::optional<DWORD> adapterFails;
    std::optional<DescriptorSpec> descriptorSpec;  // unset and no raw: a descriptor without strings
    std::optional<std::vector<BYTE>> descriptorRaw;
    std::optional<DWORD> descriptorRawSize;
    std::optional<DWORD> descriptorFails;
    std::optional<DWORD> descriptorBodyFails;
    bool ata = false;
    std::optional<IdentifyData> identify;
    std::optional<DWORD> identifyFails;
    InquiryData inquiry;
    std::optional<Fault> inquiryFails;
    std::optional<std::uint32_t> rc10Lba;
    DWORD rc10Block = 0;
    std::optional<Fault> rc10Fails;
    std::optional<std::uint64_t> rc16Lba;
    DWORD rc16Block = 0;
    std::optional<Fault> rc16Fails;
    std::optional<sys::SCSI_ADDRESS> scsiAddress;
    DWORD scsiAddressError = sys::ERROR_INVALID_FUNCTION;
    std::optional<sys::DISK_CONTROLLER_NUMBER> controller;
    DWORD controllerError = sys::ERROR_INVALID_FUNCTION;
    std::optional<sys::DISK_GEOMETRY> geometry;
    std::optional<DWORD> geometryFails;
    std::optional<DWORD> deviceNumber;
    std::optional<DWORD> deviceNumberFails;
    std::optional<std::u16string> locationInformation;  // SPDRP_LOCATION_INFORMATION

    // Firmware models.
    std::optional<AtaSecurityModel> security;  // frozen, password and lock are its live state
    int unlockAttempts = 0;
    bool erasePrepared = false;
    std::optional<AtaSanitizeModel> ataSanitize;  // frozen is its live state
    std::optional<ScsiSanitizeModel> scsiSanitize;
    std::optional<NvmeModel> nvme;
    std::optional<WORD> scsiRotation;
    std::optional<bool> scsiUnmap;
    std::optional<std::uint64_t> dcoNative;   // the overlay's native count; factory = sectorCount
    std::optional<std::uint64_t> hpaKept;     // accessible sectors after a power cycle
    std::optional<std::uint64_t> hpaCurrent;  // accessible sectors now
    bool accessibleMax = false;
    std::optional<std::uint64_t> hostSectors;  // the size the system keeps; unset: it follows
    bool nativeJustRead = false;               // the last ATA command was READ NATIVE MAX ADDRESS
    std::map<BYTE, DWORD> ataCommandFails;
    std::map<BYTE, WORD> nvmeCommandFails;
    SanitizeRun run;
    Background background;
    std::uint64_t scrambles = 0;  // crypto erases so far, each one a new key
    std::vector<AtaPassThroughRecord> ataRecords;
    std::vector<NvmeCommandRecord> nvmeRecords;

    std::map<std::uint64_t, DWORD> readFaults, writeFaults, seekFaults;
    std::map<std::uint64_t, std::int64_t> seekLands;
    std::set<std::uint64_t> corrupt;
    std::set<std::uint64_t> shortTransfers;
    bool readOnly = false;
    std::optional<DWORD> flushFails;

    std::vector<std::uint64_t> written;
    std::uint64_t readCount = 0;
    std::vector<std::uint64_t> flushes;  // sectors written before each flush
    std::vector<std::int64_t> seeks;
    std::vector<DWORD> requests;
    std::vector<PassThroughRecord> passThroughs;
    int openHandles = 0;
    int exclusiveHandles = 0;
};

struct VolumeState {
    std::u16string name;
    std::vector<sys::DISK_EXTENT> extents;
    std::vector<std::u16string> paths;
    std::optional<DWORD> openFails;
    std::optional<DWORD> secondExtentsFails;
    std::optional<DWORD> pathNamesFail;
};

enum class HandleKind { Disk, Volume, File, FindVolume };

struct HandleEntry {
    HandleKind kind = HandleKind::Disk;
    std::size_t index = 0;  // disk or volume index; next volume for a search
    std::int64_t position = 0;
    std::shared_ptr<sys::hostfile::HostFile> file;  // a plain file's
    bool canRead = false;
    bool canWrite = false;
    bool exclusive = false;  // a disk opened with share mode 0
    int extentsRequests = 0;
};

struct SetEntry {
    std::vector<std::size_t> disks;    // interfaces, a snapshot taken when the set was made
    std::vector<sys::DEVINST> opened;  // devices opened into the set by instance id
};

struct SimMachineImpl {
    mutable std::mutex mutex;
    std::vector<AdapterState> adapters;
    std::vector<DiskState> disks;
    std::vector<VolumeState> volumes;
    std::u16string windowsDirectory = u"C:\\WINDOWS";
    std::optional<DWORD> windowsDirectoryFails;
    std::optional<std::string> driveRoot;  // host folder, UTF-8
    std::optional<DWORD> fileCreateFails;
    std::optional<std::uint64_t> fileWriteLimit;
    DWORD fileWriteError = 0;
    std::uint64_t fileBytesWritten = 0;
    std::optional<DWORD> classDevsFails;
    std::optional<DWORD> findFirstVolumeFails;

    // Overlapped disk transfers held back until one of them is asked for (DeferOverlapped).
    struct DeferredTransfer {
        sys::HANDLE file;
        void* buffer;
        DWORD bytes;
        sys::OVERLAPPED* overlapped;
        bool write;
    };
    bool deferOverlapped = false;
    std::vector<DeferredTransfer> deferred;
    std::size_t mostInFlight = 0;
    std::uint64_t generatedVolumes = 0;
    double clock = 0;  // seconds; the firmware models measure their operations with it
    /// Told whenever the clock moves; a command that runs on the clock waits on it (with the
    /// machine's mutex, which the waiting gives up meanwhile).
    std::condition_variable_any clockMoved;

    /// Lets `seconds` of the clock pass for a command: at once, or (`waits`) until other
    /// threads have moved the clock on that far. Called with the mutex held.
    void RunFor(double seconds, bool waits) {
        const double end = clock + seconds;
        if (!waits) {
            clock = end;
            return;
        }
        clockMoved.wait(mutex, [&] { return clock >= end; });
    }

    std::unordered_map<std::uintptr_t, HandleEntry> handles;
    std::unordered_map<std::uintptr_t, SetEntry> sets;
    std::uintptr_t nextHandle = 0;
    std::uintptr_t nextSet = 0;

    AdapterState* FindAdapter(sys::DEVINST instance) {
        for (AdapterState& a : adapters)
            if (a.instance == instance)
                return &a;
        return nullptr;
    }
    DiskState* FindDiskByInstance(sys::DEVINST instance) {
        for (DiskState& d : disks)
            if (d.instance == instance)
                return &d;
        return nullptr;
    }
    bool InstanceTaken(sys::DEVINST instance) const {
        for (const AdapterState& a : adapters)
            if (a.instance == instance)
                return true;
        for (const DiskState& d : disks)
            if (d.instance == instance)
                return true;
        return false;
    }
    /// The disk, volume or file behind a handle; null for anything else.
    HandleEntry* Object(void* handle) {
        auto it = handles.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == handles.end() || it->second.kind == HandleKind::FindVolume)
            return nullptr;
        return &it->second;
    }
    DWORD DeviceNumberOf(std::size_t index) const {
        const DiskState& d = disks[index];
        return d.deviceNumber ? *d.deviceNumber : static_cast<DWORD>(index);
    }
};

}  // namespace sim
