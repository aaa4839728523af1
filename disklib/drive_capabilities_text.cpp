// The capabilities in words, as the disk list, zelwipe list and the confirmations show them.
#include <string>

#include "disklib/digit_grouping.h"
#include "disklib/drive_capabilities.h"
#include "disklib/sanitize.h"
#include "sys/utf.h"

namespace zel_disklib {

namespace {

std::string Grouped(std::uint64_t n) {
    return sys::Utf8FromUtf16(GroupedDecimal(static_cast<std::int64_t>(n)));
}

std::string Actions(const DriveCapabilities& caps) {
    std::string out;
    for (SanitizeAction a : SupportedSanitizeActions(caps))
        out += (out.empty() ? "" : ", ") + std::string(SanitizeActionName(a));
    return out;
}

const char* SanitizeStateNameOf(SanitizeState state) {
    switch (state) {
        case SanitizeState::Idle:
            return "idle";
        case SanitizeState::InProgress:
            return "in progress";
        case SanitizeState::Failed:
            return "failed";
        case SanitizeState::Unknown:
            break;
    }
    return "unknown";
}

std::string SanitizeTextOf(const DriveCapabilities& caps) {
    std::string out = Actions(caps);
    if (out.empty())
        out = "none";
    if (caps.sanitizeState == SanitizeState::InProgress) {
        out += " (in progress";
        if (caps.sanitizeFraction >= 0)
            out += ", " + std::to_string(static_cast<int>(caps.sanitizeFraction * 100)) + " %";
        out += ")";
    } else if (caps.sanitizeState == SanitizeState::Failed) {
        out += " (the last sanitize failed)";
    }
    if (caps.sanitizeFrozen)
        out += " (frozen)";
    return out;
}

std::string Minutes(unsigned minutes, bool atLeast) {
    return (atLeast ? "more than " : "about ") + std::to_string(minutes) + " min";
}

std::string SecurityTextOf(const DriveCapabilities& caps) {
    const AtaSecurityState& s = caps.security;
    if (!s.supported)
        return "not supported";
    std::string out = s.enabled ? "password set" : "no password";
    if (s.locked)
        out += ", locked";
    if (s.frozen)
        out += ", frozen";
    if (s.countExpired)
        out += ", attempts used up";
    if (s.eraseMinutes)
        out += "; erase " + Minutes(s.eraseMinutes, s.eraseMinutesAtLeast);
    if (s.enhancedEraseSupported)
        out += s.enhancedEraseMinutes ? "; enhanced erase " + Minutes(s.enhancedEraseMinutes,
                                                                      s.enhancedEraseMinutesAtLeast)
                                      : "; enhanced erase";
    return out;
}

std::string HiddenTextOf(const DriveCapabilities& caps) {
    const HiddenArea& h = caps.hidden;
    std::string out;
    if (const std::uint64_t n = h.HpaSectors())
        out = Grouped(n) + " sectors (Host Protected Area)";
    if (const std::uint64_t n = h.DcoSectors())
        out += (out.empty() ? "" : ", ") + Grouped(n) + " sectors (Device Configuration Overlay)";
    if (!out.empty())
        return out;
    if (h.hpaSupported && !h.nativeSectors)
        return "unknown (the drive did not tell its native max address)";
    return "none";
}

}  // namespace

const char* SanitizeStateName(SanitizeState state) {
    return SanitizeStateNameOf(state);
}

std::string TrimText(const DriveCapabilities& caps) {
    return !caps.trim ? "unknown" : *caps.trim ? "yes" : "no";
}

std::string SanitizeText(const DriveCapabilities& caps) {
    return SanitizeTextOf(caps);
}

std::string SecurityText(const DriveCapabilities& caps) {
    return SecurityTextOf(caps);
}

std::string HiddenText(const DriveCapabilities& caps) {
    return HiddenTextOf(caps);
}

}  // namespace zel_disklib
