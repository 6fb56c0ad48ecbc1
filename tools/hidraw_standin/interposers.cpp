// The C library calls the stand-in answers for its nodes and fake sysfs entries; every other
// call goes on to the C library unchanged.

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/vhid_protocol.h"
#include "tools/hidraw_standin/fake_tree.h"
#include "tools/hidraw_standin/inotify_watch.h"
#include "tools/hidraw_standin/next_call.h"
#include "tools/hidraw_standin/node_files.h"

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// ---- Paths ----

void FillStat(const FakeEntry& entry, const std::string& resolved, struct stat* info) {
    if (entry.kind == FakeKind::Node) {
        FillNodeStat(entry.number, info);
        return;
    }
    std::memset(info, 0, sizeof(*info));
    info->st_mode = entry.kind == FakeKind::Directory ? (S_IFDIR | 0755)
                    : entry.kind == FakeKind::Link    ? (S_IFLNK | 0777)
                                                      : (S_IFREG | 0444);
    info->st_size = static_cast<off_t>(entry.content.size());
    info->st_dev = makedev(0, 6);
    info->st_ino = std::hash<std::string>()(resolved);
    info->st_nlink = 1;
    info->st_uid = getuid();
    info->st_gid = getgid();
    info->st_blksize = 4096;
}

// 1 when the stand-in answers stat for this path (result in *result), 0 otherwise.
int FakeStat(const char* path, struct stat* info, bool follow, int* result) {
    FakeEntry entry;
    std::string resolved;
    if (!LookUpFakePath(path, follow, &entry, &resolved))
        return 0;
    FillStat(entry, resolved, info);
    *result = 0;
    return 1;
}

