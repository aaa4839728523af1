// The progress of several erasures at once on standard error: one line per disk redrawn in
// place on a terminal, lines per pass and per 10 % for a log, or one JSON object per line for
// another program to follow. Only the main thread calls it: the workers never write to a
// stream, so no output waits on a lock of theirs and no worker waits on the terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/progress_display.h"
#include "cli/zelwipe_options.h"

namespace zelwipe {

class MultiProgress {
  public:
    using Clock = ProgressDisplay::Clock;

    /// One disk that is erased.
    struct Disk {
        std::string name;  // as the messages show it
        std::string model;
        std::string serial;
        std::string scheme;  // the scheme's option word
        std::uint32_t passCount = 0;
        std::uint64_t sectors = 0;
        std::uint32_t sectorSize = 0;
        std::string log;  // where its log goes
    };

    /// How one disk's run ended.
    struct End {
        std::string result;  // "completed", "completed with errors", "aborted", ...
        std::uint64_t errors = 0;
        double seconds = 0;
        double megabytesPerSecond = 0;
        int exitCode = 0;
        std::string log;
        std::string report;  // the JSON report, empty when none was written
    };

    /// `mode` is Bar, Lines, Json or None (Auto resolved by the caller). `width` is the
    /// terminal's width for the bar lines (0: asked of the stream's terminal, else 80).
    MultiProgress(std::FILE* stream, ProgressMode mode, unsigned width = 0);

    /// A disk to be erased, before the first Begin; its number for the calls below.
    std::size_t Add(Disk disk);

    /// The disk's run began at `now`.
    void Begin(std::size_t disk, Clock::time_point now);
    /// Where the disk's run stands (pass from 0, next sector of that pass) as of `now`.
    /// Lines: every 10 % mark passed since the last look; JSON: a "pass" object when a pass
    /// begins and a "progress" object at most once a second.
    void Update(std::size_t disk, std::uint32_t pass, std::uint64_t sector, Clock::time_point now);
    /// The disk's run is over.
    void Finish(std::size_t disk, const End& end, Clock::time_point now);
    /// Redraws the bar lines (Bar only).
    void Draw(Clock::time_point now);
    /// A disk named for erasure that is not erased, and why (JSON only: the other modes have
    /// told it as a message).
    void Refused(const std::string& name, const std::string& reason);
    /// One line of text, clear of the bar lines; in JSON a "message" object.
    void Message(const std::string& text);
    /// The end of the whole set (JSON: an "end" object with the exit code); leaves the cursor
    /// below the bar lines.
    void Close(int exitCode);

    /// The bar line of one disk as Draw shows it (before it is cut to the width).
    std::string BarLine(std::size_t disk, Clock::time_point now) const;

  private:
    struct State {
        Disk disk;
        std::unique_ptr<ProgressDisplay> meter;  // its texts: fraction, rate, time left
        bool begun = false;
        std::optional<End> end;
        Clock::time_point start{};
        std::uint32_t pass = 0;
        std::uint64_t sector = 0;
        std::int64_t mark = -1;        // lines: last 10 % mark told (pass x 10 + tenth)
        std::int64_t jsonPass = -1;    // JSON: last pass told
        Clock::time_point jsonLast{};  // JSON: last progress object
    };

    void Lines(State& s, Clock::time_point now);
    void Json(State& s, Clock::time_point now, bool force);
    void Write(const std::string& text);
    std::string Cut(const std::string& line) const;

    std::FILE* m_stream;
    ProgressMode m_mode;
    unsigned m_width;
    std::size_t m_nameWidth = 0;
    std::vector<State> m_disks;
    std::size_t m_drawn = 0;  // bar lines now on the screen below the cursor's line
};

/// A JSON number with `decimals` decimals; "null" when not finite.
std::string JsonNumber(double value, int decimals = 1);

}  // namespace zelwipe
