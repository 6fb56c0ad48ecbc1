#include "common/user_folders.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

constexpr const char* TOOL_FOLDER_NAME =
#ifdef _WIN32
    "TalvekCalibration";
constexpr char SEPARATOR = '\\';
#else
    "talvek-calibration";
constexpr char SEPARATOR = '/';
#endif

// Without its trailing separators, but never shorter than a root ("/", "C:\").
std::string WithoutTrailingSeparators(std::string folder) {
    const size_t keep = folder.size() > 1 && folder[1] == ':' ? 3 : 1;
    while (folder.size() > keep && (folder.back() == SEPARATOR || folder.back() == '/')) {
        folder.pop_back();
    }
    return folder;
}

#ifdef _WIN32
// A known folder in the ANSI code page; empty when the shell names none or the code page
// cannot spell it (an altered name would point elsewhere).
std::string KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR wide = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &wide))) {
        BOOL lossy = FALSE;
        const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, nullptr, 0,
                                             nullptr, &lossy);
        if (size > 1 && !lossy) {
            folder.resize(static_cast<size_t>(size));
            WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, folder.data(), size,
                                nullptr, &lossy);
            folder.resize(static_cast<size_t>(size) - 1);
        }
        if (lossy) {
            folder.clear();
        }
    }
    CoTaskMemFree(wide);
    return folder;
}
#else
bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (IsAbsolute(home)) {
        return home;
    }
    const struct passwd* entry = getpwuid(getuid());
    if (entry != nullptr && IsAbsolute(entry->pw_dir)) {
        return entry->pw_dir;
    }
    return std::string();
}

// A base folder of the XDG rules: the variable when it is absolute (a relative one is to be
// ignored), else the default under the home folder.
std::string XdgBaseFolder(const char* variable, const char* underHome) {
    const char* base = std::getenv(variable);
    if (IsAbsolute(base)) {
        return base;
    }
    const std::string home = HomeFolder();
    return home.empty() ? home : JoinFolderPath(home, underHome);
}
#endif

std::string ToolFolderIn(const std::string& base) {
    return base.empty() ? base : JoinFolderPath(WithoutTrailingSeparators(base), TOOL_FOLDER_NAME);
}

} // namespace

std::string JoinFolderPath(const std::string& folder, const char* name) {
    if (folder.empty() || folder.back() == SEPARATOR) {
        return folder + name;
    }
    return folder + SEPARATOR + name;
}

#ifdef _WIN32
std::string UserConfigFolder() {
    return ToolFolderIn(KnownFolder(FOLDERID_RoamingAppData));
}

std::string UserStateFolder() {
    return ToolFolderIn(KnownFolder(FOLDERID_LocalAppData));
}
#else
std::string UserConfigFolder() {
    return ToolFolderIn(XdgBaseFolder("XDG_CONFIG_HOME", ".config"));
}

std::string UserStateFolder() {
    return ToolFolderIn(XdgBaseFolder("XDG_STATE_HOME", ".local/state"));
}
#endif
