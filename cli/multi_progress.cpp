#include "cli/multi_progress.h"

#include <algorithm>
#include <cmath>

#include "cli/disk_listing.h"
#include "host.h"
#include "sys/utf.h"

namespace zelwipe {

namespace {

std::string Quoted(const std::string& text) {
    return JsonString(sys::Utf16FromUtf8(text));
}

// Share of the whole run done at a position, 0 to 1.
double Fraction(const MultiProgress::Disk& d, std::uint32_t pass, std::uint64_t sector) {
    if (d.passCount == 0 || d.sectors == 0)
        return 0;
    const double done = static_cast<double>(pass) * static_cast<double>(d.sectors) +
                        static_cast<double>(std::min(sector, d.sectors));
    return std::min(1.0,
                    done / (static_cast<double>(d.passCount) * static_cast<double>(d.sectors)));
}

struct Rate {
    double megabytesPerSecond = 0;  // 0: not known yet
    double secondsLeft = -1;        // below 0: not known yet
};

Rate RateOf(const MultiProgress::Disk& d, double fraction, double elapsed) {
    const double total = static_cast<double>(d.passCount) * static_cast<double>(d.sectors) *
                         static_cast<double>(d.sectorSize);
    const double done = fraction * total;
    if (elapsed <= 0 || done <= 0)
        return {};
    const double rate = done / elapsed;
    return {rate / kBytesPerMegabyte, (total - done) / rate};
}

}  // namespace

std::string JsonNumber(double value, int decimals) {
    if (!std::isfinite(value))
        return "null";
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

MultiProgress::MultiProgress(std::FILE* stream, ProgressMode mode, unsigned width)
    : m_stream(stream), m_mode(mode), m_width(width) {
    if (m_mode == ProgressMode::Bar && m_width == 0)
        m_width = TerminalWidth(stream);
}

std::size_t MultiProgress::Add(Disk disk) {
    m_nameWidth = std::max(m_nameWidth, disk.name.size());
    State s;
    s.disk = std::move(disk);
    m_disks.push_back(std::move(s));
    return m_disks.size() - 1;
}

void MultiProgress::Write(const std::string& text) {
    std::fputs(text.c_str(), m_stream);
    std::fflush(m_stream);
}

std::string MultiProgress::Cut(const std::string& line) const {
    // A line as wide as the terminal would wrap, and the bar lines would no longer be where
    // the cursor goes back to.
    const std::size_t room = m_width > 1 ? m_width - 1 : 79;
    if (line.size() <= room)
        return line;
    // Cut at a character's start, not inside one (names are UTF-8).
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
        --cut;
    return line.substr(0, cut);
}

void MultiProgress::Begin(std::size_t disk, Clock::time_point now) {
    State& s = m_disks.at(disk);
    s.begun = true;
    s.start = now;
    s.meter = std::make_unique<ProgressDisplay>(m_stream, ProgressMode::None, s.disk.passCount,
                                                s.disk.sectors, s.disk.sectorSize, now);
    if (m_mode == ProgressMode::Json) {
        const Disk& d = s.disk;
        Write("{\"event\": \"start\", \"disk\": " + Quoted(d.name) +
              ", \"model\": " + Quoted(d.model) + ", \"serial\": " + Quoted(d.serial) +
              ", \"scheme\": " + Quoted(d.scheme) + ", \"passes\": " + std::to_string(d.passCount) +
              ", \"sectors\": " + std::to_string(d.sectors) + ", \"sector_size\": " +
              std::to_string(d.sectorSize) + ", \"log\": " + Quoted(d.log) + "}\n");
    }
    Update(disk, 0, 0, now);
}

void MultiProgress::Update(std::size_t disk, std::uint32_t pass, std::uint64_t sector,
                           Clock::time_point now) {
    State& s = m_disks.at(disk);
    if (!s.begun || s.end)
        return;
    s.pass = pass;
    s.sector = sector;
    if (m_mode == ProgressMode::Lines)
        Lines(s, now);
    else if (m_mode == ProgressMode::Json)
        Json(s, now, false);
}

void MultiProgress::Lines(State& s, Clock::time_point now) {
    const Disk& d = s.disk;
    if (d.passCount == 0 || d.sectors == 0)
        return;
    // Marks: pass x 10 + tenth; tenth 0 is the pass's start. Every mark passed since the last
    // look is told, so none is missed however seldom the main thread looks.
    const std::uint32_t pass = std::min(s.pass, d.passCount);
    const std::int64_t tenth =
        pass >= d.passCount
            ? 0
            : static_cast<std::int64_t>(std::min(s.sector, d.sectors) * 10 / d.sectors);
    const std::int64_t current =
        static_cast<std::int64_t>(pass) * 10 + std::min<std::int64_t>(tenth, 9);
    const double elapsed = std::chrono::duration<double>(now - s.start).count();
    const Rate rate = RateOf(d, Fraction(d, s.pass, s.sector), elapsed);
    std::string rateText = "--- MB/s, -:--:-- left";
    if (rate.megabytesPerSecond > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f MB/s, %s left", rate.megabytesPerSecond,
                      ClockText(rate.secondsLeft).c_str());
        rateText = text;
    }
    std::string out;
    for (std::int64_t mark = s.mark + 1; mark <= current; ++mark) {
        const std::int64_t p = mark / 10 + 1;
        if (p > d.passCount)
            break;
        const std::string passText =
            "Pass " + std::to_string(p) + "/" + std::to_string(d.passCount);
        if (mark % 10 == 0)
            out += d.name + ": " + passText + " started\n";
        else
            out += d.name + ": " + passText + ": " + std::to_string(mark % 10 * 10) + " % (" +
                   rateText + ")\n";
    }
    s.mark = std::max(s.mark, current);
    if (!out.empty())
        Write(out);
}

void MultiProgress::Json(State& s, Clock::time_point now, bool force) {
    const Disk& d = s.disk;
    std::string out;
    const std::uint32_t pass = std::min(s.pass, d.passCount);
    for (std::int64_t p = s.jsonPass + 1; p <= pass && p < d.passCount; ++p)
        out += "{\"event\": \"pass\", \"disk\": " + Quoted(d.name) +
               ", \"pass\": " + std::to_string(p + 1) +
               ", \"passes\": " + std::to_string(d.passCount) + "}\n";
    s.jsonPass = std::max<std::int64_t>(s.jsonPass, std::min<std::int64_t>(pass, d.passCount - 1));
    if (force || now - s.jsonLast >= std::chrono::seconds(1)) {
        s.jsonLast = now;
        const double fraction = Fraction(d, s.pass, s.sector);
        const double elapsed = std::chrono::duration<double>(now - s.start).count();
        const Rate rate = RateOf(d, fraction, elapsed);
        const double passFraction = d.sectors == 0 || pass >= d.passCount
                                        ? 1.0
                                        : static_cast<double>(std::min(s.sector, d.sectors)) /
                                              static_cast<double>(d.sectors);
        out +=
            "{\"event\": \"progress\", \"disk\": " + Quoted(d.name) +
            ", \"pass\": " + std::to_string(std::min(pass + 1, d.passCount)) +
            ", \"passes\": " + std::to_string(d.passCount) +
            ", \"percent\": " + JsonNumber(fraction * 100.0) +
            ", \"pass_percent\": " + JsonNumber(passFraction * 100.0) + ", \"mb_per_s\": " +
            (rate.megabytesPerSecond > 0 ? JsonNumber(rate.megabytesPerSecond) : "null") +
            ", \"seconds_left\": " +
            (rate.secondsLeft >= 0 ? std::to_string(static_cast<long long>(rate.secondsLeft + 0.5))
                                   : "null") +
            "}\n";
    }
    if (!out.empty())
        Write(out);
}

void MultiProgress::Finish(std::size_t disk, const End& end, Clock::time_point now) {
    State& s = m_disks.at(disk);
    if (s.end)
        return;
    if (m_mode == ProgressMode::Lines && end.result == "completed")
        Lines(s, now);
    s.end = end;
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%llu error%s, %s, %.1f MB/s",
                  static_cast<unsigned long long>(end.errors), end.errors == 1 ? "" : "s",
                  ClockText(end.seconds).c_str(), end.megabytesPerSecond);
    if (m_mode == ProgressMode::Lines) {
        Write(s.disk.name + ": " + end.result + " (" + numbers + ")\n");
    } else if (m_mode == ProgressMode::Json) {
        Write("{\"event\": \"done\", \"disk\": " + Quoted(s.disk.name) + ", \"result\": " +
              Quoted(end.result) + ", \"errors\": " + std::to_string(end.errors) +
              ", \"seconds\": " + JsonNumber(end.seconds, 3) +
              ", \"mb_per_s\": " + JsonNumber(end.megabytesPerSecond) +
              ", \"exit_code\": " + std::to_string(end.exitCode) + ", \"log\": " + Quoted(end.log) +
              ", \"report\": " + (end.report.empty() ? std::string("null") : Quoted(end.report)) +
              "}\n");
    }
}