// A fake sysfs file opens as an anonymous file holding its bytes.
int OpenFakeFile(const FakeEntry& entry, int flags) {
    if ((flags & O_ACCMODE) != O_RDONLY) {
        errno = EACCES;
        return -1;
    }
    int fd = memfd_create("hidraw-standin", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
    if (fd < 0)
        return -1;
    const char* bytes = entry.content.data();
    size_t left = entry.content.size();
    while (left > 0) {
        ssize_t put = pwrite(fd, bytes, left, static_cast<off_t>(entry.content.size() - left));
        if (put <= 0) {
            close(fd);
            errno = EIO;
            return -1;
        }
        bytes += put;
        left -= static_cast<size_t>(put);
    }
    return fd;
}

// 1 when the stand-in answers open for this path (result in *result), 0 otherwise.
int FakeOpen(const char* path, int flags, int* result) {
    FakeEntry entry;
    std::string resolved;
    if (std::strcmp(path, "/proc/locks") == 0) {
        entry.content = ProcLocksWithNodes();
        *result = OpenFakeFile(entry, flags);
        return 1;
    }
    if (!LookUpFakePath(path, true, &entry, &resolved))
        return 0;
    switch (entry.kind) {
        case FakeKind::Node:
            *result = OpenNode(entry.number, flags);
            break;
        case FakeKind::File:
            *result = OpenFakeFile(entry, flags);
            break;
        default:
            errno = EISDIR; // its directories are only listed, through opendir
            *result = -1;
            break;
    }
    return 1;
}

int ModeArgument(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(arguments, int) : 0;
}

// open, open64, openat and openat64 alike: the stand-in answers for its own paths, the next
// definition for any other. The *at calls pass their folder first; a relative path there names
// a file under that folder, never one of the stand-in's.
template <class Next, class... Folder>
int OpenFakeOrNext(Next next, const char* path, int flags, int mode, Folder... folder) {
    int result;
    if ((sizeof...(folder) == 0 || path[0] == '/') && FakeOpen(path, flags, &result))
        return result;
    return next(folder..., path, flags, mode);
}

// ---- Directories ----

struct DirectoryView {
    bool hide_real = false;
    std::vector<std::string> extra;
    size_t next_extra = 0;
    unsigned char extra_type = DT_UNKNOWN;
    struct dirent entry {};
    struct dirent64 entry64 {};
};

std::mutex g_directories_mutex;
std::map<DIR*, DirectoryView> g_directories;

std::string WithoutTrailingSlash(const char* path) {
    std::string text = path;
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

DIR* OpenDirectory(const char* path) {
    STANDIN_NEXT(opendir);
    if (path == nullptr)
        return next(path);
    const std::string clean = WithoutTrailingSlash(path);
    DirectoryView view;
    DIR* dir = nullptr;
    if (clean == VhidDirectory()) {
        // Virtual devices show only as hidraw nodes: their sockets are not listed.
        dir = next(path);
        view.hide_real = true;
    } else if (clean == "/dev") {
        dir = next(path);
        view.extra = FakeDirectoryNames("/dev");
        view.extra_type = DT_CHR;
    } else {
        FakeEntry entry;
        std::string resolved;
        if (!LookUpFakePath(path, true, &entry, &resolved) || entry.kind != FakeKind::Directory)
            return next(path);
        dir = next(resolved.c_str()); // a real /sys/class/hidraw keeps its own entries
        if (dir == nullptr) {
            dir = next("/");
            view.hide_real = true;
        }
        view.extra = FakeDirectoryNames(resolved);
    }
    if (dir != nullptr) {
        std::lock_guard<std::mutex> lock(g_directories_mutex);
        g_directories[dir] = std::move(view);
    }
    return dir;
}

// The next entry the stand-in adds to dir, or null; 0 when dir is not watched at all.
template <class Entry>
int NextEntry(DIR* dir, Entry* (*next_real)(DIR*), Entry DirectoryView::*slot, Entry** result) {
    std::lock_guard<std::mutex> lock(g_directories_mutex);
    auto found = g_directories.find(dir);
    if (found == g_directories.end())
        return 0;
    DirectoryView& view = found->second;
    while (Entry* real = next_real(dir)) {
        if (!view.hide_real || std::strcmp(real->d_name, ".") == 0 ||
            std::strcmp(real->d_name, "..") == 0) {
            *result = real;
            return 1;
        }
    }
    *result = nullptr;
    if (view.next_extra < view.extra.size()) {
        Entry& entry = view.*slot;
        std::memset(&entry, 0, sizeof(entry));
        const std::string& name = view.extra[view.next_extra++];
        entry.d_ino = 0x7B000000u + view.next_extra;
        entry.d_reclen = sizeof(entry);
        entry.d_type = view.extra_type;
        std::strncpy(entry.d_name, name.c_str(), sizeof(entry.d_name) - 1);
        *result = &entry;
    }
    return 1;
}

} // namespace

// ---- open ----

STANDIN_EXPORT int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int mode = ModeArgument(flags, arguments);
    va_end(arguments);
    STANDIN_NEXT(open);
    return OpenFakeOrNext(next, path, flags, mode);
}

STANDIN_EXPORT int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int mode = ModeArgument(flags, arguments);
    va_end(arguments);
    STANDIN_NEXT(open64);
    return OpenFakeOrNext(next, path, flags, mode);
}

STANDIN_EXPORT int openat(int dirfd, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int mode = ModeArgument(flags, arguments);
    va_end(arguments);
    STANDIN_NEXT(openat);
    return OpenFakeOrNext(next, path, flags, mode, dirfd);
}

STANDIN_EXPORT int openat64(int dirfd, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int mode = ModeArgument(flags, arguments);
    va_end(arguments);
    STANDIN_NEXT(openat64);
    return OpenFakeOrNext(next, path, flags, mode, dirfd);
}

STANDIN_EXPORT int __open_2(const char* path, int flags) {
    return open(path, flags);
}

STANDIN_EXPORT int __open64_2(const char* path, int flags) {
    return open64(path, flags);
}

