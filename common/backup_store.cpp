#include "common/backup_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "calibration/calibration_file.h"

namespace {

constexpr int MAX_SUFFIX = 999;

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

std::string HomeDirectory() {
    const char* home = getenv("HOME");
    if (IsAbsolute(home))
        return home;
    struct passwd* entry = getpwuid(getuid());
    if (entry != nullptr && IsAbsolute(entry->pw_dir))
        return entry->pw_dir;
    return std::string();
}

int MakeOneDirectory(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0700) == 0)
        return 1;
    int savedErrno = errno;
    struct stat info;
    if (savedErrno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return 1;
    if (savedErrno == EEXIST)
        *error = "cannot create the backup folder " + path +
                 ": a file of that name is in the way; move it aside";
    else
        *error = "cannot create the backup folder " + path + ": " + strerror(savedErrno) +
                 "; check its parent folder's permissions and free space";
    return 0;
}

// Writes all of `content` and flushes it to the disk; a short write is a failure.
bool WriteWhole(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t written = write(fd, content.data() + done, content.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return fsync(fd) == 0;
}

} // namespace

std::string BackupDirectoryPath() {
    const char* state = getenv("XDG_STATE_HOME");
    std::string base;
    if (IsAbsolute(state)) {
        base = state;
    } else {
        std::string home = HomeDirectory();
        if (home.empty())
            return std::string();
        base = home + "/.local/state";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/talvek-calibration/backups";
}

const char* NoBackupFolderMessage() {
    return "no folder for backups: set HOME or XDG_STATE_HOME to an absolute path";
}

int EnsureBackupDirectory(const std::string& directory, std::string* error) {
    if (directory.empty() || directory[0] != '/') {
        *error = "no folder for backups: set HOME or XDG_STATE_HOME to an absolute path";
        return 0;
    }
    // Each missing level is made owner-only, as the base directory convention asks.
    for (size_t slash = directory.find('/', 1); slash != std::string::npos;
         slash = directory.find('/', slash + 1)) {
        if (!MakeOneDirectory(directory.substr(0, slash), error))
            return 0;
    }
    return MakeOneDirectory(directory, error);
}

int SaveBackupFile(const std::string& directory, const CalibrationRecord& record, time_t when,
                   std::string* path_out, std::string* error) {
    if (!EnsureBackupDirectory(directory, error))
        return 0;
    const std::string stem = directory + "/" + BackupFileStem(record.SerialNum, when);
    for (int suffix = 1; suffix <= MAX_SUFFIX; ++suffix) {
        std::string path = stem + (suffix == 1 ? "" : "-" + std::to_string(suffix)) + ".txt";
        // O_EXCL claims the name, so an earlier backup is never replaced.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            *error = "cannot create the backup file " + path + ": " + strerror(errno) +
                     "; check the permissions and free space of " + directory;
            return 0;
        }
        bool written = WriteWhole(fd, FormatCalibrationFile(record));
        int savedErrno = errno;
        if (close(fd) != 0 && written) {
            written = false;
            savedErrno = errno;
        }
        if (!written) {
            unlink(path.c_str());
            *error = "cannot write the backup file " + path + ": " + strerror(savedErrno) +
                     "; check the free space of " + directory;
            return 0;
        }
        *path_out = path;
        return 1;
    }
    *error = "too many backups for one second in " + directory + "; wait a second and retry";
    return 0;
}

int ListBackups(const std::string& directory, std::vector<BackupEntry>* entries,
                std::string* error) {
    entries->clear();
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
        if (errno == ENOENT)
            return 1;
        *error = "cannot read the backup folder " + directory + ": " + strerror(errno) +
                 "; check its permissions";
        return 0;
    }
    while (struct dirent* item = readdir(dir)) {
        BackupEntry entry;
        if (!ParseBackupFileName(item->d_name, &entry))
            continue;
        entry.path = directory + "/" + entry.fileName;
        struct stat info;
        if (lstat(entry.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        entries->push_back(entry);
    }
    closedir(dir);
    SortBackupsNewestFirst(entries);
    return 1;
}
