// Loading and saving the parameter memory as a memory file.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "tools/virtual_throttle/virtual_throttle.h"

namespace {

// A memory file is a few hundred bytes; anything far larger is not one.
constexpr size_t MEMORY_FILE_LIMIT = 64 * 1024;

} // namespace

// Returns 1 on success and 0 on failure, with the reason in error unless that is null. The device
// is touched only after the whole file has been read and parsed, so a failed load changes nothing
// in it.
int VirtualThrottleLoadMemory(VirtualThrottle* device, const std::string& path,
                              std::string* error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        if (error)
            *error = "Cannot open the memory file " + path + ": " + std::strerror(errno) +
                     ". Check the path.";
        return 0;
    }
    // One byte more than the limit, so an oversized file gives itself away by filling the extra
    // byte: 65536 bytes pass, 65537 do not.
    std::string text(MEMORY_FILE_LIMIT + 1, '\0');
    size_t length = std::fread(text.data(), 1, text.size(), file);
    // Has to be asked before fclose, after which the stream may no longer be used.
    bool read_failed = std::ferror(file) != 0;
    std::fclose(file);
    if (read_failed || length > MEMORY_FILE_LIMIT) {
        if (error)
            *error = read_failed ? "Cannot read the memory file " + path + "."
                                 : "The memory file " + path +
                                       " is far too large to be one; choose the right file.";
        return 0;
    }
    // Cuts off the unused zero bytes, which the parser would otherwise take for part of a token
    // and reject.
    text.resize(length);
    ParameterMemory memory;
    std::string parse_error;
    if (!ParseParameterMemoryText(text, memory, &parse_error)) {
        if (error)
            *error = "The memory file " + path + " is not valid: " + parse_error +
                     ". The memory is unchanged.";
        return 0;
    }
    VirtualThrottleSetMemory(device, memory);
    return 1;
}

int VirtualThrottleSaveMemory(VirtualThrottle* device, const std::string& path,
                              std::string* error) {
    std::string text = FormatParameterMemoryText(VirtualThrottleGetMemory(device));
    // Written beside the target and renamed over it, so a failed save leaves the old file whole.
    std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        if (error)
            *error = "Cannot create " + temporary + ": " + std::strerror(errno) +
                     ". Check that the folder exists and is writable.";
        return 0;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose stands first so that it runs even after a failed write. It also flushes the buffer,
    // so a full disk may show up only here.
    ok = (std::fclose(file) == 0) && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        // Kept before unlink, which may overwrite errno with its own result.
        int saved_errno = errno;
        unlink(temporary.c_str());
        if (error)
            *error = "Cannot write the memory file " + path + ": " + std::strerror(saved_errno) +
                     ". Check free space and permissions.";
        return 0;
    }
    return 1;
}
