// `zelwipe sanitize`, step by step: the target and its disk with the refusals of erase, what
// the firmware can do, the confirmation (and the security erase's own), the samples before,
// the run followed to its end, the samples after, the summary and the report.
#include "cli/sanitize_command.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "cli/confirmation.h"
#include "cli/disk_listing.h"
#include "cli/erase_report.h"
#include "cli/erase_target.h"
#include "cli/stop_signals.h"
#include "disklib/drive.h"
#include "disklib/drive_capabilities.h"
#include "disklib/drive_text.h"
#include "disklib/sanitize.h"
#include "engine/run_report.h"
#include "engine/sanitize_report.h"
#include "engine/sanitize_sample.h"
#include "report/report_files.h"
#include "sys/utf.h"
#include "zel/version.h"

namespace zelwipe {

namespace {

using zel_disklib::SanitizeAction;
using zel_disklib::SanitizeReport;

// The system's clock; the operator's stop requests (SIGINT, SIGTERM, the console's Ctrl-C),
// held back while it is in use, end a wait.
class SignalClock final : public zel_disklib::SanitizeClock {
  public:
    SignalClock() = default;
    SignalClock(const SignalClock&) = delete;
    SignalClock& operator=(const SignalClock&) = delete;

    double Now() override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    bool Wait(double seconds) override {
        if (m_stopped)
            return false;
        m_stopped = m_signals.Wait(seconds) != 0;
        return !m_stopped;
    }

