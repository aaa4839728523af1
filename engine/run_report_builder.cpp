#include "engine/run_report_builder.h"

#include <cstdio>

#include "disklib/drive.h"
#include "engine/custom_scheme.h"
#include "engine/dsx_scheme.h"
#include "sys/utf.h"
#include "sys/windows1252.h"

#if defined(_WIN32)
#include <cstdlib>
#else
#include <unistd.h>
#endif

namespace report {

namespace {

using Getter = int (Drive::*)(unsigned char*, sys::DWORD, unsigned long*) const;

// An 8-bit identity text of the drive as UTF-8 (the bytes read as Windows-1252), blanks at
// both ends dropped.
std::string Identity(const Drive& drive, Getter getter) {
    unsigned char text[128] = {};
    unsigned long length = 0;
    if (!(drive.*getter)(text, sizeof text, &length))
        return {};
    std::string bytes(reinterpret_cast<char*>(text), std::min<unsigned long>(length, sizeof text));
    bytes.resize(std::char_traits<char>::length(bytes.c_str()));
    const auto first = bytes.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    bytes = bytes.substr(first, bytes.find_last_not_of(' ') - first + 1);
    return sys::Utf8FromUtf16(sys::WidenFrom1252(bytes));
}

std::string Bytes(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "bytes 0x%02X", value & 0xFF);
    return text;
}

std::string CustomPattern(const CustomScheme& custom) {
    std::string what;
    switch (custom.GetMode()) {
        case CustomScheme::FillOnes:
            what = Bytes(0xFF);
            break;
        case CustomScheme::FillRandom:
            what = "random";
            break;
        case CustomScheme::FillText:
            what = "text";
            break;
        default:
            what = Bytes(0x00);
    }
    if (custom.GetSignatureAtEnd())
        what += ", signature at the end";
    if (custom.GetSectorNumberAtStart())
        what += ", sector number at the start";
    return what;
}

}  // namespace

std::string DescribePass(SchemeKind kind, WipeScheme& scheme, std::uint32_t pass) {
    switch (kind) {
        case SchemeKind::Dod:
            return pass == 0 ? Bytes(0xAA) : pass == 1 ? Bytes(0x55) : "random";
        case SchemeKind::Vsitr:
            return pass >= 6 ? Bytes(0xAA) : Bytes(pass % 2 == 0 ? 0x00 : 0xFF);
        case SchemeKind::Schneier:
            return pass == 0 ? Bytes(0xFF) : pass == 1 ? Bytes(0x00) : "random";
        case SchemeKind::Gutmann:
            if (pass < 4 || pass > 30)
                return "random";
            if (pass == 4)
                return Bytes(0x55);
            if (pass == 5)
                return Bytes(0xAA);
            if (pass <= 8 || (pass >= 25 && pass <= 27))
                return "pattern 92 49 24";
            if (pass <= 24)
                return Bytes(static_cast<int>((pass - 9) * 0x11));
            return "pattern 6D B6 DB";
        case SchemeKind::Dsx: {
            if (!scheme.IsWritePass(pass))
                return "read-back of pass " + std::to_string(pass);
            if (pass < 2)
                return Bytes(0x00);
            if (pass < 4)
                return Bytes(0xFF);
            const auto* dsx = dynamic_cast<const DsxScheme*>(&scheme);
            return dsx ? std::string("text \"") + dsx->GetStampText() + "\"" : "text";
        }
        case SchemeKind::Custom: {
            const auto* custom = dynamic_cast<const CustomScheme*>(&scheme);
            return custom ? CustomPattern(*custom) : "custom";
        }
    }
    return {};
}

std::string BusName(unsigned busType) {
    static const char* const kNames[] = {"",
                                         "SCSI",
                                         "ATAPI",
                                         "ATA",
                                         "IEEE 1394",
                                         "SSA",
                                         "Fibre Channel",
                                         "USB",
                                         "RAID",
                                         "iSCSI",
                                         "SAS",
                                         "SATA",
                                         "SD",
                                         "MMC",
                                         "virtual",
                                         "file-backed virtual",
                                         "storage spaces",
                                         "NVMe"};
    return busType < std::size(kNames) ? kNames[busType] : "";
}

std::string HostName() {
#if defined(_WIN32)
    const char* name = std::getenv("COMPUTERNAME");
    return name ? name : "";
#else
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
#endif
}

