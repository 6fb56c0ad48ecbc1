#include "tools/hidraw_standin/standin_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "tools/hidraw_standin/next_call.h"

void StandinLog(const char* format, ...) {
    const char* path = std::getenv("HIDRAW_STANDIN_LOG");
    if (path == nullptr || path[0] == '\0')
        return;
    char line[512];
    int used = std::snprintf(line, sizeof(line), "%d: ", static_cast<int>(getpid()));
    va_list arguments;
    va_start(arguments, format);
    used += std::vsnprintf(line + used, sizeof(line) - static_cast<size_t>(used) - 1, format,
                           arguments);
    va_end(arguments);
    if (used > static_cast<int>(sizeof(line)) - 2)
        used = static_cast<int>(sizeof(line)) - 2;
    line[used++] = '\n';
    static const auto next_open = NextCall<int (*)(const char*, int, ...)>("open");
    static const auto next_write = NextCall<ssize_t (*)(int, const void*, size_t)>("write");
    static const auto next_close = NextCall<int (*)(int)>("close");
    int fd = next_open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    (void)next_write(fd, line, static_cast<size_t>(used));
    next_close(fd);
}
