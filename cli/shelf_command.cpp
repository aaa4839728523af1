// `zelwipe erase` of several disks: the disks named (or chosen by --all), each checked as
// Start checks one, one confirmation for the set, one worker per disk all at once, and a
// table at the end.
#include "cli/shelf_command.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "cli/confirmation.h"
#include "cli/disk_listing.h"
#include "cli/disk_run.h"
#include "cli/erase_report.h"
#include "cli/erase_setup.h"
#include "cli/multi_progress.h"
#include "cli/overwrite_checks.h"
#include "cli/refusal.h"
#include "cli/shelf_session.h"
#include "cli/shelf_summary.h"
#include "cli/writable_disks_platform.h"
#include "disklib/digit_grouping.h"
#include "disklib/disk_columns.h"
#include "disklib/drive.h"
#include "disklib/drive_capabilities.h"
#include "disklib/drive_text.h"
#include "engine/erase_log.h"
#include "engine/fast_random.h"
#include "engine/run_report.h"
#include "engine/scheme_catalogue.h"
#include "engine/start_refusals.h"
#include "host.h"
#include "sys/forwarding_platform.h"
#include "sys/image_platform.h"
#include "sys/ioctl.h"
#include "sys/setupapi.h"
#include "sys/utf.h"
#include "zel/version.h"

