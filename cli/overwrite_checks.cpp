#include "cli/overwrite_checks.h"

#include "disklib/drive.h"
#include "disklib/hidden_area.h"
#include "disklib/sanitize.h"

namespace zelwipe {

Refused CheckHiddenArea(const zel_disklib::OverwritePlan& plan, const Target& target) {
    if (!plan.refusedForHpa)
        return std::nullopt;
    return Refusal{target.shown + ": " + std::to_string(plan.hpaSectors) +
                   " sectors are hidden by a Host Protected Area, which an overwrite cannot "
                   "reach; give --hpa restore to make them addressable for this run (until the "
                   "next power cycle) and erase them too"};
}

Refused RestoreHiddenArea(const zel_disklib::DriveCapabilities& caps, const Target& target,
                          std::unique_ptr<Drive>* drive, DiskGeometry* disk) {
    const zel_disklib::HpaRestoreResult r = zel_disklib::RestoreNativeMaxAddress(**drive, caps);
    if (!r.ok)
        return Refusal{target.shown + ": " + zel_disklib::HiddenAreaOpenFailure(r)};
    // The disk is asked again, as a new Drive: the old one keeps the size it found first.
    (*drive)->ReleaseExclusive();
    std::unique_ptr<Drive> fresh;
    if (const Refused refused = FindDrive(target, &fresh))
        return refused;
    if (const Refused refused = CheckDrive(*fresh, target.shown, disk))
        return refused;
    if (const std::string refusal = zel_disklib::RestoredReachRefusal(*fresh, r.nativeSectors);
        !refusal.empty()) {
        fresh->ReleaseExclusive();
        return Refusal{target.shown + ": " + refusal};
    }
    *drive = std::move(fresh);
    return std::nullopt;
}

void AddOverwriteFacts(const zel_disklib::DriveCapabilities& caps,
                       const zel_disklib::OverwritePlan& plan, std::uint64_t erasedSectors,
                       report::RunFacts* facts) {
    facts->media = zel_disklib::ReportMedium(caps);
    facts->warnings.insert(facts->warnings.end(), plan.warnings.begin(), plan.warnings.end());
    if (plan.restoreHpa)
        facts->warnings.push_back(zel_disklib::HpaRestoredRecord(erasedSectors));
}

}  // namespace zelwipe
