#include "common/throttle_lock.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/printable_text.h"
#include "common/user_folders.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/private_folder.h"
#endif

namespace {

constexpr int POLL_MS = 50;
constexpr size_t HOLDER_MAX = 200;

std::string HolderText(const char* programName) {
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    return std::string(programName) + " (pid " + std::to_string(pid) + ")";
}

// What a holder wrote, its first line, safe to print: a crafted lock file must not put escapes
// on a terminal.
std::string PrintableHolder(const std::string& raw) {
    const std::string text =
        PrintableText(raw.substr(0, raw.find_first_of(std::string("\n\0", 2))));
    return text.empty() ? "another program" : text;
}

std::string InUseMessage(const std::string& devicePath, const std::string& holder) {
    return "the throttle at " + devicePath + " is in use by " + PrintableHolder(holder) +
           ", so nothing was done; wait for it to finish and retry";
}

} // namespace

std::string ThrottleLockFileName(const std::string& devicePath) {
    // FNV-1a: a fixed-length name whatever characters the path holds.
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : devicePath) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    char name[40];
    snprintf(name, sizeof name, "throttle-%016llx.lock", static_cast<unsigned long long>(hash));
    return name;
}

ThrottleLock::ThrottleLock(ThrottleLock&& other) noexcept : m_handle(other.m_handle) {
    other.m_handle = INVALID;
}

ThrottleLock& ThrottleLock::operator=(ThrottleLock&& other) noexcept {
    if (this != &other) {
        Release();
        m_handle = other.m_handle;
        other.m_handle = INVALID;
    }
    return *this;
}

#ifdef _WIN32

namespace {
// The lock is one byte far past the holder text, which others must still be able to read.
constexpr DWORD LOCK_OFFSET = 0x7FFFFFF0;
} // namespace

std::string ThrottleLockFolder() {
    const std::string state = UserStateFolder();
    return state.empty() ? state : JoinFolderPath(state, "locks");
}

void ThrottleLock::Release() {
    if (m_handle == INVALID) {
        return;
    }
    OVERLAPPED at = {};
    at.Offset = LOCK_OFFSET;
    UnlockFileEx(m_handle, 0, 1, 0, &at);
    CloseHandle(m_handle);
    m_handle = INVALID;
}

int AcquireThrottleLock(const std::string& devicePath, const char* programName, int waitMs,
                        ThrottleLock& lock, std::string* error) {
    const std::string folder = ThrottleLockFolder();
    if (folder.empty()) {
        *error = "no folder for the throttle lock: Windows gave no local application data folder "
                 "that this program can use; check the user profile's LOCALAPPDATA folder";
        return 0;
    }
    CreateDirectoryA(UserStateFolder().c_str(), nullptr);
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string path = JoinFolderPath(folder, ThrottleLockFileName(devicePath).c_str());
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot open the throttle lock " + path + "; check that " + folder +
                 " is writable and retry";
        return 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        OVERLAPPED at = {};
        at.Offset = LOCK_OFFSET;
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            char holder[HOLDER_MAX] = {};
            DWORD got = 0;
            SetFilePointer(file, 0, nullptr, FILE_BEGIN);
            ReadFile(file, holder, sizeof holder - 1, &got, nullptr);
            CloseHandle(file);
            *error = InUseMessage(devicePath, std::string(holder, got));
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    }
    const std::string holder = HolderText(programName) + "\n";
    DWORD written = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    WriteFile(file, holder.data(), static_cast<DWORD>(holder.size()), &written, nullptr);
    lock.Release();
    lock.m_handle = file;
    return 1;
}

#else

std::string ThrottleLockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return JoinFolderPath(runtime, "talvek-calibration");
    }
    return "/tmp/talvek-calibration-" + std::to_string(getuid());
}

void ThrottleLock::Release() {
    if (m_handle == INVALID) {
        return;
    }
    // The holder text goes with the lock; the file stays for the next holder.
    if (ftruncate(m_handle, 0) != 0) {
        // A stale name in an unlocked file is never shown: only a holder's file is read.
    }
    flock(m_handle, LOCK_UN);
    close(m_handle);
    m_handle = INVALID;
}

namespace {

// The folder must be ours alone: another user's folder, or a link to one, could hold a lock
// file that keeps us out or that we write through.
int CheckLockFolder(const std::string& folder, std::string* error) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot make the throttle lock folder " + folder + ": " + strerror(errno) +
                 "; check XDG_RUNTIME_DIR and retry";
        return 0;
    }
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0) {
        *error = "cannot check the throttle lock folder " + folder + ": " + strerror(errno) +
                 "; check XDG_RUNTIME_DIR and retry";
        return 0;
    }
    *error = PrivateFolderProblem("the throttle lock folder", folder, info);
    return error->empty();
}

} // namespace

int AcquireThrottleLock(const std::string& devicePath, const char* programName, int waitMs,
                        ThrottleLock& lock, std::string* error) {
    const std::string folder = ThrottleLockFolder();
    if (!CheckLockFolder(folder, error)) {
        return 0;
    }
    const std::string path = JoinFolderPath(folder, ThrottleLockFileName(devicePath).c_str());
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = "cannot open the throttle lock " + path + ": " + strerror(errno) +
                 "; remove it and retry";
        return 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            *error = "cannot lock " + path + ": " + strerror(errno) + "; remove it and retry";
            close(fd);
            return 0;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            char holder[HOLDER_MAX] = {};
            const ssize_t got = pread(fd, holder, sizeof holder - 1, 0);
            close(fd);
            *error = InUseMessage(devicePath, std::string(holder, got > 0 ? size_t(got) : 0));
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    }
    const std::string holder = HolderText(programName) + "\n";
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, holder.data(), holder.size(), 0) != static_cast<ssize_t>(holder.size())) {
        // The lock holds all the same; only the name a waiting program shows is missing.
    }
    lock.Release();
    lock.m_handle = fd;
    return 1;
}

#endif
