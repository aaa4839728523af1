// What `zelwipe list` tells of a disk's firmware: the medium, TRIM, the sanitize actions and
// state, the ATA security state and the sectors hidden from the host; as detail lines and as
// JSON fields.
#pragma once

#include <optional>
#include <string>

#include "disklib/drive_capabilities.h"

namespace zelwipe {

/// The detail lines (indented by four blanks, each ending in a newline); "unknown" throughout
/// for a disk that could not be asked.
std::string CapabilityLines(const std::optional<zel_disklib::DriveCapabilities>& caps);

/// The JSON fields, each preceded by ", ": medium, rotation_rate, trim, command_set,
/// sanitize_actions, sanitize_state, sanitize_frozen, security, hpa_sectors, dco_sectors,
/// native_sectors, nvme. Unknown values are null.
std::string CapabilityJson(const std::optional<zel_disklib::DriveCapabilities>& caps);

}  // namespace zelwipe
