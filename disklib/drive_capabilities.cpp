// The capability probe: read-only commands that tell what the disk is and what its firmware
// can erase.
#include "disklib/drive_capabilities.h"

#include <array>
#include <vector>

#include "disklib/drive.h"
#include "disklib/nvme_commands.h"
#include "disklib/scsi_commands.h"

namespace zel_disklib {

namespace {

constexpr sys::DWORD kScsiTimeout = 10;  // seconds
constexpr sys::DWORD kNvmeTimeout = 10;

Medium MediumOf(std::uint16_t rotationRate) {
    if (rotationRate == 1)
        return Medium::SolidState;
    if (rotationRate >= 0x0401 && rotationRate <= 0xFFFE)
        return Medium::Rotating;
    return Medium::Unknown;
}

void ProbeAta(Drive& drive, DriveCapabilities& caps) {
    caps.commandSet = CommandSet::Ata;
    std::array<std::uint8_t, 512> data{};
    const AtaResult r = drive.AtaCommand(AtaIdentifyDevice(), data.data(), data.size());
    if (!r.Ok())
        return;
    const AtaIdentity id = DecodeAtaIdentify(data);
    if (!id.valid)
        return;
    caps.rotationRate = id.rotationRate;
    caps.medium = MediumOf(id.rotationRate);
    caps.trim = id.trim;
    caps.security = id.security;

    caps.sanitizeCrypto = id.sanitizeCrypto;
    caps.sanitizeBlock = id.sanitizeBlock;
    caps.sanitizeOverwrite = id.sanitizeOverwrite;
    if (id.sanitizeSupported) {
        const AtaSanitizeStatus s = DecodeAtaSanitizeStatus(
            drive.AtaCommand(AtaSanitize(AtaSanitizeOperation::Status), nullptr, 0));
        caps.sanitizeFrozen = s.frozen;
        if (s.inProgress) {
            caps.sanitizeState = SanitizeState::InProgress;
            caps.sanitizeFraction = s.fraction;
        } else if (s.failed) {
            caps.sanitizeState = SanitizeState::Failed;
        } else if (s.commandOk || s.frozen) {
            caps.sanitizeState = SanitizeState::Idle;
        }
    }

    HiddenArea& h = caps.hidden;
    h.accessibleSectors = id.sectors;
    h.lba48 = id.lba48;
    h.hpaSupported = id.hpaSupported;
    h.accessibleMaxAddress = id.accessibleMaxAddress;
    h.dcoSupported = id.dcoSupported;
    if (id.hpaSupported || id.accessibleMaxAddress) {
        const AtaCommand read = id.accessibleMaxAddress ? AtaGetNativeMaxAddressExt()
                                : id.lba48              ? AtaReadNativeMaxAddressExt()
                                                        : AtaReadNativeMaxAddress();
        const AtaResult native = drive.AtaCommand(read, nullptr, 0);
        if (native.Ok())
            h.nativeSectors = native.lba + 1;
    }
    if (id.dcoSupported) {
        std::array<std::uint8_t, 512> dco{};
        if (drive.AtaCommand(AtaDeviceConfigurationIdentify(), dco.data(), dco.size()).Ok())
            if (auto max = DecodeDcoMaxLba(dco))
                h.dcoSectors = *max + 1;
    }
}

void ProbeScsi(Drive& drive, DriveCapabilities& caps, bool realScsi) {
    std::vector<std::uint8_t> pages(255);
    auto vpd = [&](std::uint8_t page, std::vector<std::uint8_t>& out) {
        const auto cdb = ScsiInquiryVpdCdb(page, static_cast<std::uint16_t>(out.size()));
        const ScsiResult r =
            drive.ScsiCommand(cdb.data(), cdb.size(), sys::SCSI_IOCTL_DATA_IN, out.data(),
                              static_cast<sys::DWORD>(out.size()), kScsiTimeout);
        if (!r.Good())
            return false;
        out.resize(r.transferred);
        return true;
    };
    if (realScsi)
        caps.commandSet = CommandSet::Scsi;
    if (!vpd(0x00, pages))
        pages.clear();  // no page list: neither rotation rate nor unmap is known
    if (ScsiVpdListed(pages, 0xB1)) {
        std::vector<std::uint8_t> b1(64);
        if (vpd(0xB1, b1)) {
            caps.rotationRate = DecodeScsiRotationRate(b1);
            caps.medium = MediumOf(caps.rotationRate);
        }
    }
    if (ScsiVpdListed(pages, 0xB2)) {
        std::vector<std::uint8_t> b2(64);
        if (vpd(0xB2, b2))
            caps.trim = DecodeScsiUnmap(b2);
    }
    if (!realScsi)
        return;

    auto supported = [&](ScsiSanitizeAction action) {
        std::array<std::uint8_t, 20> answer{};
        const auto cdb = ScsiReportOperationCodeCdb(
            kScsiSanitize, static_cast<std::uint8_t>(action), answer.size());
        const ScsiResult r = drive.ScsiCommand(cdb.data(), cdb.size(), sys::SCSI_IOCTL_DATA_IN,
                                               answer.data(), answer.size(), kScsiTimeout);
        return r.Good() && DecodeScsiOperationSupported(
                               std::span<const std::uint8_t>(answer.data(), r.transferred));
    };
    caps.sanitizeCrypto = supported(ScsiSanitizeAction::CryptoErase);
    caps.sanitizeBlock = supported(ScsiSanitizeAction::BlockErase);
    caps.sanitizeOverwrite = supported(ScsiSanitizeAction::Overwrite);

    std::array<std::uint8_t, 32> sense{};
    const auto cdb = ScsiRequestSenseCdb(static_cast<std::uint8_t>(sense.size()));
    const ScsiResult r = drive.ScsiCommand(cdb.data(), cdb.size(), sys::SCSI_IOCTL_DATA_IN,
                                           sense.data(), sense.size(), kScsiTimeout);
    if (r.Good()) {
        const ScsiSense s =
            DecodeScsiSense(std::span<const std::uint8_t>(sense.data(), r.transferred));
        if (s.SanitizeInProgress()) {
            caps.sanitizeState = SanitizeState::InProgress;
            caps.sanitizeFraction = s.fraction;
        } else if (s.SanitizeFailed()) {
            caps.sanitizeState = SanitizeState::Failed;
        } else if (s.valid) {
            caps.sanitizeState = SanitizeState::Idle;
        }
    }
}

void ProbeNvme(Drive& drive, DriveCapabilities& caps) {
    caps.commandSet = CommandSet::Nvme;
    caps.medium = Medium::SolidState;
    caps.rotationRate = 1;
    std::vector<std::uint8_t> data(kNvmeIdentifySize);
    auto admin = [&](const sys::NVME_COMMAND& c, std::vector<std::uint8_t>& out) {
        return drive
            .NvmeAdminCommand(c, NvmeData::FromDevice, out.data(),
                              static_cast<sys::DWORD>(out.size()), kNvmeTimeout)
            .Ok();
    };
    if (!admin(NvmeIdentify(1, 0), data))
        return;
    const NvmeController ctrl = DecodeNvmeController(data);
    if (!ctrl.valid)
        return;
    caps.trim = ctrl.datasetManagement;
    caps.nvmeSanicap = ctrl.sanicap;
    caps.nvmeFna = ctrl.fna;
    caps.sanitizeCrypto = ctrl.sanitizeCrypto;
    caps.sanitizeBlock = ctrl.sanitizeBlock;
    caps.sanitizeOverwrite = ctrl.sanitizeOverwrite;
    caps.formatUserData = ctrl.formatSupported;
    caps.formatCrypto = ctrl.formatSupported && ctrl.cryptoEraseSupported;
    caps.nvmeFormatAllNamespaces = ctrl.formatAllNamespaces || ctrl.eraseAllNamespaces;

    std::fill(data.begin(), data.end(), 0);
    if (admin(NvmeIdentify(0, kNvmeOwnNamespace), data)) {
        const NvmeNamespace ns = DecodeNvmeNamespace(data);
        caps.nvmeLbaFormat = ns.lbaFormat;
        caps.nvmeMetadataInline = ns.metadataInline;
        caps.nvmeProtection = ns.protection;
        caps.nvmeProtectionFirst = ns.protectionFirst;
        caps.nvmeDeallocatedReadsZero = ns.deallocatedReadsZero;
    } else {
        caps.formatUserData = caps.formatCrypto = false;  // its format is not known
    }
    std::fill(data.begin(), data.end(), 0);
    if (admin(NvmeIdentify(2, 0), data))
        caps.nvmeActiveNamespaces = CountNvmeActiveNamespaces(data);

    if (caps.sanitizeCrypto || caps.sanitizeBlock || caps.sanitizeOverwrite) {
        std::vector<std::uint8_t> log(kNvmeSanitizeLogSize);
        if (admin(NvmeGetLogPage(0x81, kNvmeSanitizeLogSize), log)) {
            const NvmeSanitizeLog l = DecodeNvmeSanitizeLog(log);
            switch (l.state) {
                case NvmeSanitizeLog::State::InProgress:
                    caps.sanitizeState = SanitizeState::InProgress;
                    caps.sanitizeFraction = l.fraction;
                    break;
                case NvmeSanitizeLog::State::Failed:
                    caps.sanitizeState = SanitizeState::Failed;
                    break;
                default:
                    caps.sanitizeState = SanitizeState::Idle;
                    break;
            }
        }
    }
}

}  // namespace

DriveCapabilities ProbeCapabilities(Drive& drive) {
    DriveCapabilities caps;
    const sys::STORAGE_BUS_TYPE bus = drive.GetBusType();
    if (drive.IsAta())
        ProbeAta(drive, caps);
    else if (bus == sys::BusTypeNvme)
        ProbeNvme(drive, caps);
    else
        ProbeScsi(drive, caps,
                  bus != sys::BusTypeVirtual && bus != sys::BusTypeFileBackedVirtual &&
                      bus != sys::BusTypeUnknown);
    return caps;
}

std::vector<std::string> OverwriteWarnings(const DriveCapabilities& caps) {
    std::vector<std::string> warnings;
    if (caps.medium == Medium::SolidState)
        warnings.push_back("an overwrite is Clear only; use sanitize for Purge");
    if (const std::uint64_t n = caps.hidden.HpaSectors())
        warnings.push_back(std::to_string(n) + " sectors are hidden by a Host Protected Area");
    if (const std::uint64_t n = caps.hidden.DcoSectors())
        warnings.push_back(std::to_string(n) +
                           " sectors are hidden by a Device Configuration Overlay, which the "
                           "program does not change");
    return warnings;
}

std::string ReportMedium(const DriveCapabilities& caps) {
    switch (caps.medium) {
        case Medium::SolidState:
            return "solid state";
        case Medium::Rotating:
            return "rotational";
        case Medium::Unknown:
            break;
    }
    return "unknown";
}

std::string MediumText(const DriveCapabilities& caps) {
    switch (caps.medium) {
        case Medium::SolidState:
            return "solid state";
        case Medium::Rotating:
            return "rotating (" + std::to_string(caps.rotationRate) + " rpm)";
        case Medium::Unknown:
            break;
    }
    return "unknown";
}

}  // namespace zel_disklib
