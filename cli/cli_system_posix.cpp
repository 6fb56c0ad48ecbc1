#include "cli/cli_system.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/cli_session.h"
#include "cli/file_messages.h"
#include "common/file_write_posix.h"
#include "common/printable_text.h"

bool CanRedrawInPlace(FILE* out) {
    return isatty(fileno(out)) != 0;
}

int WriteBytesAsTheyAre(FILE* out, const std::string& content) {
    return fwrite(content.data(), 1, content.size(), out) == content.size() && fflush(out) == 0;
}

std::string CanonicalPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr)
        return resolved;
    return path;
}

int DeviceAccessErrno(const std::string& path) {
    return access(path.c_str(), R_OK | W_OK) != 0 ? errno : 0;
}

const char* DevicePermissionAdvice() {
    return "install the udev rule 70-talvek-throttle.rules, reload the udev rules "
           "(udevadm control --reload && udevadm trigger) and plug the throttle in again";
}

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

// Writes into what is already open: a terminal, a pipe, a device.
int WriteInPlace(int fd, const std::string& path, const std::string& content, std::string* error) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t written = write(fd, content.data() + done, content.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += static_cast<size_t>(written);
    }
    close(fd);
    if (done != content.size()) {
        *error = "cannot write to " + PrintableText(path) + "; check where it leads and retry";
        return 0;
    }
    return 1;
}

} // namespace

// Writes `content` to a new file in the folder of `path` and puts it in place only once it is
// whole, so a write that fails (full disk, a file size limit, a signal) leaves the old file as
// it was and no other file behind. A name that is not a regular file (a terminal, a pipe) is
// written in place, as it cannot be replaced. A symbolic link is followed only when it is the
// user's own and leads to a file the user may write: another user's link in a shared folder
// must not make the dump replace a file of that user's choosing.
int ReplaceFileContent(const std::string& path, const std::string& content, std::string* error) {
    const std::string shown = PrintableText(path);
    std::string target = path;
    mode_t mode = 0;
    bool existed = false;
    struct stat entry;
    if (lstat(path.c_str(), &entry) != 0) {
        if (errno != ENOENT) {
            *error = DescribeSaveFailure(path, errno);
            return 0;
        }
        // A new file: the mode an ordinary new file would get.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    } else {
        if (S_ISLNK(entry.st_mode) && entry.st_uid != geteuid()) {
            *error = "cannot save " + shown + ": it is a symbolic link of another user (uid " +
                     std::to_string(entry.st_uid) +
                     "), which talvek-cli does not write through; name a file of your own";
            return 0;
        }
        // Opened as the user, through the link when it is one: the system checks the file may
        // be written, as it does for any program that writes it. Nothing is changed yet.
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ENXIO) // a pipe nobody reads yet: wait for its reader
            fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT && S_ISLNK(entry.st_mode)) {
                *error = "cannot save " + shown +
                         ": it is a symbolic link to a file that does not exist; name the file "
                         "itself";
                return 0;
            }
            *error = DescribeSaveFailure(path, errno);
            return 0;
        }
        struct stat opened;
        if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
            return WriteInPlace(fd, path, content, error);
        close(fd);
        existed = true;
        mode = opened.st_mode & 07777;
        if (S_ISLNK(entry.st_mode)) {
            // The user's own link: its file is replaced, in the file's own folder.
            struct stat resolved;
            target = CanonicalPath(path);
            if (stat(target.c_str(), &resolved) != 0 || resolved.st_dev != opened.st_dev ||
                resolved.st_ino != opened.st_ino) {
                *error = "cannot save " + shown +
                         ": the file its link leads to changed while it was saved; retry";
                return 0;
            }
        }
    }
    UnnamedFile file;
    if (!file.Write(FolderOf(target), content, mode) || !file.Replace(NameOf(target))) {
        const int savedErrno = errno;
        if (savedErrno == ENOENT || savedErrno == EACCES || savedErrno == ENOTDIR ||
            savedErrno == EROFS) {
            *error = DescribeSaveFailure(path, savedErrno);
            return 0;
        }
        *error = "cannot save " + shown + ": " + strerror(savedErrno) + "; " +
                 (existed ? "the old file was left as it was; " : "") +
                 "check the free space and the file size limit, and retry";
        return 0;
    }
    return 1;
}
