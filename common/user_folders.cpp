#include "common/user_folders.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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
// A wide path in the ANSI code page; empty when the code page cannot spell it (an altered name
// would point elsewhere).
std::string AnsiPath(const wchar_t* wide) {
    BOOL lossy = FALSE;
    const int size =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, nullptr, 0, nullptr, &lossy);
    std::string path;
    if (size > 1 && !lossy) {
        path.resize(static_cast<size_t>(size));
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, path.data(), size, nullptr,
                            &lossy);
        path.resize(static_cast<size_t>(size) - 1);
    }
    return lossy ? std::string() : path;
}

// A known folder in the ANSI code page; empty when the shell names none or the code page
// cannot spell it.
std::string KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR wide = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &wide))) {
        folder = AnsiPath(wide);
    }
    CoTaskMemFree(wide);
    return folder;
}

// The folder of the running program; empty when the system cannot name it.
std::string ProgramFolder() {
    // Long enough for any path the system can give, \\?\ prefixed ones included.
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) {
        return std::string();
    }
    path.resize(length);
    const size_t lastSeparator = path.find_last_of(L"\\/");
    if (lastSeparator == std::wstring::npos) {
        return std::string();
    }
    path.resize(lastSeparator + 1); // a root keeps its separator
    return WithoutTrailingSeparators(AnsiPath(path.c_str()));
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

std::vector<std::string> MachineConfigFolders() {
    const std::string folder = ProgramFolder();
    return folder.empty() ? std::vector<std::string>() : std::vector<std::string>{folder};
}

std::string WorkingFolder() {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) {
        return std::string();
    }
    std::wstring folder(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, folder.data());
    if (length == 0 || length >= size) {
        return std::string();
    }
    folder.resize(length);
    return AnsiPath(folder.c_str());
}
#else
std::string UserConfigFolder() {
    return ToolFolderIn(XdgBaseFolder("XDG_CONFIG_HOME", ".config"));
}

std::string UserStateFolder() {
    return ToolFolderIn(XdgBaseFolder("XDG_STATE_HOME", ".local/state"));
}

std::vector<std::string> MachineConfigFolders() {
    const char* variable = std::getenv("XDG_CONFIG_DIRS");
    const std::string list = variable != nullptr && variable[0] != '\0' ? variable : "/etc/xdg";
    std::vector<std::string> folders;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find(':', start), list.size());
        const std::string base = list.substr(start, end - start);
        // The rules ignore a relative entry: it would depend on the working folder.
        if (IsAbsolute(base.c_str())) {
            folders.push_back(ToolFolderIn(base));
        }
        start = end + 1;
    }
    return folders;
}

std::string WorkingFolder() {
    std::string folder(256, '\0');
    while (getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE || folder.size() >= 1u << 20) {
            return std::string();
        }
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::strlen(folder.c_str()));
    return folder;
}
#endif