// C++ file streams and stdio open through fopen, which reaches the kernel without open().
FILE* OpenStream(const char* path, const char* mode,
                 FILE* (*next_fopen)(const char*, const char*)) {
    int flags = std::strchr(mode, '+') != nullptr ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
    if (std::strchr(mode, 'e') != nullptr)
        flags |= O_CLOEXEC;
    int fd;
    if (!FakeOpen(path, flags, &fd))
        return next_fopen(path, mode);
    if (fd < 0)
        return nullptr;
    FILE* stream = fdopen(fd, mode);
    if (stream == nullptr)
        close(fd);
    return stream;
}

STANDIN_EXPORT FILE* fopen(const char* path, const char* mode) {
    STANDIN_NEXT(fopen);
    return OpenStream(path, mode, next);
}

STANDIN_EXPORT FILE* fopen64(const char* path, const char* mode) {
    STANDIN_NEXT(fopen64);
    return OpenStream(path, mode, next);
}

// ---- read, write, ioctl, close ----

STANDIN_EXPORT ssize_t read(int fd, void* buffer, size_t count) {
    ssize_t result;
    if (NodeRead(fd, buffer, count, &result) || WatchRead(fd, buffer, count, &result))
        return result;
    STANDIN_NEXT(read);
    return next(fd, buffer, count);
}

STANDIN_EXPORT ssize_t __read_chk(int fd, void* buffer, size_t count, size_t) {
    return read(fd, buffer, count);
}

STANDIN_EXPORT ssize_t write(int fd, const void* buffer, size_t count) {
    ssize_t result;
    if (NodeWrite(fd, buffer, count, &result))
        return result;
    STANDIN_NEXT(write);
    return next(fd, buffer, count);
}

STANDIN_EXPORT int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    int result;
    if (NodeIoctl(fd, request, argument, &result))
        return result;
    STANDIN_NEXT(ioctl);
    return next(fd, request, argument);
}

STANDIN_EXPORT int flock(int fd, int operation) {
    int result;
    if (NodeFlock(fd, operation, &result))
        return result;
    STANDIN_NEXT(flock);
    return next(fd, operation);
}

STANDIN_EXPORT int close(int fd) {
    ForgetFd(fd);
    ForgetWatch(fd);
    STANDIN_NEXT(close);
    return next(fd);
}

// ---- stat ----

STANDIN_EXPORT int stat(const char* path, struct stat* info) {
    int result;
    if (FakeStat(path, info, true, &result))
        return result;
    STANDIN_NEXT(stat);
    return next(path, info);
}

STANDIN_EXPORT int lstat(const char* path, struct stat* info) {
    int result;
    if (FakeStat(path, info, false, &result))
        return result;
    STANDIN_NEXT(lstat);
    return next(path, info);
}

STANDIN_EXPORT int fstat(int fd, struct stat* info) {
    if (NodeFstat(fd, info))
        return 0;
    STANDIN_NEXT(fstat);
    return next(fd, info);
}

STANDIN_EXPORT int fstatat(int dirfd, const char* path, struct stat* info, int flags) {
    int result;
    if (path[0] == '/' && FakeStat(path, info, (flags & AT_SYMLINK_NOFOLLOW) == 0, &result))
        return result;
    if (path[0] == '\0' && (flags & AT_EMPTY_PATH) && NodeFstat(dirfd, info))
        return 0;
    STANDIN_NEXT(fstatat);
    return next(dirfd, path, info, flags);
}

// On this architecture the 64-bit forms take the same structure.
static_assert(sizeof(struct stat) == sizeof(struct stat64), "stat and stat64 differ");

STANDIN_EXPORT int stat64(const char* path, struct stat64* info) {
    return stat(path, reinterpret_cast<struct stat*>(info));
}

STANDIN_EXPORT int lstat64(const char* path, struct stat64* info) {
    return lstat(path, reinterpret_cast<struct stat*>(info));
}

