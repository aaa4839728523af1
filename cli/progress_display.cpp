#include "cli/progress_display.h"

#include <algorithm>

namespace zelwipe {

std::string ClockText(double seconds) {
    if (!(seconds >= 0) || seconds > 1e9)
        return "-:--:--";
    const auto total = static_cast<std::uint64_t>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02u:%02u",
                  static_cast<unsigned long long>(total / 3600),
                  static_cast<unsigned>(total / 60 % 60), static_cast<unsigned>(total % 60));
    return text;
}

ProgressDisplay::ProgressDisplay(std::FILE* stream, ProgressMode mode, std::uint32_t passCount,
                                 std::uint64_t sectors, std::uint32_t sectorSize,
                                 Clock::time_point start)
    : m_stream(stream),
      m_mode(mode),
      m_passCount(passCount),
      m_sectors(sectors),
      m_sectorSize(sectorSize),
      m_start(start) {}

double ProgressDisplay::Fraction(std::uint32_t pass, std::uint64_t sector) const {
    if (m_passCount == 0 || m_sectors == 0)
        return 0;
    const double done = static_cast<double>(pass) * static_cast<double>(m_sectors) +
                        static_cast<double>(std::min(sector, m_sectors));
    return std::min(1.0,
                    done / (static_cast<double>(m_passCount) * static_cast<double>(m_sectors)));
}

std::string ProgressDisplay::RateAndLeft(double fraction, double elapsed) const {
    const double total = static_cast<double>(m_passCount) * static_cast<double>(m_sectors) *
                         static_cast<double>(m_sectorSize);
    const double done = fraction * total;
    char text[64];
    if (elapsed <= 0 || done <= 0) {
        std::snprintf(text, sizeof text, "--- MB/s, -:--:-- left");
        return text;
    }
    const double rate = done / elapsed;
    std::snprintf(text, sizeof text, "%.1f MB/s, %s left", rate / kBytesPerMegabyte,
                  ClockText((total - done) / rate).c_str());
    return text;
}

std::string ProgressDisplay::BarText(std::uint32_t pass, std::uint64_t sector,
                                     double elapsed) const {
    const double fraction = Fraction(pass, sector);
    const std::uint32_t shownPass = std::min(pass + 1, m_passCount);
    char text[160];
    std::snprintf(text, sizeof text, "Pass %u/%u  %5.1f %%  %s", shownPass, m_passCount,
                  fraction * 100.0, RateAndLeft(fraction, elapsed).c_str());
    return text;
}

void ProgressDisplay::Update(std::uint32_t pass, std::uint64_t sector, Clock::time_point now) {
    if (m_mode == ProgressMode::None)
        return;
    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    std::lock_guard lock(m_mutex);
    if (m_mode == ProgressMode::Bar) {
        const std::string text = BarText(pass, sector, elapsed);
        // Blanks over what a longer earlier bar left behind.
        const std::size_t pad = m_barLength > text.size() ? m_barLength - text.size() : 0;
        std::fprintf(m_stream, "\r%s%*s", text.c_str(), static_cast<int>(pad), "");
        std::fflush(m_stream);
        m_barLength = text.size();
        return;
    }
    // Lines: each pass when it starts, then its tenths as they are passed.
    const std::int64_t current = std::min<std::int64_t>(pass, m_passCount);
    for (std::int64_t p = m_linesPass + 1; p <= current && p < m_passCount; ++p) {
        std::fprintf(m_stream, "Pass %lld/%u started\n", static_cast<long long>(p + 1),
                     m_passCount);
        m_linesPass = p;
        m_linesDecade = 0;
    }
    if (current >= m_passCount || m_sectors == 0)
        return;
    const int decade = static_cast<int>(std::min(sector, m_sectors) * 10 / m_sectors);
    if (decade > m_linesDecade && decade < 10) {
        m_linesDecade = decade;
        std::fprintf(m_stream, "Pass %lld/%u: %d %% (%s)\n", static_cast<long long>(current + 1),
                     m_passCount, decade * 10,
                     RateAndLeft(Fraction(pass, sector), elapsed).c_str());
    }
    std::fflush(m_stream);
}

void ProgressDisplay::EndBarLine() {
    if (m_barLength) {
        std::fputc('\n', m_stream);
        m_barLength = 0;
    }
}

void ProgressDisplay::Finish() {
    std::lock_guard lock(m_mutex);
    EndBarLine();
    std::fflush(m_stream);
}

void ProgressDisplay::Message(const std::string& text) {
    std::lock_guard lock(m_mutex);
    EndBarLine();
    std::fprintf(m_stream, "%s\n", text.c_str());
    std::fflush(m_stream);
}

}  // namespace zelwipe
