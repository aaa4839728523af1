#include "engine/sanitize_sample.h"

#include <algorithm>

#include "engine/verification.h"

std::vector<zel_disklib::SectorRange> PlanSanitizeSample(std::uint64_t sectors,
                                                         std::uint32_t sectorSize) {
    const std::uint64_t longest = std::max<std::uint64_t>(
        1, kSanitizeSampleRangeBytes / std::max<std::uint32_t>(sectorSize, 1));
    std::vector<zel_disklib::SectorRange> plan;
    for (const SampleRange& r : PlanSample(
             sectors, [] { return SystemRandom64(); }, longest))
        plan.push_back({r.first, r.count});
    return plan;
}
