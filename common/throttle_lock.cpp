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
#include <sys/sysmacros.h>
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

// The first line of what a holder wrote: all that names it.
std::string FirstLine(const std::string& raw) {
    return raw.substr(0, raw.find_first_of(std::string("\n\0", 2)));
}

// What a holder wrote, its first line, safe to print: a crafted lock file must not put escapes
// on a terminal.
std::string PrintableHolder(const std::string& raw) {
    const std::string text = PrintableText(FirstLine(raw));
    return text.empty() ? "another program" : text;
}

std::string InUseMessage(const std::string& devicePath, const std::string& holder) {
    return "the throttle at " + devicePath + " is in use by " + PrintableHolder(holder) +
           ", so nothing was done; wait for it to finish and retry";
}

} // namespace

ThrottleLock::ThrottleLock(ThrottleLock&& other) noexcept
    : m_handle(other.m_handle), m_named(other.m_named) {
    other.m_handle = INVALID;
    other.m_named = false;
}

ThrottleLock& ThrottleLock::operator=(ThrottleLock&& other) noexcept {
    if (this != &other) {
        Release();
        m_handle = other.m_handle;
        m_named = other.m_named;
        other.m_handle = INVALID;
        other.m_named = false;
    }
    return *this;
}

#ifdef _WIN32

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
                        ThrottleLock& lock, std::string* error, bool* deviceGone) {
    if (deviceGone != nullptr) {
        *deviceGone = false; // the lock file does not tell
    }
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

void ThrottleLock::Release() {
    if (m_handle == INVALID) {
        return;
    }
    // The holder's name goes with the lock: an empty first line, so that a program that finds
    // the lock taken before the next holder has written its name asks the system who holds it.
    // Only the first line counts, so the file keeps its length (a write in place costs less
    // than a truncation, which changes the file's size).
    if (m_named && pwrite(m_handle, "\n", 1, 0) != 1) {
        // Only the name a waiting program shows is at stake, and the system names the holder.
    }
    flock(m_handle, LOCK_UN);
    close(m_handle);
    m_handle = INVALID;
    m_named = false;
}

namespace {

std::string LockFailure(const std::string& devicePath, const std::string& what, int error) {
    return "cannot lock the throttle at " + PrintableText(devicePath) + ": " + what + " (" +
           strerror(error) + "); check that the throttle is plugged in and retry";
}

// A hidraw node locks itself: every program that opens the same node, whatever its
// environment or user, meets the same lock, and nobody who cannot open the throttle can hold it.
int OpenNodeForLock(const std::string& devicePath, int* fd, std::string* error) {
    *fd = open(devicePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (*fd < 0) {
        const int openErrno = errno;
        *error = LockFailure(devicePath, "the device cannot be opened", openErrno);
        errno = openErrno; // tells a throttle that is gone
        return 0;
    }
    struct stat info;
    if (fstat(*fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
        close(*fd);
        *fd = -1;
        *error = "cannot lock the throttle at " + PrintableText(devicePath) +
                 ": it is not a device node; give the throttle's /dev/hidraw path";
        errno = EINVAL; // there, so not gone, whatever an earlier call left in errno
        return 0;
    }
    return 1;
}

std::string ParentFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A virtual device's lock is a file beside its socket, in the device folder that is its
// user's alone (0700): nobody else can create it first or open it. Root, which may use another
// user's device, makes the file that user's, so that it never keeps them out.
int OpenVirtualLockFile(const std::string& devicePath, int* fd, std::string* error) {
    const std::string folder = ParentFolder(devicePath);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (dir < 0 || fstat(dir, &info) != 0) {
        *error = LockFailure(devicePath, "its folder cannot be opened", errno);
        if (dir >= 0)
            close(dir);
        return 0;
    }
    // Root may use any user's device folder, as long as it is that user's alone.
    struct stat asOurs = info;
    if (geteuid() == 0)
        asOurs.st_uid = 0;
    *error = PrivateFolderProblem("the virtual device folder", folder, asOurs);
    if (!error->empty()) {
        close(dir);
        return 0;
    }
    const std::string name = devicePath.substr(devicePath.find_last_of('/') + 1) + ".lock";
    const int flags = O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    *fd = openat(dir, name.c_str(), O_RDWR | flags, 0600);
    if (*fd < 0 && errno == EACCES)
        *fd = openat(dir, name.c_str(), O_RDONLY | flags, 0600); // a lock all the same
    const int openErrno = errno;
    struct stat file;
    if (*fd < 0 || fstat(*fd, &file) != 0 || !S_ISREG(file.st_mode)) {
        *error = LockFailure(devicePath,
                             "its lock file " + folder + "/" + name +
                                 " cannot be opened as a regular file",
                             *fd < 0 ? openErrno : EINVAL);
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
        close(dir);
        return 0;
    }
    if (file.st_uid != info.st_uid && fchown(*fd, info.st_uid, info.st_gid) != 0) {
        // Only root gets here; the folder's user can still open the file to lock it.
    }
    close(dir);
    return 1;
}

// The program holding the flock on the file open as `fd`, from the kernel's list of locks:
// "talvek-cli (pid 123)", or empty when it cannot be told.
std::string FlockHolder(int fd) {
    struct stat info;
    FILE* locks = fstat(fd, &info) == 0 ? fopen("/proc/locks", "re") : nullptr;
    if (locks == nullptr)
        return std::string();
    char wanted[64];
    snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
             static_cast<unsigned long long>(info.st_ino));
    long pid = 0;
    char line[256];
    while (pid == 0 && fgets(line, sizeof line, locks) != nullptr) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:05:678 0 EOF"; waiters have "->" before FLOCK.
        char kind[16], mode[16], access[16], where[64];
        long holder = 0;
        if (sscanf(line, "%*d: %15s %15s %15s %ld %63s", kind, mode, access, &holder, where) == 5 &&
            strcmp(kind, "FLOCK") == 0 && strcmp(where, wanted) == 0)
            pid = holder;
    }
    fclose(locks);
    if (pid <= 0)
        return std::string();
    std::string name;
    char text[256] = {};
    const std::string proc = "/proc/" + std::to_string(pid);
    if (FILE* cmdline = fopen((proc + "/cmdline").c_str(), "re")) {
        const size_t got = fread(text, 1, sizeof text - 1, cmdline);
        fclose(cmdline);
        name.assign(text, strnlen(text, got)); // the program as started: argv[0]
        name = name.substr(name.find_last_of('/') + 1);
    }
    if (name.empty())
        return "process " + std::to_string(pid);
    return name + " (pid " + std::to_string(pid) + ")";
}

} // namespace

int AcquireThrottleLock(const std::string& devicePath, const char* programName, int waitMs,
                        ThrottleLock& lock, std::string* error, bool* deviceGone) {
    bool gone = false;
    if (deviceGone == nullptr) {
        deviceGone = &gone;
    }
    *deviceGone = false;
    struct stat entry;
    if (lstat(devicePath.c_str(), &entry) != 0) {
        *deviceGone = errno == ENOENT || errno == ENOTDIR;
        *error = LockFailure(devicePath, "it is not there", errno);
        return 0;
    }
    const bool virtualDevice = S_ISSOCK(entry.st_mode);
    int fd = -1;
    if (!(virtualDevice ? OpenVirtualLockFile(devicePath, &fd, error)
                        : OpenNodeForLock(devicePath, &fd, error))) {
        *deviceGone = !virtualDevice && (errno == ENOENT || errno == ENODEV || errno == ENXIO);
        return 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            *error = LockFailure(devicePath, "the lock cannot be taken", errno);
            close(fd);
            return 0;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::string holder;
            if (virtualDevice) {
                char text[HOLDER_MAX] = {};
                const ssize_t got = pread(fd, text, sizeof text - 1, 0);
                holder.assign(text, got > 0 ? size_t(got) : 0);
            }
            if (FirstLine(holder).empty())
                holder = FlockHolder(fd);
            close(fd);
            *error = InUseMessage(devicePath, holder);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    }
    if (virtualDevice) {
        // In place over whatever an earlier holder left: the line feed ends our name, and only
        // the first line is read.
        const std::string holder = HolderText(programName) + "\n";
        if (pwrite(fd, holder.data(), holder.size(), 0) != static_cast<ssize_t>(holder.size())) {
            // The lock holds all the same; only the name a waiting program shows is missing.
        }
    }
    lock.Release();
    lock.m_handle = fd;
    lock.m_named = virtualDevice;
    return 1;
}

#endif
