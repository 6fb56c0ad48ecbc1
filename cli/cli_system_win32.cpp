#include "cli/cli_system.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "cli/cli_session.h"
#include "cli/file_messages.h"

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

int WriteBytesAsTheyAre(FILE* out, const std::string& content) {
    // What is buffered goes out in the stream's own mode before the mode changes.
    const int fd = _fileno(out);
    if (fflush(out) != 0 || fd < 0)
        return 0;
    const int oldMode = _setmode(fd, _O_BINARY);
    if (oldMode == -1)
        return 0;
    const bool written =
        fwrite(content.data(), 1, content.size(), out) == content.size() && fflush(out) == 0;
    _setmode(fd, oldMode);
    return written;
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

int ReplaceFileContent(const std::string& path, const std::string& content, std::string* error) {
    std::string folder = ".";
    const size_t slash = path.find_last_of("\\/");
    if (slash != std::string::npos)
        folder = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
    char temp[MAX_PATH];
    // Creates the new, empty file beside the old one, under a name of its own.
    if (GetTempFileNameA(folder.c_str(), "tlv", 0, temp) == 0) {
        *error = DescribeSaveFailure(path, errno);
        return 0;
    }
    FILE* file = fopen(temp, "wb");
    bool done = file != nullptr &&
                fwrite(content.data(), 1, content.size(), file) == content.size() &&
                fflush(file) == 0 && _commit(_fileno(file)) == 0;
    if (file != nullptr && fclose(file) != 0)
        done = false;
    if (done &&
        !MoveFileExA(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        done = false;
    if (!done) {
        DeleteFileA(temp);
        *error = "cannot save " + path +
                 "; the old file, if any, was left as it was; check the free space and that the "
                 "folder is writable, and retry";
        return 0;
    }
    return 1;
}
