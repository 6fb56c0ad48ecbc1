#include "common/backup_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "calibration/calibration_file.h"
#include "common/file_write_posix.h"
#include "common/private_folder.h"
#include "common/user_folders.h"

namespace {

constexpr int MAX_SUFFIX = 999;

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

// The backup folders must be ours alone: another user could plant a backup that a restore
// would write to the throttle, or read and replace ours.
std::string FolderProblem(const std::string& path, const struct stat& info) {
    return PrivateFolderProblem("the backup folder", path, info);
}

// The parent folder the tool makes for its backups, talvek-calibration.
std::string ParentOf(const std::string& directory) {
    const size_t slash = directory.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string() : directory.substr(0, slash);
}

// 1 when the backup folder and its parent, both ours, pass FolderProblem; 0 with the message.
// *missing, when given, is set when the backup folder does not exist and nothing is wrong.
int CheckBackupFolders(const std::string& directory, std::string* error, bool* missing) {
    if (missing != nullptr)
        *missing = false;
    for (const std::string& path : {ParentOf(directory), directory}) {
        if (path.empty())
            continue;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT && missing != nullptr) {
                *missing = true;
                return 1;
            }
            *error = "cannot check the backup folder " + path + ": " + strerror(errno) +
                     "; check the permissions of its parent folders";
            return 0;
        }
        *error = FolderProblem(path, info);
        if (!error->empty())
            return 0;
    }
    return 1;
}

} // namespace

std::string BackupDirectoryPath() {
    const std::string state = UserStateFolder();
    return state.empty() ? state : JoinFolderPath(state, "backups");
}

const char* NoBackupFolderMessage() {
    return "no folder for backups: set HOME or XDG_STATE_HOME to an absolute path";
}

int EnsureBackupDirectory(const std::string& directory, std::string* error) {
    if (directory.empty() || directory[0] != '/') {
        *error = NoBackupFolderMessage();
        return 0;
    }
    // Each missing level is made owner-only, as the base directory convention asks.
    for (size_t slash = directory.find('/', 1); slash != std::string::npos;
         slash = directory.find('/', slash + 1)) {
        if (!MakeOneDirectory(directory.substr(0, slash), error))
            return 0;
    }
    return MakeOneDirectory(directory, error) && CheckBackupFolders(directory, error, nullptr);
}

int SaveBackupFile(const std::string& directory, const CalibrationRecord& record, time_t when,
                   std::string* path_out, std::string* error) {
    if (!EnsureBackupDirectory(directory, error))
        return 0;
    // Written whole before it has a name: a backup cut short by a signal or the file size limit
    // never lies in the folder as if it were whole.
    UnnamedFile file;
    if (!file.Write(directory, FormatCalibrationFile(record), 0600)) {
        *error = "cannot write a backup file in " + directory + ": " + strerror(errno) +
                 "; check its free space and permissions, and the file size limit";
        return 0;
    }
    const std::string stem = BackupFileStem(record.SerialNum, when);
    for (int suffix = 1; suffix <= MAX_SUFFIX; ++suffix) {
        const std::string name = stem + (suffix == 1 ? "" : "-" + std::to_string(suffix)) + ".txt";
        // Naming never replaces: an earlier backup of the same second keeps its name.
        if (file.Name(name)) {
            *path_out = directory + "/" + name;
            return 1;
        }
        if (errno != EEXIST) {
            *error = "cannot create the backup file " + directory + "/" + name + ": " +
                     strerror(errno) + "; check the permissions of " + directory;
            return 0;
        }
    }
    *error = "too many backups for one second in " + directory + "; wait a second and retry";
    return 0;
}

int ListBackups(const std::string& directory, std::vector<BackupEntry>* entries,
                std::string* error) {
    entries->clear();
    bool missing = false;
    if (!CheckBackupFolders(directory, error, &missing))
        return 0;
    if (missing)
        return 1;
    // Opened without following a link, and checked again as opened: the folder listed is the
    // folder checked.
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
        *error = "cannot read the backup folder " + directory + ": " + strerror(errno) +
                 "; check its permissions";
        if (fd >= 0)
            close(fd);
        return 0;
    }
    *error = FolderProblem(directory, info);
    DIR* dir = error->empty() ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        if (error->empty())
            *error = "cannot read the backup folder " + directory + ": " + strerror(errno) +
                     "; check its permissions";
        close(fd);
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
