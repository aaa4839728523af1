// The order in which the host lists its disks.
#pragma once

#include <string_view>

namespace sys::host {

/// Natural order of kernel names: runs of digits compare by their value, everything else by
/// its bytes ("loop2" < "loop10" < "nvme0n1" < "sda" < "sdb"); a shorter run of letters
/// before digits or the end comes first, as the kernel counts ("sdz" < "sdaa").
bool NaturalNameLess(std::string_view a, std::string_view b);

}  // namespace sys::host