namespace zelwipe {

DiskRun::~DiskRun() {
    // The drive's handles belong to the run's machine: closed there, before that machine goes.
    if (machine) {
        sys::ScopedThreadPlatform guard(*machine);
        drive.reset();
    }
}

namespace {

using Runs = std::vector<std::unique_ptr<DiskRun>>;

// --log with several disks names a folder: one that exists, or a new one made here. A
// symbolic link is refused, as a report folder is: the logs of root's run must not land
// where a link planted by someone else points.
Refused PlanLogFolder(const EraseOptions& o, std::string* folder) {
    folder->clear();
    if (o.logPath.empty())
        return std::nullopt;
    if (Refused refused = CheckNameIsUtf8("--log ", o.logPath))
        return refused;
    *folder = o.logPath;
    while (folder->size() > 1 && folder->back() == '/')
        folder->pop_back();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(
        std::filesystem::path(std::u8string(folder->begin(), folder->end())), error);
    if (status.type() == std::filesystem::file_type::not_found) {
        std::string why;
        if (!MakeOwnFolder(*folder, &why))
            return Refusal{"--log " + o.logPath +
                           ": the folder for the disks' logs cannot be made (" + why + ")"};
        return std::nullopt;
    }
    if (error)
        return Refusal{"--log " + o.logPath + ": the folder for the disks' logs cannot be made (" +
                       error.message() + ")"};
    if (std::filesystem::is_symlink(status))
        return Refusal{"--log " + o.logPath +
                       " is a symbolic link; name the folder for the disks' logs itself"};
    if (!std::filesystem::is_directory(status))
        return Refusal{"--log " + o.logPath +
                           " is no folder; with more than one disk, --log names the folder "
                           "that takes one log per disk",
                       true};
    return std::nullopt;
}

// The run's own log: in the folder, or beside the usual log; never one name for two disks.
std::string LogPathOf(const std::string& folder, const std::string& device,
                      std::set<std::string>& taken) {
    std::string name = LogNameFor(device);
    for (int n = 2; taken.count(name); ++n) {
        name = LogNameFor(device);
        name.insert(name.size() - 4, "-" + std::to_string(n));
    }
    taken.insert(name);
    if (!folder.empty()) {
        // Joined the system's way ('\\' on Windows); "/" stays "/" on others.
        const std::u8string joined =
            (std::filesystem::path(std::u8string(folder.begin(), folder.end())) /
             std::u8string(name.begin(), name.end()))
                .u8string();
        return std::string(joined.begin(), joined.end());
    }
    // Beside the usual log: its name replaced.
    std::string usual = sys::Utf8FromUtf16(GetLogPath());
    const std::size_t cut = usual.find_last_of("/\\");
    return usual.substr(0, cut == std::string::npos ? 0 : cut + 1) + name;
}

void Tell(MultiProgress& display, const std::string& name, const Refusal& refusal,
          ProgressMode mode, Console& console) {
    if (mode == ProgressMode::Json)
        display.Refused(name, refusal.text);
    else
        std::fprintf(console.err, "zelwipe: %s\n", refusal.text.c_str());
}

// What identifies a target, so that no disk is named twice: the disk's path, or the image
// file's device and inode.
std::string IdentityOf(const DiskRun& run) {
    if (!run.target.image)
        return "disk " + run.target.shown;
    const std::string identity = FileIdentity(run.target.shown);
    return "file " + (identity.empty() ? run.target.shown : identity);
}

// The named disks' Drives, found in one enumeration of the machine's disks.
void FindDisks(WritableDisksPlatform& shelf, const std::vector<DiskRun*>& disks) {
    if (disks.empty())
        return;
    sys::ScopedThreadPlatform guard(shelf);
    void* set = Drive::GetDeviceInfoSet();
    if (set == sys::INVALID_HANDLE_VALUE) {
        const std::string error = std::to_string(sys::GetLastError());
        for (DiskRun* run : disks)
            run->refusal = Refusal{"the disks cannot be listed (error " + error + ")"};
        return;
    }
    for (std::uint32_t i = 0;; ++i) {
        std::unique_ptr<Drive> candidate(Drive::GetDrive(set, i));
        if (!candidate)
            break;
        const std::u16string path = ReadDriveText(*candidate, &Drive::GetDevicePath);
        for (DiskRun* run : disks)
            if (!run->drive && run->target.path == path) {
                run->drive = std::move(candidate);
                break;
            }
    }
    sys::SetupDiDestroyDeviceInfoList(set);
    for (DiskRun* run : disks)
        if (!run->drive)
            run->refusal = NotADisk(run->target);
}

// The refusals of Start for one found disk, on its own machine, and what an overwrite of it
// cannot reach, as a single erasure checks them; the hold is taken and kept.
Refused CheckOneRun(const EraseOptions& o, DiskRun& run) {
    if (const Refused refused = CheckDrive(*run.drive, run.target.shown, &run.geometry))
        return refused;
    if (const Refused refused = TransferSectors(o, run.target, run.geometry, &run.transferSectors))
        return Refusal{refused->text};
    run.caps = zel_disklib::ProbeCapabilities(*run.drive);
    run.plan = zel_disklib::PlanOverwrite(run.caps, o.hpaRestore);
    return CheckHiddenArea(run.plan, run.target);
}

// A run that is not to be erased: its hold given up and its disk no longer writable.
void GiveUp(WritableDisksPlatform& shelf, DiskRun& run, Refusal refusal) {
    run.refusal = std::move(refusal);
    if (run.drive)
        run.drive->ReleaseExclusive();
    if (!run.target.image)
        shelf.Forbid(run.target.path);
}

void CheckRun(const EraseOptions& o, WritableDisksPlatform& shelf, DiskRun& run) {
    sys::ScopedThreadPlatform guard(*run.machine);
    if (Refused refused = CheckOneRun(o, run))
        GiveUp(shelf, run, std::move(*refused));
    else
        run.identity = DescribeTarget(*run.drive);
}

// The TARGETs named, each prepared and checked on its own. Refused as a whole: a fault of the
// command line, or a disk named twice.
Refused NameTargets(const EraseOptions& o, sys::Platform& machine, WritableDisksPlatform& shelf,
                    Runs* runs) {
    std::map<std::string, std::string> named;
    std::vector<DiskRun*> disks;
    for (const std::string& name : o.targets) {
        auto run = std::make_unique<DiskRun>();
        run->name = name;
        if (Refused refused = PrepareTarget(name, o.sectorSize, machine, &run->target)) {
            if (refused->usage)
                return refused;
            run->target.shown = name;
            run->refusal = std::move(refused);
            runs->push_back(std::move(run));
            continue;
        }
        const std::string identity = IdentityOf(*run);
        if (const auto seen = named.find(identity); seen != named.end())
            return Refusal{"erase: '" + name + "' names the same disk as '" + seen->second + "'",
                           true};
        named.emplace(identity, name);
        if (run->target.image) {
            run->machine = run->target.platform.get();
        } else {
            // One machine for all named disks: each of them, and nothing else, is writable.
            run->target.platform.reset();
            run->machine = &shelf;
            shelf.Allow(run->target.path);
            disks.push_back(run.get());
        }
        runs->push_back(std::move(run));
    }
    FindDisks(shelf, disks);
    for (auto& run : *runs) {
        if (run->refusal)
            continue;
        if (run->target.image) {
            sys::ScopedThreadPlatform guard(*run->machine);
            run->refusal = FindDrive(run->target, &run->drive);
            if (run->refusal)
                continue;
        }
        CheckRun(o, shelf, *run);
    }
    return std::nullopt;
}

// --all: every disk that Start would take, except loop devices unless asked for; each
// chosen disk is held from here on. The others, with why, go to `left`.
Refused ChooseAll(const EraseOptions& o, WritableDisksPlatform& shelf, Runs* runs,
                  std::vector<Refusal>* left) {
    sys::ScopedThreadPlatform guard(shelf);
    void* set = Drive::GetDeviceInfoSet();
    if (set == sys::INVALID_HANDLE_VALUE)
        return Refusal{"the disks cannot be listed (error " + std::to_string(sys::GetLastError()) +
                       ")"};
    for (std::uint32_t i = 0;; ++i) {
        std::unique_ptr<Drive> drive(Drive::GetDrive(set, i));
        if (!drive)
            break;
        auto run = std::make_unique<DiskRun>();
        run->target.path = ReadDriveText(*drive, &Drive::GetDevicePath);
        run->target.shown = sys::Utf8FromUtf16(run->target.path);
        run->name = run->target.shown;
        run->machine = &shelf;
        if (!o.includeLoop && drive->GetBusType() == sys::BusTypeFileBackedVirtual) {
            left->push_back(
                {run->target.shown + ": a loop device (--include-loop takes loop devices too)"});
            continue;
        }
        shelf.Allow(run->target.path);
        run->drive = std::move(drive);
        CheckRun(o, shelf, *run);
        if (run->refusal) {
            left->push_back(*run->refusal);
            continue;
        }
        runs->push_back(std::move(run));
    }
    sys::SetupDiDestroyDeviceInfoList(set);
    return std::nullopt;
}

// One question for the whole set, naming every disk with what an overwrite of it cannot
// reach; with --yes those warnings are told on their own, as for one disk.
Refused ConfirmSet(const std::vector<DiskRun*>& runs, const std::string& method, bool yes,
                   MultiProgress& display, ProgressMode mode, Console& console) {
    std::FILE* err = console.err;
    if (yes) {
        for (const DiskRun* run : runs)
            for (const std::string& warning : run->plan.warnings) {
                if (mode == ProgressMode::Json)
                    display.Message(run->target.shown + ": " + warning);
                else
                    std::fprintf(err, "zelwipe: warning: %s: %s\n", run->target.shown.c_str(),
                                 warning.c_str());
            }
        return std::nullopt;
    }
    if (!console.inIsTerminal)
        return Refusal{"standard input is no terminal to confirm on; give --yes to erase these " +
                       std::to_string(runs.size()) + " disks without confirmation"};
    std::fprintf(err, "zelwipe will overwrite every sector of these %zu disks:\n", runs.size());
    for (const DiskRun* run : runs) {
        std::fprintf(err, "  %s%s\n%s", run->target.shown.c_str(),
                     run->target.image ? " (image file)" : "",
                     FormatDiskDetails(run->identity).c_str());
        for (const std::string& warning : run->plan.warnings)
            std::fprintf(err, "    Warning: %s.\n", warning.c_str());
    }
    std::fprintf(err, "with %s.\nType yes to erase all %zu: ", method.c_str(), runs.size());
    std::fflush(err);
    if (!Answered(console, "yes"))
        return Refusal{"not confirmed; nothing was written to any disk"};
    return std::nullopt;
}

// After the confirmation, each disk whose Host Protected Area is to be opened gets it opened
// for its run and is found again with every native sector; one that cannot be is refused as
// a single erasure refuses it, and the others go ahead.
void OpenHiddenAreas(const EraseOptions& o, WritableDisksPlatform& shelf,
                     std::vector<DiskRun*>* erasing, MultiProgress& display, ProgressMode mode,
                     Console& console) {
    std::vector<DiskRun*> kept;
    for (DiskRun* run : *erasing) {
        if (run->plan.restoreHpa) {
            sys::ScopedThreadPlatform guard(*run->machine);
            Refused refused =
                RestoreHiddenArea(run->caps, run->target, &run->drive, &run->geometry);
            if (!refused)
                if (const Refused transfer =
                        TransferSectors(o, run->target, run->geometry, &run->transferSectors))
                    refused = Refusal{transfer->text};
            if (refused) {
                GiveUp(shelf, *run, std::move(*refused));
                Tell(display, run->target.shown, *run->refusal, mode, console);
                continue;
            }
            run->identity = DescribeTarget(*run->drive);
        }
        kept.push_back(run);
    }
    *erasing = std::move(kept);
}

// What --all chose, and what it left out and why, before anything is asked or written.
void TellChoice(const std::vector<DiskRun*>& chosen, const std::vector<Refusal>& left,
                ProgressMode mode, Console& console) {
    std::string out;
    if (mode == ProgressMode::Json) {
        for (const DiskRun* run : chosen)
            out += "{\"event\": \"chosen\", \"disk\": " + JsonString(run->target.path) + "}\n";
        for (const Refusal& r : left)
            out +=
                "{\"event\": \"left_out\", \"reason\": " + JsonString(sys::Utf16FromUtf8(r.text)) +
                "}\n";
    } else {
        out += "zelwipe: --all chose " + std::to_string(chosen.size()) +
               (chosen.size() == 1 ? " disk:\n" : " disks:\n");
        for (const DiskRun* run : chosen) {
            const std::string model = sys::Utf8FromUtf16(run->identity.model);
            const std::string serial = sys::Utf8FromUtf16(run->identity.serial);
            out +=
                "  " + run->target.shown + "  " + (model.empty() ? "-" : model) + "  " +
                (serial.empty() ? "-" : serial) + "  " +
                sys::Utf8FromUtf16(CapacityText(run->identity.sectors, run->identity.sectorSize)) +
                "\n";
        }
        if (!left.empty()) {
            out += "zelwipe: --all left out:\n";
            for (const Refusal& r : left)
                out += "  " + r.text + "\n";
        }
    }
    std::fputs(out.c_str(), console.err);
    std::fflush(console.err);
}

}  // namespace

std::string LogNameFor(const std::string& device) {
    return "ZelWipe-" + report::DeviceFileStem(device) + ".txt";
}

bool IsShelfErasure(const EraseOptions& o) {
    return o.all || o.targets.size() > 1 || o.progress == ProgressMode::Json;
}

int ShelfCommand(const EraseOptions& o, Environment& environment) {
    Console& console = environment.console;
    sys::Platform& machine = MachineOf(environment);
    const ProgressMode mode = ShownProgress(o.progress, console);
    MultiProgress display(console.err, mode);

    // One named disk (the JSON progress takes this way too) keeps the log of a single
    // erasure: --log names the file, by default the usual log.
    const bool oneDisk = !o.all && o.targets.size() == 1;
    std::string logFolder;
    if (!oneDisk) {
        if (const Refused refused = PlanLogFolder(o, &logFolder))
            return Refuse(console, *refused);
    } else if (environment.hostFiles) {
        if (const Refused refused = CheckLogPath(o.logPath))
            return Refuse(console, *refused);
    }
    ReportPlan reportPlan;
    if (const Refused refused = PlanReport(o, environment, &reportPlan))
        return Refuse(console, *refused);

    WritableDisksPlatform shelf(machine);
    Runs runs;
    std::vector<Refusal> left;
    if (o.all) {
        if (const Refused refused = ChooseAll(o, shelf, &runs, &left))
            return Refuse(console, *refused);
    } else if (const Refused refused = NameTargets(o, machine, shelf, &runs)) {
        return Refuse(console, *refused);
    }

    std::vector<DiskRun*> erasing;
    for (auto& run : runs) {
        if (run->refusal)
            Tell(display, run->target.shown, *run->refusal, mode, console);
        else
            erasing.push_back(run.get());
    }
    if (o.all) {
        TellChoice(erasing, left, mode, console);
        if (erasing.empty())
            return Refuse(console, {"erase --all: no disk may be erased"});
    }

    const std::string title = SchemeTitle(o.scheme);
    if (!erasing.empty()) {
        if (const Refused refused = ConfirmSet(erasing, title, o.yes, display, mode, console))
            return Refuse(console, *refused);
        OpenHiddenAreas(o, shelf, &erasing, display, mode, console);
    }

    std::set<std::string> logNames;
    for (DiskRun* run : erasing) {
        run->scheme = MakeScheme(o);
        // A key of its own for every disk.
        if (const Refused refused = UseGenerator(o, *run->scheme, &run->generator))
            return Refuse(console, *refused);
        {
            // The usual log's place is the run's machine's.
            sys::ScopedThreadPlatform guard(*run->machine);
            run->logPath = oneDisk ? o.logPath : LogPathOf(logFolder, run->target.shown, logNames);
        }
        PrepareJob(run->job, *run->drive, *run->scheme, run->geometry, run->transferSectors,
                   run->logPath, o.verify);
        display.Add({.name = run->target.shown,
                     .model = sys::Utf8FromUtf16(run->identity.model),
                     .serial = sys::Utf8FromUtf16(run->identity.serial),
                     .scheme = SchemeOf(o.scheme).name,
                     .passCount = run->job.passCount,
                     .sectors = static_cast<std::uint64_t>(run->geometry.sectors),
                     .sectorSize = run->geometry.sectorSize,
                     .log = run->logPath});
    }

    const bool host = environment.hostFiles;
    RunShelf(erasing, display, [&](std::size_t i) {
        DiskRun& run = *erasing[i];
        sys::ScopedThreadPlatform guard(*run.machine);
        RunOutcome outcome;
        outcome.started = true;
        outcome.completed = run.completed;
        // The worker has returned: the job is this thread's again.
        outcome.failed = run.job.failed != 0;
        outcome.failedSector = run.job.failedSector;
        outcome.failedCode = run.job.failedCode;
        outcome.pass = run.pass.load();
        outcome.sector = run.sector.load();
        outcome.logPath = run.logUsed;
        outcome.logOpened = run.logOpened;
        outcome.logWritten = run.logWritten;
        outcome.end = run.end;
        // Each disk's report as soon as its run is over, while the others go on.
        report::RunFacts facts;
        facts.toolName = "zelwipe";
        facts.toolVersion = zel::kVersion;
        facts.drive = run.drive.get();
        facts.device = run.target.image ? AbsoluteOnHost(run.target.shown, host) : run.target.shown;
        facts.image = run.target.image != nullptr;
        facts.scheme = o.scheme;
        facts.generator = run.generator;
        facts.job = &run.job;
        facts.completed = run.completed;
        facts.started = run.startedUtc;
        facts.ended = run.endedUtc;
        facts.logPath = AbsoluteOnHost(sys::Utf8FromUtf16(outcome.logPath), host);
        if (outcome.logOpened)
            facts.logSha256 = LogFingerprint(outcome.logPath);
        facts.logWritten = outcome.logOpened && outcome.logWritten;
        AddOverwriteFacts(run.caps, run.plan, static_cast<std::uint64_t>(run.geometry.sectors),
                          &facts);
        const WrittenReport written = WriteReport(reportPlan, facts);
        run.reportPath = written.written ? written.json : std::string();
        run.reportError = reportPlan.wanted && !written.written ? written.error : std::string();
        run.summary = EraseSummary{
            .shown = run.target.shown,
            .scheme = title,
            .generator = run.generator.empty() ? std::string() : FastRandom::Name(),
            .sectors = run.geometry.sectors,
            .sectorSize = run.geometry.sectorSize,
            .passCount = run.job.passCount,
            .errors = run.job.sectorErrors.load(),
            .flushError = run.target.image ? run.target.image->FlushError() : 0,
            .seconds = std::chrono::duration<double>(run.end - run.start).count(),
            .outcome = outcome,
            .verify = run.job.verify,
            .verification = run.job.verification,
            .verifyFailure = run.job.verifyFailure,
            .reportWanted = reportPlan.wanted,
            .report = written,
        };
        run.exitCode = ExitCodeOf(run.summary);
        run.result = ResultWords(run.exitCode);
        const EraseSummary& s = run.summary;
        const double bytes = (static_cast<double>(outcome.pass) * static_cast<double>(s.sectors) +
                              static_cast<double>(outcome.completed ? 0 : outcome.sector)) *
                             s.sectorSize;
        display.Finish(
            i,
            {.result = run.result,
             .errors = s.errors,
             .seconds = s.seconds,
             .megabytesPerSecond = s.seconds > 0 ? bytes / s.seconds / kBytesPerMegabyte : 0.0,
             .exitCode = run.exitCode,
             .log = sys::Utf8FromUtf16(outcome.logPath),
             .report = run.reportPath},
            std::chrono::steady_clock::now());
    });

    std::vector<int> codes;
    std::vector<const DiskRun*> shown;
    for (auto& run : runs) {
        if (!run->refusal && !run->started) {
            // No thread could be had for it: nothing was written.
            sys::ScopedThreadPlatform guard(*run->machine);
            run->drive->ReleaseExclusive();
            run->refusal =
                Refusal{run->target.shown + ": " + sys::Utf8FromUtf16(kRefusalNotStarted)};
            Tell(display, run->target.shown, *run->refusal, mode, console);
        }
        run->schemeName = SchemeOf(o.scheme).name;
        if (run->refusal) {
            run->exitCode = kExitRefused;
            run->result = "refused";
        }
        codes.push_back(run->exitCode);
        shown.push_back(run.get());
    }
    const int code = SetExitCode(codes);
    display.Close(code);
    PrintShelfSummary(shown, console);
    return code;
}

}  // namespace zelwipe
