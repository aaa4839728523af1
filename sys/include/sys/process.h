// What the program may do as the process it runs in.
#pragma once

#include "sys/sys_export.h"
#include "sys/types.h"

namespace sys {

/// TRUE when the process runs with administrator rights (on Linux: as root), which reading
/// and erasing disks needs.
ZELSYS_API BOOL IsUserAnAdmin();

/// Opens the null device on every standard stream (input, output, error) the program was
/// started without, so that no file or disk the program opens later takes that place and
/// receives what is written to the stream. False when one could not be opened (the program
/// should then not go on). Call first thing in main, before any other open.
ZELSYS_API bool OpenMissingStandardStreams();

}  // namespace sys
