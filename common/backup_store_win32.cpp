// The backup folder and files on Windows: under the user's local application data folder,
// which Windows already keeps readable by that user alone. Paths are in the system's ANSI code
// page, as the rest of the program (its message boxes, the command line) takes them.

#include "common/backup_store.h"

#include <windows.h>

#include <algorithm>

#include "calibration/calibration_file.h"
#include "common/user_folders.h"

namespace {

constexpr int MAX_SUFFIX = 999;

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The system's own text for a Win32 error code, without its closing full stop and line end.
std::string SystemErrorText(DWORD code) {
    char buffer[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, buffer, sizeof buffer, nullptr);
    std::string text(buffer, length < sizeof buffer ? length : 0);
    while (!text.empty() &&
           (text.back() == '\r' || text.back() == '\n' || text.back() == '.' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        text = "system error " + std::to_string(code);
    return text;
}

bool IsDirectory(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// "C:\" or "\\server\share\": the part of an absolute path that is not made, only used.
// 0 when the path is not absolute.
size_t RootLength(const std::string& path) {
    if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2]))
        return 3;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        size_t server = path.find_first_of("\\/", 2);
        if (server == std::string::npos)
            return 0;
        size_t share = path.find_first_of("\\/", server + 1);
        return share == std::string::npos ? 0 : share + 1;
    }
    return 0;
}

int MakeOneDirectory(const std::string& path, std::string* error) {
    if (CreateDirectoryA(path.c_str(), nullptr))
        return 1;
    DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS && IsDirectory(path))
        return 1;
    if (code == ERROR_ALREADY_EXISTS)
        *error = "cannot create the backup folder " + path +
                 ": a file of that name is in the way; move it aside";
    else
        *error = "cannot create the backup folder " + path + ": " + SystemErrorText(code) +
                 "; check its parent folder's permissions and free space";
    return 0;
}

// Writes all of `content` and flushes it to the disk; a short write is a failure.
bool WriteWhole(HANDLE file, const std::string& content, DWORD* code) {
    size_t done = 0;
    while (done < content.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file, content.data() + done, chunk, &written, nullptr) || written == 0) {
            *code = GetLastError();
            return false;
        }
        done += written;
    }
    if (!FlushFileBuffers(file)) {
        *code = GetLastError();
        return false;
    }
    return true;
}

} // namespace

std::string BackupDirectoryPath() {
    const std::string state = UserStateFolder();
    return RootLength(state) == 0 ? std::string() : JoinFolderPath(state, "backups");
}

const char* NoBackupFolderMessage() {
    return "no folder for backups: Windows gave no local application data folder that this "
           "program can use; check the user profile's LOCALAPPDATA folder";
}

int EnsureBackupDirectory(const std::string& directory, std::string* error) {
    size_t root = RootLength(directory);
    if (root == 0) {
        *error = NoBackupFolderMessage();
        return 0;
    }
    for (size_t slash = directory.find_first_of("\\/", root); slash != std::string::npos;
         slash = directory.find_first_of("\\/", slash + 1)) {
        if (!MakeOneDirectory(directory.substr(0, slash), error))
            return 0;
    }
    return MakeOneDirectory(directory, error);
}

int SaveBackupFile(const std::string& directory, const CalibrationRecord& record, time_t when,
                   std::string* path_out, std::string* error) {
    if (!EnsureBackupDirectory(directory, error))
        return 0;
    const std::string stem = directory + "\\" + BackupFileStem(record.SerialNum, when);
    const std::string content = FormatCalibrationFile(record);
    for (int suffix = 1; suffix <= MAX_SUFFIX; ++suffix) {
        std::string path = stem;
        if (suffix > 1)
            path.append("-").append(std::to_string(suffix));
        path.append(".txt");
        // CREATE_NEW claims the name, so an earlier backup is never replaced.
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
                continue;
            *error = "cannot create the backup file " + path + ": " + SystemErrorText(code) +
                     "; check the permissions and free space of " + directory;
            return 0;
        }
        DWORD code = 0;
        bool written = WriteWhole(file, content, &code);
        if (!CloseHandle(file) && written) {
            written = false;
            code = GetLastError();
        }
        if (!written) {
            DeleteFileA(path.c_str());
            *error = "cannot write the backup file " + path + ": " + SystemErrorText(code) +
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
    WIN32_FIND_DATAA item;
    HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &item);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return 1;
        *error = "cannot read the backup folder " + directory + ": " + SystemErrorText(code) +
                 "; check its permissions";
        return 0;
    }
    do {
        // Folders and links are passed over, as on Linux: only plain files are backups.
        if (item.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        BackupEntry entry;
        if (!ParseBackupFileName(item.cFileName, &entry))
            continue;
        entry.path = directory + "\\" + entry.fileName;
        entries->push_back(entry);
    } while (FindNextFileA(search, &item));
    FindClose(search);
    SortBackupsNewestFirst(entries);
    return 1;
}
