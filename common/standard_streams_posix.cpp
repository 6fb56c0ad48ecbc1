#include "common/standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int OpenClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number: this one, as those below it are open by now.
        int opened;
        do {
            opened = open("/dev/null", O_RDONLY | O_NOCTTY);
        } while (opened < 0 && errno == EINTR);
        if (opened < 0)
            return 0;
        if (opened != fd) {
            const int moved = dup2(opened, fd);
            close(opened);
            if (moved != fd)
                return 0;
        }
    }
    return 1;
}
