// Where the read-back of a firmware sanitize looks: the places of the verification's sampled
// check (the first and the last sector, two ranges in each of 1,000 subsections, placed by the
// operating system's random source), each range cut to a few kilobytes. The sample is read
// twice (before and after), and a firmware erase acts on the whole medium at once: what shows
// that it reached everything is how widely and unpredictably the sample is spread, not how
// many bytes it holds, so a tenth of a large disk (hours on a spinning one, for an erase that
// took seconds) would add time and no certainty.
#pragma once

#include <cstdint>
#include <vector>

#include "disklib/sanitize.h"

/// At most this many bytes a range (so at most about 64 MiB a sample).
inline constexpr std::uint64_t kSanitizeSampleRangeBytes = 32 * 1024;

/// The ranges to read, before and after, on a disk of `sectors` sectors of `sectorSize` bytes.
std::vector<zel_disklib::SectorRange> PlanSanitizeSample(std::uint64_t sectors,
                                                         std::uint32_t sectorSize);
