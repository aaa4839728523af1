// Setting up and inspecting the simulated disks' firmware models and the machine's clock.
#include <stdexcept>

#include "sim_firmware.h"

namespace sim {

namespace {

using Lock = std::lock_guard<std::mutex>;

[[noreturn]] void Invalid(const std::string& what) {
    throw std::invalid_argument(what);
}

void CheckRun(double seconds, const std::optional<double>& failAt) {
    if (!(seconds >= 0))
        Invalid("an operation cannot take negative time");
    if (failAt && !(*failAt >= 0 && *failAt <= 1))
        Invalid("a failure point is a fraction from 0 to 1");
}

void NeedAta(const DiskState& d) {
    if (!d.ata)
        Invalid("an ATA firmware model needs an ATA disk (Identify first)");
}

void NeedScsi(const DiskState& d) {
    if (d.ata || d.nvme)
        Invalid("a SCSI firmware model needs a disk that is neither ATA nor NVMe");
}

}  // namespace

#define SIM_DISK              \
    Lock lock(m_impl->mutex); \
    DiskState& d = m_impl->disks[m_index]

SimDisk& SimDisk::AtaSecurity(const AtaSecurityModel& model) {
    SIM_DISK;
    NeedAta(d);
    CheckRun(model.eraseSeconds, std::nullopt);
    if (model.locked && !model.userPassword)
        Invalid("only a disk with a user password can be locked");
    if (model.userPassword && model.userPassword->size() > 32)
        Invalid("an ATA password has at most 32 bytes");
    d.security = model;
    d.unlockAttempts = 0;
    d.erasePrepared = false;
    return *this;
}

SimDisk& SimDisk::AtaSanitize(const AtaSanitizeModel& model) {
    SIM_DISK;
    NeedAta(d);
    CheckRun(model.seconds, model.failAt);
    d.ataSanitize = model;
    return *this;
}

SimDisk& SimDisk::HostProtectedArea(std::uint64_t accessibleSectors) {
    SIM_DISK;
    NeedAta(d);
    const std::uint64_t native = d.dcoNative ? *d.dcoNative : d.sectorCount;
    if (accessibleSectors == 0 || accessibleSectors > native)
        Invalid("the accessible sectors must be 1 to the native count");
    d.hpaCurrent = d.hpaKept = accessibleSectors;
    return *this;
}

SimDisk& SimDisk::HostKeepsSize(bool keeps) {
    SIM_DISK;
    d.hostSectors.reset();
    if (keeps)
        d.hostSectors = sim::AccessibleSectors(d);
    return *this;
}

SimDisk& SimDisk::DeviceConfigurationOverlay(std::uint64_t nativeSectors) {
    SIM_DISK;
    NeedAta(d);
    if (nativeSectors == 0 || nativeSectors > d.sectorCount)
        Invalid("the overlay's native count must be 1 to the disk's sector count");
    if (d.hpaCurrent && *d.hpaCurrent > nativeSectors)
        Invalid("the Host Protected Area leaves more sectors than the overlay");
    d.dcoNative = nativeSectors;
    return *this;
}

SimDisk& SimDisk::AccessibleMaxAddress(bool present) {
    SIM_DISK;
    NeedAta(d);
    d.accessibleMax = present;
    return *this;
}

SimDisk& SimDisk::ScsiSanitize(const ScsiSanitizeModel& model) {
    SIM_DISK;
    NeedScsi(d);
    CheckRun(model.seconds, model.failAt);
    d.scsiSanitize = model;
    return *this;
}

SimDisk& SimDisk::ScsiRotationRate(WORD rate) {
    SIM_DISK;
    NeedScsi(d);
    d.scsiRotation = rate;
    return *this;
}

SimDisk& SimDisk::ScsiUnmap(bool supported) {
    SIM_DISK;
    NeedScsi(d);
    d.scsiUnmap = supported;
    return *this;
}

SimDisk& SimDisk::Nvme(const NvmeModel& model) {
    SIM_DISK;
    if (d.ata || d.scsiSanitize || d.scsiRotation || d.scsiUnmap)
        Invalid("an NVMe disk is neither ATA nor SCSI");
    CheckRun(model.sanitizeSeconds, model.failAt);
    CheckRun(model.formatSeconds, std::nullopt);
    if (model.activeNamespaces == 0 || model.activeNamespaces > 1024)
        Invalid("an NVMe controller has 1 to 1024 active namespaces here");
    if (model.model.size() > 40 || model.serial.size() > 20 || model.firmware.size() > 8)
        Invalid("an NVMe identity text is longer than its field");
    d.nvme = model;
    d.busType = sys::BusTypeNvme;
    return *this;
}

SimDisk& SimDisk::AtaCommandFails(BYTE command, DWORD error) {
    SIM_DISK;
    if (!error)
        Invalid("a failure needs a non-zero error code");
    d.ataCommandFails[command] = error;
    return *this;
}

SimDisk& SimDisk::NvmeCommandFails(BYTE opcode, WORD status) {
    SIM_DISK;
    if (!status)
        Invalid("a failing completion needs a non-zero status");
    d.nvmeCommandFails[opcode] = status;
    return *this;
}

SimDisk& SimDisk::PowerCycle() {
    SIM_DISK;
    sim::PowerCycle(*m_impl, d);
    return *this;
}

std::vector<AtaPassThroughRecord> SimDisk::AtaPassThroughs() const {
    SIM_DISK;
    return d.ataRecords;
}

std::vector<NvmeCommandRecord> SimDisk::NvmeCommands() const {
    SIM_DISK;
    return d.nvmeRecords;
}

std::uint64_t SimDisk::AccessibleSectors() const {
    SIM_DISK;
    return sim::AccessibleSectors(d);
}

bool SimDisk::SanitizeRunning() const {
    SIM_DISK;
    Settle(d, m_impl->clock);
    return d.run.state == SanitizeRun::State::Running;
}

SimMachine& SimMachine::AdvanceClock(double seconds) {
    {
        Lock lock(m_impl->mutex);
        if (!(seconds >= 0))
            Invalid("the clock does not go back");
        m_impl->clock += seconds;
    }
    m_impl->clockMoved.notify_all();
    return *this;
}

double SimMachine::ClockSeconds() const {
    Lock lock(m_impl->mutex);
    return m_impl->clock;
}

}  // namespace sim
