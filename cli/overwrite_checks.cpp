#include "cli/overwrite_checks.h"

#include "disklib/drive.h"
#include "disklib/sanitize.h"
#include "sys/fileapi.h"

namespace zelwipe {

namespace {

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

}  // namespace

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
        ReachableBytes(target.path) < wanted) {
        fresh->ReleaseExclusive();
        return Refusal{target.shown + ": the drive now reports " + std::to_string(r.nativeSectors) +
                       " sectors, but the system still reaches fewer, so the hidden sectors "
                       "cannot be erased; nothing was written (a power cycle closes the area "
                       "again)"};
    }
    *drive = std::move(fresh);
    return std::nullopt;
}

void AddOverwriteFacts(const zel_disklib::DriveCapabilities& caps,
                       const zel_disklib::OverwritePlan& plan, std::uint64_t erasedSectors,
                       report::RunFacts* facts) {
    facts->media = caps.medium == zel_disklib::Medium::SolidState ? "solid state"
                   : caps.medium == zel_disklib::Medium::Rotating ? "rotational"
                                                                  : "";
    facts->warnings.insert(facts->warnings.end(), plan.warnings.begin(), plan.warnings.end());
    if (plan.restoreHpa)
        facts->warnings.push_back(zel_disklib::HpaRestoredRecord(erasedSectors));
}

}  // namespace zelwipe
