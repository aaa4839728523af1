#include "app/run_meter.h"

#include "disklib/digit_grouping.h"

#include <cmath>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

// The rate is measured over about this much of the recent run, so a change of speed (a
// verification pass, a slower zone of the disk) shows within seconds, not at the end.
constexpr auto kWindow = 10s;
// Reports closer together than this are kept as one sample.
constexpr auto kSampleSpacing = 100ms;
// Less than this measured, rate and time left would be guesses.
constexpr auto kLeast = 1s;

std::u16string Ascii(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Digits grouped by thousands, as every number of the program is.
std::string Grouped(std::uint64_t value) {
    const std::u16string grouped = GroupedDecimal(static_cast<std::int64_t>(value));
    return std::string(grouped.begin(), grouped.end());
}

std::string Duration(std::chrono::seconds span) {
    const long long total = span.count() < 0 ? 0 : span.count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
    return text;
}

// One decimal; `cut` cuts rather than rounds, so a run is never shown as 100 % before it is.
std::string OneDecimal(double value, bool cut) {
    const double tenths = cut ? std::floor(value * 10.0 + 1e-9) : std::round(value * 10.0);
    const auto whole = static_cast<std::uint64_t>(tenths / 10.0);
    const int fraction = static_cast<int>(tenths - static_cast<double>(whole) * 10.0);
    return Grouped(whole) + "." + std::to_string(fraction < 0 ? 0 : fraction > 9 ? 9 : fraction);
}

}  // namespace

void RunMeter::Start(Clock::time_point now, std::uint64_t sectors, std::uint32_t passCount,
                     std::uint32_t bytesPerSector) {
    m_started = true;
    m_ended = false;
    m_sectors = sectors;
    m_passCount = passCount;
    m_bytesPerSector = bytesPerSector;
    m_start = now;
    m_end = now;
    m_samples.clear();
    m_samples.push_back({now, 0});
}

std::uint64_t RunMeter::Total() const {
    return m_sectors * m_passCount;
}

void RunMeter::Report(Clock::time_point now, std::uint32_t pass, std::uint64_t sector,
                      std::uint64_t sectors) {
    if (!m_started || m_ended)
        return;
    if (sectors != 0)
        m_sectors = sectors;  // a disk that changed its size under the run
    std::uint64_t done = static_cast<std::uint64_t>(pass) * m_sectors + sector;
    if (done > Total())
        done = Total();
    if (!m_samples.empty() && now - m_samples.back().when < kSampleSpacing &&
        m_samples.size() > 1) {
        m_samples.back() = {now, done};
    } else {
        m_samples.push_back({now, done});
    }
    // Keep one sample older than the window, so the window is always spanned.
    while (m_samples.size() > 2 && now - m_samples[1].when > kWindow)
        m_samples.pop_front();
}

void RunMeter::Finish(Clock::time_point now, bool completed) {
    if (!m_started || m_ended)
        return;
    if (completed)
        Report(now, m_passCount, 0, 0);
    m_ended = true;
    m_end = now;
}

std::optional<double> RunMeter::SectorsPerSecond() const {
    if (m_samples.size() < 2)
        return std::nullopt;
    const Sample& first = m_samples.front();
    const Sample& last = m_samples.back();
    const auto span = last.when - first.when;
    if (last.when - m_start < kLeast || span <= Clock::duration::zero())
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(span).count();
    return static_cast<double>(last.done - first.done) / seconds;
}

RunMeter::Figures RunMeter::At(Clock::time_point now) const {
    Figures f;
    if (!m_started)
        return f;
    f.ended = m_ended;
    const Clock::time_point until = m_ended ? m_end : (now < m_start ? m_start : now);
    f.elapsed = std::chrono::duration_cast<std::chrono::seconds>(until - m_start);
    const std::uint64_t total = Total();
    const Sample& last = m_samples.back();
    f.percent = total ? 100.0 * static_cast<double>(last.done) / static_cast<double>(total) : 0;
    const std::optional<double> rate = SectorsPerSecond();
    if (rate) {
        f.mbPerSecond = *rate * m_bytesPerSector / 1048576.0;
        if (m_ended) {
            if (last.done >= total)
                f.left = std::chrono::seconds(0);
        } else if (*rate > 0) {
            const double remaining = static_cast<double>(total - last.done) / *rate -
                                     std::chrono::duration<double>(until - last.when).count();
            f.left = std::chrono::seconds(
                static_cast<long long>(std::ceil(remaining > 0 ? remaining - 1e-9 : 0)));
        }
    }
    return f;
}

std::u16string RunMeter::Text(const Figures& f) {
    std::string text = OneDecimal(f.percent, true) + " %";
    if (f.mbPerSecond)
        text += "   " + OneDecimal(*f.mbPerSecond, false) + " MB/s";
    text += "   Elapsed " + Duration(f.elapsed);
    if (f.left)
        text += "   Time left " + Duration(*f.left);
    return Ascii(text);
}
