#include "common/standard_streams.h"

#include <fcntl.h>
#include <io.h>

namespace {

// The C runtime's mark for a standard descriptor the program was started without.
constexpr intptr_t NO_CONSOLE_HANDLE = -2;

} // namespace

int OpenClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        const intptr_t handle = _get_osfhandle(fd);
        if (handle != -1 && handle != NO_CONSOLE_HANDLE)
            continue;
        const int opened = _open("NUL", _O_RDONLY | _O_BINARY | _O_NOINHERIT);
        if (opened < 0)
            return 0;
        if (opened != fd) {
            const int moved = _dup2(opened, fd);
            _close(opened);
            if (moved != 0)
                return 0;
        }
    }
    return 1;
}
