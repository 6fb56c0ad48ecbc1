#include "wizard/save_path.h"

#include <sys/stat.h>

namespace {

size_t NameStart(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? 0 : separator + 1;
}

} // namespace

std::string WithDefaultExtension(const std::string& path, const char* extension) {
    const size_t nameStart = NameStart(path);
    if (nameStart >= path.size() || path.find('.', nameStart) != std::string::npos) {
        return path; // no name, or one with an extension
    }
    return path + "." + extension;
}

std::string FileNameOf(const std::string& path) {
    return path.substr(NameStart(path));
}

bool PathExists(const std::string& path) {
    // stat takes the path in the same encoding as the calls that write the file (the ANSI code
    // page on Windows).
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}
