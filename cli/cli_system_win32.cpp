#include "cli/cli_system.h"

#include <windows.h>

#include <io.h>

#include "cli/cli_session.h"

bool CanRedrawInPlace(FILE* out) {
    intptr_t osHandle = _get_osfhandle(_fileno(out));
    if (osHandle == -1)
        return false;
    HANDLE handle = reinterpret_cast<HANDLE>(osHandle);
    // GetConsoleMode fails for files and pipes.
    DWORD mode = 0;
    if (!GetConsoleMode(handle, &mode))
        return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
        return true;
    // Consoles older than Windows 10 do not know the flag and would print the escapes.
    return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// Device interface paths are not case-sensitive: the same throttle may be typed in capitals.
std::string CanonicalPath(const std::string& path) {
    std::string folded = path;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

int DeviceAccessErrno(const std::string&) {
    return 0;
}

const char* DevicePermissionAdvice() {
    return "close any other program that uses the throttle, then unplug it, plug it in again "
           "and retry";
}
