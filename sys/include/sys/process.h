// What the program may do as the process it runs in.
#pragma once

#include "sys/sys_export.h"
#include "sys/types.h"

namespace sys {

/// TRUE when the process runs with administrator rights (on Linux: as root), which reading
/// and erasing disks needs.
ZELSYS_API BOOL IsUserAnAdmin();

}  // namespace sys