STANDIN_EXPORT int fstat64(int fd, struct stat64* info) {
    return fstat(fd, reinterpret_cast<struct stat*>(info));
}

STANDIN_EXPORT int fstatat64(int dirfd, const char* path, struct stat64* info, int flags) {
    return fstatat(dirfd, path, reinterpret_cast<struct stat*>(info), flags);
}

// The entry points of programs built against older C libraries.
STANDIN_EXPORT int __xstat(int, const char* path, struct stat* info) {
    return stat(path, info);
}

STANDIN_EXPORT int __lxstat(int, const char* path, struct stat* info) {
    return lstat(path, info);
}

STANDIN_EXPORT int __fxstat(int, int fd, struct stat* info) {
    return fstat(fd, info);
}

STANDIN_EXPORT int __xstat64(int, const char* path, struct stat64* info) {
    return stat64(path, info);
}

STANDIN_EXPORT int __lxstat64(int, const char* path, struct stat64* info) {
    return lstat64(path, info);
}

STANDIN_EXPORT int __fxstat64(int, int fd, struct stat64* info) {
    return fstat64(fd, info);
}

STANDIN_EXPORT int access(const char* path, int mode) {
    FakeEntry entry;
    std::string resolved;
    if (LookUpFakePath(path, true, &entry, &resolved)) {
        if ((mode & W_OK) && entry.kind == FakeKind::File) {
            errno = EACCES;
            return -1;
        }
        return 0;
    }
    STANDIN_NEXT(access);
    return next(path, mode);
}

// ---- links ----

STANDIN_EXPORT ssize_t readlink(const char* path, char* buffer, size_t size) {
    FakeEntry entry;
    std::string resolved;
    if (LookUpFakePath(path, false, &entry, &resolved)) {
        if (entry.kind != FakeKind::Link) {
            errno = EINVAL;
            return -1;
        }
        const size_t count = std::min(size, entry.content.size());
        std::memcpy(buffer, entry.content.data(), count);
        return static_cast<ssize_t>(count);
    }
    STANDIN_NEXT(readlink);
    return next(path, buffer, size);
}

STANDIN_EXPORT char* realpath(const char* path, char* resolved_path) {
    FakeEntry entry;
    std::string resolved;
    if (LookUpFakePath(path, true, &entry, &resolved)) {
        if (resolved.size() >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        if (resolved_path == nullptr)
            return strdup(resolved.c_str());
        std::memcpy(resolved_path, resolved.c_str(), resolved.size() + 1);
        return resolved_path;
    }
    STANDIN_NEXT(realpath);
    return next(path, resolved_path);
}

// ---- directories ----

STANDIN_EXPORT DIR* opendir(const char* path) {
    return OpenDirectory(path);
}

STANDIN_EXPORT struct dirent* readdir(DIR* dir) {
    STANDIN_NEXT(readdir);
    struct dirent* entry;
    if (NextEntry<struct dirent>(dir, next, &DirectoryView::entry, &entry))
        return entry;
    return next(dir);
}

STANDIN_EXPORT struct dirent64* readdir64(DIR* dir) {
    STANDIN_NEXT(readdir64);
    struct dirent64* entry;
    if (NextEntry<struct dirent64>(dir, next, &DirectoryView::entry64, &entry))
        return entry;
    return next(dir);
}

STANDIN_EXPORT int closedir(DIR* dir) {
    {
        std::lock_guard<std::mutex> lock(g_directories_mutex);
        g_directories.erase(dir);
    }
    STANDIN_NEXT(closedir);
    return next(dir);
}

// ---- inotify ----

STANDIN_EXPORT int inotify_add_watch(int fd, const char* path, uint32_t mask) {
    STANDIN_NEXT(inotify_add_watch);
    const int wd = next(fd, path, mask);
    NoteWatch(fd, path, wd);
    return wd;
}
