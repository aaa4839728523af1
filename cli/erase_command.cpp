// `zelwipe erase`, step by step: the target, its disk among the machine's, the refusals of
// Start, the confirmation, the job, the run and the summary.
#include "cli/erase_command.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "cli/confirmation.h"
#include "cli/erase_report.h"
#include "cli/erase_session.h"
#include "cli/erase_setup.h"
#include "cli/erase_summary.h"
#include "cli/erase_target.h"
#include "cli/progress_display.h"
#include "cli/shelf_command.h"
#include "disklib/drive.h"
#include "disklib/drive_capabilities.h"
#include "disklib/sanitize.h"
#include "engine/custom_scheme.h"
#include "engine/erase_job.h"
#include "engine/fast_random.h"
#include "engine/scheme_catalogue.h"
#include "engine/start_refusals.h"
#include "engine/transfer_settings.h"
#include "sys/fileapi.h"
#include "sys/image_platform.h"
#include "sys/utf.h"
#include "sys/windows1252.h"
#include "zel/version.h"

namespace zelwipe {

// The scheme's list text, as the main window shows it.
std::string SchemeTitle(SchemeKind scheme) {
    return sys::Utf8FromUtf16(SchemeOf(scheme).title);
}

// Sectors per transfer for the disk; refused (a usage fault) when --transfer is smaller than
// one of its sectors.
Refused TransferSectors(const EraseOptions& o, const Target& target, const DiskGeometry& disk,
                        std::uint32_t* sectors) {
    *sectors = o.transferBytes == 0 ? 1 : o.transferBytes / disk.sectorSize;
    if (*sectors == 0)
        return Refusal{"--transfer " + std::to_string(o.transferBytes) +
                           " is smaller than one sector of " + target.shown + " (" +
                           std::to_string(disk.sectorSize) + " bytes)",
                       true};
    return std::nullopt;
}

std::unique_ptr<WipeScheme> MakeScheme(const EraseOptions& o) {
    if (o.scheme != SchemeKind::Custom)
        return NewScheme(o.scheme, o.clock);
    std::unique_ptr<CustomScheme> custom = NewCustomScheme(o.clock);
    custom->SetMode(o.mode.value_or(CustomScheme::FillZeros));
    custom->SetPassCount(o.passes.value_or(SchemeOf(SchemeKind::Custom).passCount));
    // The options dialog always stores what it shows, and it shows the program's default text
    // and signature where the scheme has none; runs without --text or --signature get the same.
    const std::string text = sys::NarrowTo1252(o.text ? sys::Utf16FromUtf8(*o.text)
                                                      : std::u16string(kDefaultCustomText));
    const std::string signature = sys::NarrowTo1252(
        o.signature ? sys::Utf16FromUtf8(*o.signature) : std::u16string(kDefaultSignature));
    custom->SetText(reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<std::uint32_t>(text.size()));
    custom->SetSignature(reinterpret_cast<const unsigned char*>(signature.data()),
                         static_cast<std::uint32_t>(signature.size()));
    custom->SetSignatureAtEnd(o.signatureAtEnd ? 1 : 0);
    custom->SetSectorNumberAtStart(o.sectorNumber ? 1 : 0);
    return custom;
}

Refused UseGenerator(const EraseOptions& o, WipeScheme& scheme, std::string* generator) {
    generator->clear();
    if (o.generator != Generator::Fast)
        return std::nullopt;
    std::shared_ptr<const FastRandom> fast;
    try {
        fast = FastRandom::Create();
    } catch (const std::runtime_error& e) {
        return Refusal{e.what()};
    }
    if (scheme.UseFastRandom(std::move(fast)))
        *generator = std::string(FastRandom::Name()) +
                     ", keyed from the system's random source, the key kept in memory for the "
                     "run only";
    return std::nullopt;
}

// The job as the main window's Start leaves it, with the front end's own settings.
void PrepareJob(EraseJob& job, Drive& drive, WipeScheme& scheme, const DiskGeometry& disk,
                std::uint32_t transferSectors, const std::string& logPath, VerifyMode verify) {
    job.drive = &drive;
    job.scheme = &scheme;
    job.pass = 0;
    job.sector = 0;
    job.passCount = scheme.GetPassCount();
    job.stop.store(0);
    job.running = 1;
    // The main window's choice for the disk, at this transfer size: progress points every
    // twentieth of a pass, so that the lines progress reaches each tenth.
    ApplyTransferSettings(
        ChooseTransferSettings(disk.sectors, disk.sectorSize, transferSectors * disk.sectorSize),
        job);
    job.logPath = sys::Utf16FromUtf8(logPath);
    job.verify = verify;
}

// The bytes the system lets a program reach on the disk at `path` (its end as a file); 0 when
// it cannot be learned.
std::uint64_t ReachableBytes(const std::u16string& path) {
    sys::HANDLE h = sys::CreateFileW(path.c_str(), sys::GENERIC_READ,
                                     sys::FILE_SHARE_READ | sys::FILE_SHARE_WRITE, nullptr,
                                     sys::OPEN_EXISTING, 0, nullptr);
    if (h == sys::INVALID_HANDLE_VALUE)
        return 0;
    sys::LARGE_INTEGER zero{}, end{};
    const bool ok = sys::SetFilePointerEx(h, zero, &end, sys::FILE_END);
    sys::CloseHandle(h);
    return ok && end.QuadPart > 0 ? static_cast<std::uint64_t>(end.QuadPart) : 0;
}

// An overwrite reaches only what the host can address: a disk whose Host Protected Area hides
// sectors is refused unless the area is to be opened for the run.
Refused CheckHiddenArea(const zel_disklib::DriveCapabilities& caps, const EraseOptions& o,
                        const Target& target) {
    const std::uint64_t hidden = caps.hidden.HpaSectors();
    if (hidden == 0 || o.hpaRestore)
        return std::nullopt;
    return Refusal{target.shown + ": " + std::to_string(hidden) +
                   " sectors are hidden by a Host Protected Area, which an overwrite cannot "
                   "reach; give --hpa restore to make them addressable for this run (until the "
                   "next power cycle) and erase them too"};
}

// Opens the Host Protected Area for the run: the native max address until the next power
// cycle, then the disk found again with every native sector, held for the erasure.
Refused RestoreHiddenArea(const zel_disklib::DriveCapabilities& caps, const Target& target,
                          std::unique_ptr<Drive>* drive, DiskGeometry* disk) {
    const zel_disklib::HpaRestoreResult r = zel_disklib::RestoreNativeMaxAddress(**drive, caps);
    if (!r.ok)
        return Refusal{target.shown + ": the Host Protected Area cannot be opened: " + r.message +
                       "; nothing was written"};
    // The disk is asked again, as a new Drive: the old one keeps the size it found first.
    (*drive)->ReleaseExclusive();
    std::unique_ptr<Drive> fresh;
    if (const Refused refused = FindDrive(target, &fresh))
        return refused;
    if (const Refused refused = CheckDrive(*fresh, target.shown, disk))
        return refused;
    const std::uint64_t wanted = r.nativeSectors * disk->sectorSize;
    if (static_cast<std::uint64_t>(disk->sectors) != r.nativeSectors ||
        ReachableBytes(target.path) < wanted)
        return Refusal{target.shown + ": the drive now reports " + std::to_string(r.nativeSectors) +
                       " sectors, but the system still reaches fewer, so the hidden sectors "
                       "cannot be erased; nothing was written (a power cycle closes the area "
                       "again)"};
    *drive = std::move(fresh);
    return std::nullopt;
}

// --progress auto: a bar on a terminal, lines otherwise.
ProgressMode ShownProgress(ProgressMode asked, const Console& console) {
    if (asked != ProgressMode::Auto)
        return asked;
    return console.errIsTerminal ? ProgressMode::Bar : ProgressMode::Lines;
}

int EraseCommand(const EraseOptions& o, Environment& environment) {
    if (IsShelfErasure(o))
        return ShelfCommand(o, environment);
    Console& console = environment.console;

    if (environment.hostFiles) {
        if (const Refused refused = CheckLogPath(o.logPath))
            return Refuse(console, *refused);
    }
    Target target;
    if (const Refused refused =
            PrepareTarget(o.target, o.sectorSize, MachineOf(environment), &target))
        return Refuse(console, *refused);
    sys::ScopedPlatform guard(*target.platform);

    std::unique_ptr<Drive> drive;
    if (const Refused refused = FindDrive(target, &drive))
        return Refuse(console, *refused);

    DiskGeometry disk;
    std::uint32_t transferSectors = 1;
    if (const Refused refused = CheckDrive(*drive, target.shown, &disk))
        return Refuse(console, *refused);
    if (const Refused refused = TransferSectors(o, target, disk, &transferSectors))
        return Refuse(console, *refused);

    ReportPlan reportPlan;
    if (const Refused refused = PlanReport(o, environment, &reportPlan))
        return Refuse(console, *refused);

    // What the firmware tells of the disk: what an overwrite cannot reach.
    const zel_disklib::DriveCapabilities caps = zel_disklib::ProbeCapabilities(*drive);
    if (const Refused refused = CheckHiddenArea(caps, o, target))
        return Refuse(console, *refused);
    std::vector<std::string> warnings = zel_disklib::OverwriteWarnings(caps);
    const bool restore = o.hpaRestore && caps.hidden.HpaSectors() > 0;
    if (restore) {
        const std::string hidden = std::to_string(caps.hidden.HpaSectors()) +
                                   " sectors are hidden by a Host Protected "
                                   "Area";
        std::replace(warnings.begin(), warnings.end(), hidden,
                     hidden + "; they are made addressable for this run and erased too");
    }

    const std::string scheme = SchemeTitle(o.scheme);
    if (const Refused refused = Confirm(*drive, target, scheme, o.yes, console, warnings))
        return Refuse(console, *refused);
    if (restore) {
        if (const Refused refused = RestoreHiddenArea(caps, target, &drive, &disk))
            return Refuse(console, *refused);
        if (const Refused refused = TransferSectors(o, target, disk, &transferSectors))
            return Refuse(console, *refused);
    }

    std::unique_ptr<WipeScheme> wipeScheme = MakeScheme(o);
    std::string generator;  // as the report names it; empty: the scheme's own
    if (const Refused refused = UseGenerator(o, *wipeScheme, &generator))
        return Refuse(console, *refused);
    EraseJob job;
    PrepareJob(job, *drive, *wipeScheme, disk, transferSectors, o.logPath, o.verify);

    const ProgressMode mode = ShownProgress(o.progress, console);
    const auto start = ProgressDisplay::Clock::now();
    const auto startedUtc = report::Clock::now();
    ProgressDisplay display(console.err, mode, job.passCount,
                            static_cast<std::uint64_t>(disk.sectors), disk.sectorSize, start);
    const RunOutcome outcome = RunErasure(job, display, mode == ProgressMode::Lines, start);
    if (!outcome.started) {
        drive->ReleaseExclusive();
        return Refuse(console, {sys::Utf8FromUtf16(kRefusalNotStarted)});
    }

    report::RunFacts facts;
    facts.toolName = "zelwipe";
    facts.toolVersion = zel::kVersion;
    facts.drive = drive.get();
    const bool host = environment.hostFiles;
    facts.device = target.image ? AbsoluteOnHost(target.shown, host) : target.shown;
    facts.image = target.image != nullptr;
    facts.scheme = o.scheme;
    facts.generator = generator;
    facts.job = &job;
    facts.completed = outcome.completed;
    facts.started = startedUtc;
    facts.ended = report::Clock::now();
    facts.logPath = AbsoluteOnHost(sys::Utf8FromUtf16(outcome.logPath), host);
    if (outcome.logOpened)
        facts.logSha256 = LogFingerprint(outcome.logPath);
    facts.logWritten = outcome.logOpened && outcome.logWritten;
    // What the overwrite could not reach, and a protected area opened for the run.
    facts.media = caps.medium == zel_disklib::Medium::SolidState ? "solid state"
                  : caps.medium == zel_disklib::Medium::Rotating ? "rotational"
                                                                 : "";
    facts.warnings.insert(facts.warnings.end(), warnings.begin(), warnings.end());
    if (restore)
        facts.warnings.push_back(
            "the Host Protected Area was opened for this run with a volatile "
            "SET MAX ADDRESS; all " +
            std::to_string(disk.sectors) + " native sectors were erased");
    const WrittenReport written = WriteReport(reportPlan, facts);

    EraseSummary summary{
        .shown = target.shown,
        .scheme = scheme,
        .generator = generator.empty() ? std::string() : FastRandom::Name(),
        .sectors = disk.sectors,
        .sectorSize = disk.sectorSize,
        .passCount = job.passCount,
        .errors = job.sectorErrors.load(),
        .flushError = target.image ? target.image->FlushError() : 0,
        .seconds = std::chrono::duration<double>(outcome.end - start).count(),
        .outcome = outcome,
        .verify = job.verify,
        .verification = job.verification,
        .verifyFailure = job.verifyFailure,
        .verifySeconds =
            [&job] {
                double seconds = 0;
                for (const PassRecord& r : job.passRecords)
                    if (r.verification)
                        seconds += std::chrono::duration<double>(r.ended - r.started).count();
                return seconds;
            }(),
        .reportWanted = reportPlan.wanted,
        .report = written,
    };
    PrintSummary(summary, console);
    return ExitCodeOf(summary);
}

}  // namespace zelwipe
