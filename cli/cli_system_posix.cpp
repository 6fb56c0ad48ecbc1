#include "cli/cli_system.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unistd.h>

#include "cli/cli_session.h"

bool CanRedrawInPlace(FILE* out) {
    return isatty(fileno(out)) != 0;
}

std::string CanonicalPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr)
        return resolved;
    return path;
}

int DeviceAccessErrno(const std::string& path) {
    return access(path.c_str(), R_OK | W_OK) != 0 ? errno : 0;
}

const char* DevicePermissionAdvice() {
    return "install the udev rule 70-talvek-throttle.rules, reload the udev rules "
           "(udevadm control --reload && udevadm trigger) and plug the throttle in again";
}
