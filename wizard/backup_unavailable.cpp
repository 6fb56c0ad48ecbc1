// The backup of the last step where no backup store exists yet (Windows): it reports that it
// made none, and the last step goes on as it does after any failed backup.

#include "common/throttle_backup.h"

int BackupThrottleMemory(ThrottleConnection&, const CalibrationRecord&, std::string*,
                         std::string* error_out) {
    if (error_out != nullptr) {
        *error_out = "cannot back up the parameter memory: no backup folder on this system";
    }
    return 0;
}

std::string ThrottleBackupFolder() {
    return std::string();
}
