#include "common/user_folders.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#endif

namespace {

#ifdef _WIN32
constexpr char SEPARATOR = '\\';

std::string Utf8FromWide(const wchar_t* wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return std::string();
    }
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    text.resize(static_cast<size_t>(size) - 1);
    return text;
}
#else
constexpr char SEPARATOR = '/';

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}
#endif

} // namespace

std::string JoinFolderPath(const std::string& folder, const char* name) {
    if (folder.empty() || folder.back() == SEPARATOR) {
        return folder + name;
    }
    return folder + SEPARATOR + name;
}

#ifdef _WIN32
std::string UserConfigFolder() {
    PWSTR roaming = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming))) {
        folder = Utf8FromWide(roaming);
    }
    CoTaskMemFree(roaming);
    return folder.empty() ? folder : JoinFolderPath(folder, "TalvekCalibration");
}
#else
std::string UserConfigFolder() {
    // A relative XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (IsAbsolute(config)) {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!IsAbsolute(home)) {
            return std::string();
        }
        base = JoinFolderPath(home, ".config");
    }
    return JoinFolderPath(base, "talvek-calibration");
}
#endif
