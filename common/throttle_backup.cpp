/*
 * Reads the open connection's memory into a copy of the caller's record and saves that copy as a
 * backup file, filling the optional outputs step by step so that they show how far it got.
 */
#include "common/throttle_backup.h"

#include <ctime>

#include "common/backup_store.h"

int BackupThrottleMemory(ThrottleConnection& link, const CalibrationRecord& current,
                         std::string* path_out, std::string* error_out,
                         CalibrationRecord* memory_out, bool* memory_read_out) {
    if (memory_read_out != nullptr)
        *memory_read_out = false;
    std::string ignoredError;
    // Lets the code below set a reason, and pass on a valid pointer, without testing for null.
    std::string& error = error_out != nullptr ? *error_out : ignoredError;
    if (!IsConnectionOpen(link)) {
        error = "cannot back up the parameter memory: no throttle is connected";
        return 0;
    }
    CalibrationRecord memory = current;
    if (!ReadEeprom(link, memory)) {
        error = "cannot back up the parameter memory: the throttle did not answer the read";
        return 0;
    }
    if (memory_out != nullptr)
        *memory_out = memory;
    if (memory_read_out != nullptr)
        *memory_read_out = true;
    // A local path, so *path_out stays untouched when the save fails.
    std::string path;
    if (!SaveBackupFile(BackupDirectoryPath(), memory, time(nullptr), &path, &error))
        return 0;
    if (path_out != nullptr)
        *path_out = path;
    return 1;
}

std::string ThrottleBackupFolder() {
    return BackupDirectoryPath();
}
