// Reading a disk back after it was written: which passes, and where a sampled check looks.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

/// Which write passes are read back and compared with what they wrote.
enum class VerifyMode {
    none,    // nothing beyond what the scheme itself reads back
    last,    // the last write pass, every sector
    all,     // every write pass, every sector, before the next pass overwrites it
    sample,  // the last write pass, at sampled places
};

/// Consecutive sectors read back in a sampled check.
struct SampleRange {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
};

/// How many subsections a sampled check divides the disk into, at the least.
inline constexpr std::uint64_t kSampleSubsections = 1000;

/// The places a sampled check of a disk of `sectors` sectors reads, in ascending order and
/// without overlap: the first and the last sector, and two ranges in each of at least 1,000
/// subsections, placed by `random` (which returns uniformly distributed 64-bit values) and
/// long enough that all of them together cover at least a tenth of the disk, unless
/// `longestRange` cuts them shorter (a cheaper plan of the same spread). A disk too small for
/// that many subsections is read whole.
template <typename Random>
std::vector<SampleRange> PlanSample(std::uint64_t sectors, Random&& random,
                                    std::uint64_t longestRange = UINT64_MAX);

/// A 64-bit value from the operating system's random source.
std::uint64_t SystemRandom64();

/// When a pass (or the read-back of one) began and ended, and what it did; the worker keeps
/// one record per pass begun.
struct PassRecord {
    using TimePoint = std::chrono::system_clock::time_point;
    std::uint32_t pass = 0;     // from 0, as in the job
    bool verification = false;  // a read-back of the write pass `pass`
    TimePoint started{};
    TimePoint ended{};
    std::uint64_t sectorsDone = 0;  // sectors written, read or compared
    std::uint64_t errors = 0;       // error records of this pass
    bool completed = false;
};

/// What the read-back found.
struct VerificationCounts {
    std::uint64_t sectorsChecked = 0;
    std::uint64_t mismatches = 0;
    std::uint64_t readErrors = 0;
    bool stopped = false;             // ended early: too many bad sectors in a row, or aborted
    std::vector<SampleRange> sample;  // the places a sampled check read
};

template <typename Random>
std::vector<SampleRange> PlanSample(std::uint64_t sectors, Random&& random,
                                    std::uint64_t longestRange) {
    std::vector<SampleRange> ranges;
    if (sectors == 0)
        return ranges;
    // Below 20 sectors a subsection the ranges would not fit: everything is read.
    if (sectors < kSampleSubsections * 20) {
        ranges.push_back({0, sectors});
        return ranges;
    }
    const std::uint64_t subsections = kSampleSubsections;
    // Two ranges a subsection of at least 1/20 of it each: together a tenth of the disk.
    const std::uint64_t shortest = sectors / subsections;
    const std::uint64_t length =
        std::max<std::uint64_t>(1, std::min((shortest + 19) / 20, longestRange));
    ranges.push_back({0, 1});
    for (std::uint64_t i = 0; i < subsections; ++i) {
        const std::uint64_t begin = i * sectors / subsections;
        const std::uint64_t end = (i + 1) * sectors / subsections;
        const std::uint64_t half = (end - begin) / 2;
        // One range in each half, so the two never overlap.
        const std::uint64_t a = begin + random() % (half - length + 1);
        const std::uint64_t b = begin + half + random() % (end - begin - half - length + 1);
        for (std::uint64_t first : {a, b}) {
            SampleRange r{first, length};
            if (!ranges.empty() && r.first < ranges.back().first + ranges.back().count) {
                const std::uint64_t overlap = ranges.back().first + ranges.back().count - r.first;
                r.first += overlap;
                r.count -= std::min(overlap, r.count);
            }
            if (r.count)
                ranges.push_back(r);
        }
    }
    const SampleRange& last = ranges.back();
    if (last.first + last.count < sectors)
        ranges.push_back({sectors - 1, 1});
    return ranges;
}