void DescribeIdentity(const Drive& drive, Disk* d) {
    if (drive.IsAta()) {
        d->model = Identity(drive, &Drive::GetIdeDriveModelNo);
        d->serial = Identity(drive, &Drive::GetIdeDriveSerialNo);
        d->firmware = Identity(drive, &Drive::GetIdeDriveFirmwareRevision);
    } else {
        d->vendor = Identity(drive, &Drive::GetScsiVendorId);
        d->model = Identity(drive, &Drive::GetScsiProductId);
        d->firmware = Identity(drive, &Drive::GetScsiProductRevision);
        d->serial = Identity(drive, &Drive::GetSerialNumber);
    }
    if (d->model.empty())
        d->model = Identity(drive, &Drive::GetProductId);
    if (d->vendor.empty() && !drive.IsAta())
        d->vendor = Identity(drive, &Drive::GetVendorId);
}

Report ReportOfRun(const RunFacts& f) {
    Report r;
    r.toolName = f.toolName;
    r.toolVersion = f.toolVersion;
    r.host = HostName();
    r.operatorName = f.operatorName;
    r.started = f.started;
    r.ended = f.ended;
    r.logPath = f.logPath;
    r.logSha256 = f.logSha256;
    r.warnings = f.warnings;
    r.generator =
        f.generator.empty() ? "byte random generator, seeded from the clock" : f.generator;
    const SchemeEntry& entry = SchemeOf(f.scheme);
    r.schemeName = entry.name;
    r.schemeTitle = sys::Utf8FromUtf16(entry.title);

    Disk& d = r.disk;
    d.device = f.device;
    d.image = f.image;
    d.media = f.media.empty() ? "unknown" : f.media;
    if (Drive* drive = f.drive) {
        DescribeIdentity(*drive, &d);
        d.bus = f.image ? "" : BusName(drive->GetBusType());
        const std::int64_t sectors = drive->GetSectors().QuadPart;
        d.sectors = sectors > 0 ? static_cast<std::uint64_t>(sectors) : 0;
        d.sectorSize = drive->GetBytesPerSector();
    }

    if (const EraseJob* job = f.job) {
        r.passCount = job->passCount;
        WipeScheme* scheme = job->scheme;
        for (const PassRecord& record : job->passRecords) {
            Pass pass;
            pass.number = record.pass + 1;
            pass.write = !record.verification && (!scheme || scheme->IsWritePass(record.pass));
            pass.pattern = record.verification
                               ? "verification of pass " + std::to_string(record.pass + 1)
                           : scheme ? DescribePass(f.scheme, *scheme, record.pass)
                                    : "";
            pass.started = record.started;
            pass.ended = record.ended;
            pass.bytes = record.sectorsDone * d.sectorSize;
            if (record.verification)
                pass.bytes = 0;
            pass.sectorErrors = record.errors;
            pass.completed = record.completed;
            r.passes.push_back(pass);
        }
        const VerificationCounts& v = job->verification;
        switch (job->verify) {
            case VerifyMode::none:
                r.verification.method = VerifyMethod::none;
                break;
            case VerifyMode::last:
                r.verification.method = VerifyMethod::lastPass;
                break;
            case VerifyMode::all:
                r.verification.method = VerifyMethod::allPasses;
                break;
            case VerifyMode::sample:
                r.verification.method = VerifyMethod::sampled;
                break;
        }
        r.verification.sectorsChecked = v.sectorsChecked;
        r.verification.mismatches = v.mismatches;
        r.verification.readErrors = v.readErrors;
        if (job->verify == VerifyMode::sample) {
            r.verification.subsections = v.sample.size() > 2 ? kSampleSubsections : 1;
            for (const SampleRange& range : v.sample)
                r.verification.sampledSectors.push_back(range.first);
        }
        r.sectorErrors = job->sectorErrors.load();
        const bool verifyBad =
            v.mismatches || v.readErrors || v.stopped || !job->verifyFailure.empty();
        if (!f.failure.empty()) {
            r.outcome = Outcome::failed;
            r.failure = f.failure;
        } else if (!f.completed) {
            r.outcome = Outcome::aborted;
            r.abortedAtSector = job->sector;
            r.abortedAtPass = job->pass + 1;
        } else if (job->verify != VerifyMode::none && verifyBad) {
            r.outcome = Outcome::verificationFailed;
            if (!job->verifyFailure.empty())
                r.failure = job->verifyFailure;
        } else if (r.sectorErrors > 0) {
            r.outcome = Outcome::completedWithErrors;
        } else {
            r.outcome = Outcome::completed;
        }
    }
    // Without a whole log the run cannot be shown to be what the report says.
    if (!f.logWritten)
        r.warnings.push_back("the erase log is incomplete or missing");
    return r;
}

}  // namespace report
