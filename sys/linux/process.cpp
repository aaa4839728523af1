#include "sys/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace sys {

BOOL IsUserAnAdmin() {
    // The effective user decides what open(2) allows on a device node.
    return ::geteuid() == 0 ? TRUE : FALSE;
}

bool OpenMissingStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is the one missing here, as the lower ones are open.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            if (opened >= 0)
                ::close(opened);
            return false;
        }
    }
    return true;
}

}  // namespace sys
