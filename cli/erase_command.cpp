// `zelwipe erase`, step by step: the target, its disk among the machine's, the refusals of
// Start, the confirmation, the job, the run and the summary.
#include "cli/erase_command.h"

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
#include "cli/overwrite_checks.h"
#include "cli/progress_display.h"
#include "cli/shelf_command.h"
#include "disklib/drive.h"
#include "disklib/drive_capabilities.h"
#include "engine/custom_scheme.h"
#include "engine/erase_job.h"
#include "engine/fast_random.h"
#include "engine/scheme_catalogue.h"
#include "engine/start_refusals.h"
#include "engine/transfer_settings.h"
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
    const zel_disklib::OverwritePlan plan = zel_disklib::PlanOverwrite(caps, o.hpaRestore);
    if (const Refused refused = CheckHiddenArea(plan, target))
        return Refuse(console, *refused);

    const std::string scheme = SchemeTitle(o.scheme);
    if (const Refused refused = Confirm(*drive, target, scheme, o.yes, console, plan.warnings))
        return Refuse(console, *refused);
    if (plan.restoreHpa) {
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
    AddOverwriteFacts(caps, plan, static_cast<std::uint64_t>(disk.sectors), &facts);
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
