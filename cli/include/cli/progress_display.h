// How an erasure's progress is shown on standard error: a bar redrawn in place, a line per
// pass and per 10 %, or nothing. Also carries the messages that arrive while it runs, so a
// message never lands in the middle of a bar.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "cli/zelwipe_options.h"

namespace zelwipe {

/// Bytes per megabyte of the speeds shown (as dd and other tools count them).
constexpr double kBytesPerMegabyte = 1e6;

/// "0:01:23" for a duration in seconds (hours unbounded).
std::string ClockText(double seconds);

class ProgressDisplay {
  public:
    using Clock = std::chrono::steady_clock;

    /// `mode` is Bar, Lines or None (Auto resolved by the caller).
    ProgressDisplay(std::FILE* stream, ProgressMode mode, std::uint32_t passCount,
                    std::uint64_t sectors, std::uint32_t sectorSize, Clock::time_point start);

    /// Shows the position (pass from 0, next sector of that pass) as of `now`.
    void Update(std::uint32_t pass, std::uint64_t sector, Clock::time_point now);
    /// Ends a bar line; later output starts on a fresh line.
    void Finish();
    /// Prints one line of text (from any thread), clear of the bar.
    void Message(const std::string& text);

    /// The text of the bar for a position, as Update draws it.
    std::string BarText(std::uint32_t pass, std::uint64_t sector, double elapsedSeconds) const;

  private:
    double Fraction(std::uint32_t pass, std::uint64_t sector) const;
    std::string RateAndLeft(double fraction, double elapsedSeconds) const;
    void EndBarLine();

    std::FILE* m_stream;
    ProgressMode m_mode;
    std::uint32_t m_passCount;
    std::uint64_t m_sectors;
    std::uint32_t m_sectorSize;
    Clock::time_point m_start;

    std::mutex m_mutex;
    std::size_t m_barLength = 0;    // characters of the bar now on screen; 0: none
    std::int64_t m_linesPass = -1;  // last pass announced by the lines mode
    int m_linesDecade = 0;          // last tenth of that pass announced
};

}  // namespace zelwipe