std::string MultiProgress::BarLine(std::size_t disk, Clock::time_point now) const {
    const State& s = m_disks.at(disk);
    // The names share one column; a name too long for it keeps its end, where a device's own
    // name is, so that the progress beside it still fits the line.
    const std::size_t room = m_width > 1 ? m_width - 1 : 79;
    const std::size_t column = std::min(m_nameWidth, room > 60 ? room - 48 : std::size_t{12});
    std::string name = s.disk.name;
    if (name.size() > column)
        name = "..." + name.substr(name.size() - (column - 3));
    name.resize(column, ' ');
    if (s.end) {
        char numbers[96];
        std::snprintf(numbers, sizeof numbers, "%llu error%s, %s, %.1f MB/s",
                      static_cast<unsigned long long>(s.end->errors), s.end->errors == 1 ? "" : "s",
                      ClockText(s.end->seconds).c_str(), s.end->megabytesPerSecond);
        return name + "  " + s.end->result + " (" + numbers + ")";
    }
    if (!s.begun || !s.meter)
        return name + "  waiting";
    return name + "  " +
           s.meter->BarText(s.pass, s.sector, std::chrono::duration<double>(now - s.start).count());
}

void MultiProgress::Draw(Clock::time_point now) {
    if (m_mode != ProgressMode::Bar)
        return;
    std::string out;
    // Back to the first bar line, then each line over what it showed before.
    if (m_drawn > 0)
        out += "\x1b[" + std::to_string(m_drawn) + "A";
    for (std::size_t i = 0; i < m_disks.size(); ++i)
        out += "\r" + Cut(BarLine(i, now)) + "\x1b[K\n";
    m_drawn = m_disks.size();
    Write(out);
}

void MultiProgress::Refused(const std::string& name, const std::string& reason) {
    if (m_mode == ProgressMode::Json)
        Write("{\"event\": \"refused\", \"disk\": " + Quoted(name) +
              ", \"reason\": " + Quoted(reason) + "}\n");
}

void MultiProgress::Message(const std::string& text) {
    switch (m_mode) {
        case ProgressMode::Json:
            Write("{\"event\": \"message\", \"text\": " + Quoted(text) + "}\n");
            return;
        case ProgressMode::Bar: {
            // The message takes the first bar line's place; the bar lines follow below it.
            std::string out;
            if (m_drawn > 0)
                out += "\x1b[" + std::to_string(m_drawn) + "A";
            out += "\r" + text + "\x1b[K\n";
            m_drawn = 0;
            Write(out);
            Draw(Clock::now());
            return;
        }
        default:
            Write(text + "\n");
    }
}

void MultiProgress::Close(int exitCode) {
    if (m_mode == ProgressMode::Bar)
        Draw(Clock::now());
    else if (m_mode == ProgressMode::Json)
        Write("{\"event\": \"end\", \"exit_code\": " + std::to_string(exitCode) + "}\n");
}

}  // namespace zelwipe
