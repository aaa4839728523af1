#include "engine/sanitize_report.h"

#include <cstdio>

#include "disklib/drive.h"
#include "disklib/drive_text.h"
#include "engine/run_report_builder.h"
#include "engine/verification.h"

namespace report {

namespace {

using zel_disklib::SanitizeReport;

TimePoint At(const TimePoint& start, double startClock, double clock) {
    return start + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double>(clock - startClock));
}

std::string Offset(double seconds) {
    const auto s = static_cast<long long>(seconds < 0 ? 0 : seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "+%lld:%02lld", s / 60, s % 60);
    return text;
}

}  // namespace

bool SanitizePurged(const SanitizeReport& run, const zel_disklib::SampleCheck& check) {
    return run.outcome == SanitizeReport::Outcome::Completed && check.Passed();
}

Report ReportOfSanitize(const SanitizeFacts& f) {
    const SanitizeReport& run = *f.run;
    const zel_disklib::SampleCheck& check = *f.check;
    const zel_disklib::DriveCapabilities& caps = *f.caps;
    const bool completed = run.outcome == SanitizeReport::Outcome::Completed;
    const bool purged = SanitizePurged(run, check);

    Report r;
    r.toolName = f.toolName;
    r.toolVersion = f.toolVersion;
    r.operatorName = f.operatorName;
    r.host = HostName();
    Disk& d = r.disk;
    d.device = f.device;
    d.sectors = f.sectors;
    d.sectorSize = f.sectorSize;
    d.media = zel_disklib::ReportMedium(caps);
    if (Drive* drive = f.drive)
        DescribeIdentity(*drive, &d);
    // The class of the method; the outcome tells how it went.
    r.sanitizationType = "Purge";
    r.sanitizationMethod = run.commandText;
    r.schemeName = std::string("sanitize-") + zel_disklib::SanitizeActionName(f.action);
    r.schemeTitle = run.commandText;
    r.generator = "the drive's firmware";
    r.passCount = 1;
    Pass pass;
    pass.number = 1;
    pass.pattern = run.commandText;
    pass.started = At(f.started, run.startTime, run.startTime);
    pass.ended = At(f.started, run.startTime, run.endTime);
    pass.bytes = completed ? d.CapacityBytes() : 0;
    pass.completed = completed;
    r.passes.push_back(pass);
    r.verification.method = VerifyMethod::sampled;
    r.verification.sectorsChecked = check.sampled;
    r.verification.mismatches = check.unchanged + check.notZero;
    r.verification.readErrors = check.unreadable;
    if (f.samples) {
        // The first sector of every range read, as a sampled verification records them.
        for (const zel_disklib::SectorSample& s : *f.samples)
            r.verification.sampledSectors.push_back(s.sector);
        r.verification.subsections = f.samples->size() > 2 ? kSampleSubsections : 1;
    }
    r.outcome = purged      ? Outcome::completed
                : completed ? Outcome::verificationFailed
                : run.outcome == SanitizeReport::Outcome::StoppedFollowing ? Outcome::aborted
                                                                           : Outcome::failed;
    r.failure = completed ? std::string() : run.message;
    r.started = pass.started;
    r.ended = pass.ended;
    for (const zel_disklib::SanitizeCommandRecord& c : run.commands)
        r.warnings.push_back("command " + c.command + ": " + c.status + " at " +
                             Offset(c.time - run.startTime));
    if (completed && check.sampled > 0)
        r.warnings.push_back(
            "read-back: " + std::to_string(check.sampled) + " sectors in " +
            std::to_string(check.ranges) + " ranges placed by the system's random source; " +
            std::to_string(check.compared) + " compared with their content before the sanitize (" +
            std::to_string(check.unchanged) + " unchanged, " + std::to_string(check.blankBefore) +
            " held one repeated byte before)" +
            (check.expectZeros ? ", " + std::to_string(check.notZero) + " not zeros"
                               : std::string()) +
            ", " + std::to_string(check.unreadable) + " unreadable");
    if (run.resumed)
        r.warnings.push_back("a sanitize already in progress was followed; none was started");
    if (!run.passwordCleared)
        r.warnings.push_back("the temporary security password could not be cleared");
    if (f.action == zel_disklib::SanitizeAction::AtaSecurityErase)
        r.warnings.push_back(
            "ATA SECURITY ERASE UNIT is Purge only where the drive erases "
            "every block, the spare ones included");
    return r;
}

}  // namespace report
