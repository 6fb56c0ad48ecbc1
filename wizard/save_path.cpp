#include "wizard/save_path.h"

std::string WithDefaultExtension(const std::string& path, const char* extension) {
    const size_t nameStart =
        path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1;
    if (nameStart >= path.size() || path.find('.', nameStart) != std::string::npos) {
        return path; // no name, or one with an extension
    }
    return path + "." + extension;
}
