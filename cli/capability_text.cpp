#include "cli/capability_text.h"

#include <cstdio>

#include "disklib/digit_grouping.h"
#include "disklib/sanitize.h"
#include "sys/utf.h"

namespace zelwipe {

namespace {

using zel_disklib::CommandSet;
using zel_disklib::DriveCapabilities;
using zel_disklib::Medium;
using zel_disklib::SanitizeState;

std::string Line(const char* label, const std::string& value) {
    char start[32];
    std::snprintf(start, sizeof start, "    %-13s ", label);
    return start + value + "\n";
}

// A count, or null when unknown.
std::string Count(const std::optional<std::uint64_t>& n) {
    return n ? std::to_string(*n) : std::string("null");
}

const char* Bool(bool b) {
    return b ? "true" : "false";
}

}  // namespace

std::string CapabilityLines(const std::optional<DriveCapabilities>& caps) {
    if (!caps)
        return Line("Medium", "unknown") + Line("TRIM", "unknown") + Line("Sanitize", "unknown") +
               Line("Security", "unknown") + Line("Hidden", "unknown");
    const DriveCapabilities& c = *caps;
    return Line("Medium", zel_disklib::MediumText(c)) + Line("TRIM", zel_disklib::TrimText(c)) +
           Line("Sanitize", zel_disklib::SanitizeText(c)) +
           Line("Security", zel_disklib::SecurityText(c)) +
           Line("Hidden", zel_disklib::HiddenText(c));
}

std::string CapabilityJson(const std::optional<DriveCapabilities>& caps) {
    if (!caps)
        return ", \"medium\": null, \"rotation_rate\": null, \"trim\": null, \"command_set\": "
               "null, \"sanitize_actions\": [], \"sanitize_state\": null, \"sanitize_frozen\": "
               "null, \"security\": null, \"hpa_sectors\": null, \"dco_sectors\": null, "
               "\"native_sectors\": null, \"nvme\": null";
    const DriveCapabilities& c = *caps;
    std::string out;
    out += std::string(", \"medium\": \"") +
           (c.medium == Medium::SolidState ? "solid state"
            : c.medium == Medium::Rotating ? "rotating"
                                           : "unknown") +
           "\"";
    out += ", \"rotation_rate\": " + (c.rotationRate > 1 && c.medium == Medium::Rotating
                                          ? std::to_string(c.rotationRate)
                                          : std::string("null"));
    out += std::string(", \"trim\": ") + (!c.trim ? "null" : Bool(*c.trim));
    const char* set = c.commandSet == CommandSet::Ata    ? "\"ata\""
                      : c.commandSet == CommandSet::Scsi ? "\"scsi\""
                      : c.commandSet == CommandSet::Nvme ? "\"nvme\""
                                                         : "\"none\"";
    out += std::string(", \"command_set\": ") + set;
    out += ", \"sanitize_actions\": [";
    bool first = true;
    for (zel_disklib::SanitizeAction a : zel_disklib::SupportedSanitizeActions(c)) {
        out += (first ? "\"" : ", \"") + std::string(zel_disklib::SanitizeActionName(a)) + "\"";
        first = false;
    }
    out += "]";
    out += std::string(", \"sanitize_state\": \"") +
           zel_disklib::SanitizeStateName(c.sanitizeState) + "\"";
    out += std::string(", \"sanitize_frozen\": ") + Bool(c.sanitizeFrozen);
    const zel_disklib::AtaSecurityState& s = c.security;
    if (s.supported) {
        out += std::string(", \"security\": {\"enabled\": ") + Bool(s.enabled) +
               ", \"locked\": " + Bool(s.locked) + ", \"frozen\": " + Bool(s.frozen) +
               ", \"count_expired\": " + Bool(s.countExpired) +
               ", \"enhanced_erase\": " + Bool(s.enhancedEraseSupported) +
               ", \"erase_minutes\": " + std::to_string(s.eraseMinutes) +
               ", \"enhanced_erase_minutes\": " + std::to_string(s.enhancedEraseMinutes) + "}";
    } else {
        out += ", \"security\": null";
    }
    const zel_disklib::HiddenArea& h = c.hidden;
    // Only an ATA disk can hide sectors this way; one that could but did not tell is unknown.
    const bool hpaKnown = c.commandSet != CommandSet::Ata || !h.hpaSupported || h.nativeSectors;
    const bool dcoKnown =
        c.commandSet != CommandSet::Ata || !h.dcoSupported || (h.dcoSectors && h.nativeSectors);
    out +=
        ", \"hpa_sectors\": " + (hpaKnown ? std::to_string(h.HpaSectors()) : std::string("null"));
    out +=
        ", \"dco_sectors\": " + (dcoKnown ? std::to_string(h.DcoSectors()) : std::string("null"));
    out += ", \"native_sectors\": " + Count(h.nativeSectors);
    if (c.commandSet == CommandSet::Nvme) {
        out += ", \"nvme\": {\"sanicap\": " + std::to_string(c.nvmeSanicap) +
               ", \"fna\": " + std::to_string(c.nvmeFna) +
               ", \"active_namespaces\": " + std::to_string(c.nvmeActiveNamespaces) + "}";
    } else {
        out += ", \"nvme\": null";
    }
    return out;
}

}  // namespace zelwipe
