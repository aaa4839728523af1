// The figures of a running erasure beside the progress bar: how much of the whole run is
// done, how fast the disk is being written, how long the run has taken and how long it will
// still take. Fed with the positions the worker reports and the times they arrived, so it
// holds whatever the report cadence is.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

class RunMeter {
  public:
    using Clock = std::chrono::steady_clock;

    struct Figures {
        double percent = 0;                        // of all passes, 0 to 100
        std::optional<double> mbPerSecond;         // MB (2^20 bytes) a second, once known
        std::chrono::seconds elapsed{0};           // since Start
        std::optional<std::chrono::seconds> left;  // estimated time to the end, once known
        bool ended = false;                        // Finish was called
    };

    /// A new run of `passCount` passes over `sectors` sectors of `bytesPerSector` bytes.
    void Start(Clock::time_point now, std::uint64_t sectors, std::uint32_t passCount,
               std::uint32_t bytesPerSector);
    /// The worker's position: `sector` sectors of pass `pass` (from 0) are done. The disk's
    /// sector count as read for this report (it is read anew at every report).
    void Report(Clock::time_point now, std::uint32_t pass, std::uint64_t sector,
                std::uint64_t sectors);
    /// The run ended: the figures stop moving (completed: the whole run is done).
    void Finish(Clock::time_point now, bool completed);
    /// True between Start and the end of the run.
    bool Running() const { return m_started && !m_ended; }

    /// The figures at `now`: elapsed time keeps counting between reports and the time left
    /// counts down from the last estimate.
    Figures At(Clock::time_point now) const;

    /// The line shown under the bar, e.g. "37.5 %   12.3 MB/s   Elapsed 0:01:02   Time left
    /// 0:01:43"; rate and time left once at least a second of the run was measured.
    static std::u16string Text(const Figures& figures);

  private:
    struct Sample {
        Clock::time_point when;
        std::uint64_t done;  // sectors of the whole run behind the worker
    };

    std::uint64_t Total() const;
    std::optional<double> SectorsPerSecond() const;

    bool m_started = false;
    bool m_ended = false;
    std::uint64_t m_sectors = 0;
    std::uint32_t m_passCount = 0;
    std::uint32_t m_bytesPerSector = 0;
    Clock::time_point m_start{};
    Clock::time_point m_end{};
    std::deque<Sample> m_samples;  // the last few seconds of reports, oldest first
};
