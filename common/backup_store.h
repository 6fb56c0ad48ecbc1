#pragma once
// Backups of the throttle's parameter memory: calibration text files named with the throttle's
// serial number and a UTC timestamp, kept owner-only under the user's state directory (on
// Windows, the local application data folder) and never overwritten.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "calibration/calibration_record.h"

// $XDG_STATE_HOME/talvek-calibration/backups when XDG_STATE_HOME is an absolute path, else
// ~/.local/state/talvek-calibration/backups. On Windows
// <local application data>\TalvekCalibration\backups. Empty when there is no such folder.
std::string BackupDirectoryPath();

// What to tell the user when BackupDirectoryPath() is empty.
const char* NoBackupFolderMessage();

// Creates the directory and any missing parent with mode 0700. 1 when it exists afterwards and
// it and its parent are folders of ours, not symbolic links, with no group or other access;
// 0 with a message in *error otherwise.
int EnsureBackupDirectory(const std::string& directory, std::string* error);

// "0000ABCD-20261216T213000Z": the serial number as 8 hex digits and the UTC time.
std::string BackupFileStem(uint32_t serialNum, time_t when);

// Saves the record as a new backup file in `directory` (created if missing): mode 0600, never
// replacing a file that exists (a "-2", "-3", ... suffix is added instead). 1 with the path in
// *path_out, or 0 with a message in *error and no file left behind.
int SaveBackupFile(const std::string& directory, const CalibrationRecord& record, time_t when,
                   std::string* path_out, std::string* error);

struct BackupEntry {
    std::string path;
    std::string fileName;
    uint32_t serialNum = 0;
    std::string timestamp; // as in the name, e.g. 20261216T213000Z
    int suffix = 1;        // 1 for the first backup of that second, then 2, 3, ...
};

// Parses a backup file name; 1 when it has the backup form.
int ParseBackupFileName(const std::string& fileName, BackupEntry* entry);

// The backups in `directory`, newest first. Other files are passed over. 1, or 0 with a message
// when the directory exists but cannot be read or fails the checks of EnsureBackupDirectory
// (a missing directory is an empty list).
int ListBackups(const std::string& directory, std::vector<BackupEntry>* entries,
                std::string* error);

// Newest first: by timestamp, then by suffix.
void SortBackupsNewestFirst(std::vector<BackupEntry>* entries);