  private:
    BlockedStopSignals m_signals;
    bool m_stopped = false;
};

std::string Duration(double seconds) {
    const auto s = static_cast<long long>(seconds < 0 ? 0 : seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

// The operator's go-ahead: the disk and the command, "yes"; for a security erase a second
// question of its own.
Refused ConfirmSanitize(Drive& drive, const Target& target, const std::string& command,
                        SanitizeAction action, const SanitizeOptions& o, Console& console) {
    const bool securityErase = action == SanitizeAction::AtaSecurityErase;
    if (!o.yes || (securityErase && !o.confirmSecurityErase)) {
        if (!console.inIsTerminal)
            return Refusal{std::string("standard input is no terminal to confirm on; give --yes") +
                           (securityErase ? " and --confirm-security-erase" : "") +
                           " to sanitize " + target.shown + " without confirmation"};
    }
    auto ask = [&](const std::string& question, const char* word) {
        std::fprintf(console.err, "%s", question.c_str());
        std::fflush(console.err);
        return Answered(console, word);
    };
    if (!o.yes) {
        const DiskEntry disk = DescribeTarget(drive);
        const std::string question =
            "zelwipe will have the firmware of this disk erase all of it:\n  " +
            sys::Utf8FromUtf16(disk.path) + "\n" + FormatDiskDetails(disk) + "with " + command +
            ".\nOnce started it cannot be stopped; the drive carries on even after a power "
            "cycle.\nType yes to sanitize it: ";
        if (!ask(question, "yes"))
            return Refusal{"not confirmed; nothing was sent to " + target.shown};
    }
    if (securityErase && !o.confirmSecurityErase) {
        const std::string question =
            "ATA SECURITY ERASE UNIT sets a temporary password on the drive and clears it "
            "afterwards.\nIf the run is cut short (a power failure, a reset), the drive stays "
            "locked with that password until it is cleared.\nType security-erase to go on: ";
        if (!ask(question, "security-erase"))
            return Refusal{"the security erase was not confirmed; nothing was sent to " +
                           target.shown};
    }
    return std::nullopt;
}

}  // namespace

int SanitizeCommand(const SanitizeOptions& o, Environment& environment) {
    Console& console = environment.console;
    const std::optional<SanitizeAction> asked = zel_disklib::SanitizeActionFromName(o.action);
    if (!asked)
        return Refuse(console, {"sanitize: unknown action '" + o.action + "'", true});
    const SanitizeAction action = *asked;

    Target target;
    if (const Refused refused =
            PrepareTarget(o.target, std::nullopt, MachineOf(environment), &target))
        return Refuse(console, *refused);
    sys::ScopedPlatform guard(*target.platform);
    std::unique_ptr<Drive> drive;
    if (const Refused refused = FindDrive(target, &drive))
        return Refuse(console, *refused);
    DiskGeometry geometry;
    if (const Refused refused = CheckDrive(*drive, target.shown, &geometry))
        return Refuse(console, *refused);

    // Where the report goes, checked before anything is sent, as erase checks it.
    ReportPlan plan;
    {
        EraseOptions reportOptions;
        reportOptions.reportDirectory = o.reportDirectory;
        reportOptions.noReport = o.noReport;
        reportOptions.operatorName = o.operatorName;
        reportOptions.signKey = o.signKey;
        if (const Refused refused = PlanReport(reportOptions, environment, &plan)) {
            drive->ReleaseExclusive();
            return Refuse(console, *refused);
        }
    }

    const zel_disklib::DriveCapabilities caps = zel_disklib::ProbeCapabilities(*drive);
    const bool following = caps.sanitizeState == zel_disklib::SanitizeState::InProgress;
    if (!following) {
        if (const std::string why = zel_disklib::SanitizeRefusal(caps, action); !why.empty()) {
            drive->ReleaseExclusive();
            return Refuse(console, {target.shown + ": " + why});
        }
        const std::string command = zel_disklib::SanitizeCommandText(action, caps.commandSet);
        if (const Refused refused = ConfirmSanitize(*drive, target, command, action, o, console)) {
            drive->ReleaseExclusive();
            return Refuse(console, *refused);
        }
    }

    // The old content of sampled sectors, to show afterwards that it is gone (a running
    // sanitize keeps the media closed: then there is nothing to compare with).
    const std::vector<zel_disklib::SectorRange> sample =
        PlanSanitizeSample(static_cast<std::uint64_t>(geometry.sectors), geometry.sectorSize);
    std::vector<zel_disklib::SectorSample> samples;
    if (following)
        for (const zel_disklib::SectorRange& r : sample) {
            zel_disklib::SectorSample unread;
            unread.sector = r.first;
            unread.count = r.count;
            samples.push_back(std::move(unread));
        }
    else
        samples = zel_disklib::TakeSectorSamples(*drive, sample);

    std::unique_ptr<SignalClock> systemClock;
    zel_disklib::SanitizeClock* clock = environment.sanitizeClock;
    if (!clock) {
        systemClock = std::make_unique<SignalClock>();
        clock = systemClock.get();
    }
    zel_disklib::SanitizeOptions options;
    int shownPercent = -1;
    double lastLine = -1e9;
    options.progress = [&](const zel_disklib::SanitizeProgress& p) {
        const double now = clock->Now();
        const int percent = p.fraction >= 0 ? static_cast<int>(p.fraction * 100) : -1;
        // A line when the percentage moves, and at least once a minute.
        if (percent == shownPercent && now - lastLine < 60)
            return;
        shownPercent = percent;
        lastLine = now;
        std::string line = "zelwipe: sanitize ";
        if (p.estimated)
            // The command tells nothing until it returns: its time against the drive's estimate.
            line += "about " + std::to_string(percent) + " % by the drive's estimate of " +
                    Duration(p.estimateSeconds);
        else
            line += percent >= 0 ? std::to_string(percent) + " %" : std::string("in progress");
        line += ", " + Duration(p.elapsedSeconds) + " so far";
        if (p.secondsLeft && percent < 100)
            line += ", about " + Duration(*p.secondsLeft) + " left";
        else if (p.estimated)
            line += ", longer than the estimate";
        std::fprintf(console.err, "%s\n", line.c_str());
        std::fflush(console.err);
    };
    options.note = [&](const std::string& text) {
        std::fprintf(console.err, "zelwipe: %s\n", text.c_str());
        std::fflush(console.err);
    };

    const report::TimePoint startedAt = report::Clock::now();
    const SanitizeReport run = zel_disklib::RunSanitize(*drive, caps, action, *clock, options);

    zel_disklib::SampleCheck check;
    const bool completed = run.outcome == SanitizeReport::Outcome::Completed;
    if (completed)
        check = zel_disklib::CheckSectorSamples(
            *drive, samples, !run.resumed && zel_disklib::SanitizeLeavesZeros(caps, action));
    drive->ReleaseExclusive();

    // The summary.
    std::FILE* out = console.out;
    const std::string elapsed = Duration(run.endTime - run.startTime);
    switch (run.outcome) {
        case SanitizeReport::Outcome::Completed:
            std::fprintf(out, "Sanitized %s with %s in %s.\n", target.shown.c_str(),
                         run.commandText.c_str(), elapsed.c_str());
            break;
        case SanitizeReport::Outcome::Failed:
            std::fprintf(out, "The sanitize of %s failed after %s: %s.\n", target.shown.c_str(),
                         elapsed.c_str(), run.message.c_str());
            break;
        case SanitizeReport::Outcome::StartFailed:
            std::fprintf(out, "The sanitize of %s did not start: %s.\n", target.shown.c_str(),
                         run.message.c_str());
            break;
        case SanitizeReport::Outcome::StoppedFollowing:
            std::fprintf(out, "Stopped following the sanitize of %s after %s: %s.\n",
                         target.shown.c_str(), elapsed.c_str(), run.message.c_str());
            break;
    }
    if (completed) {
        std::fprintf(out, "Read back: %llu sampled sectors in %llu %s",
                     static_cast<unsigned long long>(check.sampled),
                     static_cast<unsigned long long>(check.ranges),
                     check.ranges == 1 ? "range" : "ranges placed at random");
        if (check.Passed())
            std::fprintf(out, ", none holds its old content%s.\n",
                         check.expectZeros ? ", all read as zeros" : "");
        else
            std::fprintf(out, "; %llu unreadable, %llu unchanged, %llu not zero.\n",
                         static_cast<unsigned long long>(check.unreadable),
                         static_cast<unsigned long long>(check.unchanged),
                         static_cast<unsigned long long>(check.notZero));
    }
    if (!run.passwordCleared)
        std::fprintf(out, "The drive may be left locked: %s.\n", run.message.c_str());
    const bool purged = report::SanitizePurged(run, check);
    std::fprintf(out, "Result: %s.\n", purged ? "Purge" : "not sanitized");

    // The report: the action, the commands with their status and times, and "Purge".
    report::SanitizeFacts facts;
    facts.toolName = "zelwipe";
    facts.toolVersion = zel::kVersion;
    facts.operatorName = plan.operatorName;
    facts.drive = drive.get();
    facts.device = target.shown;
    facts.sectors = static_cast<std::uint64_t>(geometry.sectors);
    facts.sectorSize = geometry.sectorSize;
    facts.caps = &caps;
    facts.action = action;
    facts.run = &run;
    facts.check = &check;
    facts.samples = &samples;
    facts.started = startedAt;
    report::Report r = report::ReportOfSanitize(facts);
    r.operatorName = plan.operatorName;
    bool reportLost = false;
    if (plan.wanted) {
        std::string error;
        if (const auto saved = report::SaveReport(
                r, {.directory = plan.directory, .pdf = true, .signKey = plan.signKey}, &error)) {
            std::fprintf(out, "Report: %s\n", saved->json.c_str());
        } else {
            std::fprintf(console.err, "zelwipe: the report could not be saved: %s\n",
                         error.c_str());
            reportLost = true;
        }
    }
    std::fflush(out);

    switch (run.outcome) {
        case SanitizeReport::Outcome::Completed:
            if (!purged)
                return kExitVerificationFailed;
            return reportLost ? kExitRecordFailed : kExitCompleted;
        case SanitizeReport::Outcome::StoppedFollowing:
            return kExitAborted;
        case SanitizeReport::Outcome::StartFailed:
            return kExitRefused;
        case SanitizeReport::Outcome::Failed:
            break;
    }
    return kExitFailed;
}

}  // namespace zelwipe
