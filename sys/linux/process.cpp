#include "sys/process.h"

#include <unistd.h>

namespace sys {

BOOL IsUserAnAdmin() {
    // The effective user decides what open(2) allows on a device node.
    return ::geteuid() == 0 ? TRUE : FALSE;
}

}  // namespace sys
