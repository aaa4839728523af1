#include "disklib/overwrite_plan.h"

namespace zel_disklib {

OverwritePlan PlanOverwrite(const DriveCapabilities& caps, bool restoreHpa) {
    OverwritePlan plan;
    plan.hpaSectors = caps.hidden.HpaSectors();
    plan.restoreHpa = restoreHpa && plan.hpaSectors > 0;
    plan.refusedForHpa = !restoreHpa && plan.hpaSectors > 0;
    plan.warnings = OverwriteWarnings(caps);
    if (plan.restoreHpa) {
        const std::string hidden =
            std::to_string(plan.hpaSectors) + " sectors are hidden by a Host Protected Area";
        for (std::string& warning : plan.warnings)
            if (warning == hidden)
                warning += "; they are made addressable for this run and erased too";
    }
    return plan;
}

std::string HpaRestoredRecord(std::uint64_t nativeSectors) {
    return "the Host Protected Area was opened for this run with a volatile SET MAX ADDRESS; "
           "all " +
           std::to_string(nativeSectors) + " native sectors were erased";
}

}  // namespace zel_disklib
