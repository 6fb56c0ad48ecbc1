#pragma once
// The backup that talvek-cli restore and the dialog's last wizard step make just before they
// write: the whole parameter memory, read with the ordinary read transfer and saved as a
// calibration text file in the backup folder (see common/backup_store.h).

#include <string>

#include "calibration/calibration_record.h"
#include "device/throttle_link.h"

// Reads the whole memory of the open connection and saves it as a new backup file. `current`
// supplies what the memory does not hold (the two idle button ratios), as in the dialog's
// dump; it is not changed. 1 with the file's path in *path_out; 0 when the connection is not
// open, the read fails or the file cannot be saved, with a one-line reason in *error_out.
// Either pointer may be null. *memory_out (when given) receives the record read, also when only
// the file could not be saved; *memory_read_out (when given) tells whether the read succeeded,
// so that a failure can be told to be the throttle's or the backup folder's.
int BackupThrottleMemory(ThrottleConnection& link, const CalibrationRecord& current,
                         std::string* path_out, std::string* error_out = nullptr,
                         CalibrationRecord* memory_out = nullptr, bool* memory_read_out = nullptr);

// The folder the backups go to, for messages; empty where this system keeps none.
std::string ThrottleBackupFolder();
