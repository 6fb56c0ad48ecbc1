#include "cli/cli_system.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/cli_session.h"
#include "cli/file_messages.h"
#include "common/file_write_posix.h"

bool CanRedrawInPlace(FILE* out) {
    return isatty(fileno(out)) != 0;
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

// Writes `content` to a new file beside `path` and renames it into place, so a write that
// fails (full disk, a file size limit) leaves the old file as it was. A name that is not a
// regular file (a terminal, a pipe) is written in place, as it cannot be replaced.
int ReplaceFileContent(const std::string& path, const std::string& content, std::string* error) {
    std::error_code ignored;
    std::filesystem::path target = path;
    if (std::filesystem::is_symlink(target, ignored)) {
        // The link stays; the file it names gets the dump.
        target = std::filesystem::canonical(target, ignored);
        if (ignored)
            target = path;
    }
    struct stat old;
    const bool exists = stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        FILE* file = fopen(target.c_str(), "wb");
        if (file == nullptr) {
            *error = DescribeSaveFailure(path, errno);
            return 0;
        }
        const bool written =
            fwrite(content.data(), 1, content.size(), file) == content.size() && fflush(file) == 0;
        if (fclose(file) != 0 || !written) {
            *error = "cannot write to " + path + "; check where it leads and retry";
            return 0;
        }
        return 1;
    }
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        *error = DescribeSaveFailure(path, errno);
        return 0;
    }
    // The mode an ordinary new file would get, or the old file's.
    mode_t mode = 0;
    if (exists) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    bool done = fchmod(fd, mode) == 0 && WriteWholeAndSync(fd, content);
    int savedErrno = errno;
    if (close(fd) != 0 && done) {
        done = false;
        savedErrno = errno;
    }
    if (done && rename(temp.c_str(), target.c_str()) != 0) {
        done = false;
        savedErrno = errno;
    }
    if (!done) {
        unlink(temp.c_str());
        *error = "cannot save " + path + ": " + strerror(savedErrno) + "; " +
                 (exists ? "the old file was left as it was; " : "") +
                 "check the free space and the file size limit, and retry";
        return 0;
    }
    return 1;
}
