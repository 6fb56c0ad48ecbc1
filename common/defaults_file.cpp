#include "common/defaults_file.h"

#include <string>

#include "calibration/calibration_file_open.h"
#include "calibration/calibration_file.h"
#include "common/talvek_names.h"
#include "common/user_folders.h"

namespace {

// One file: 1 when it was there and read, the record starting afresh.
int LoadDefaultsFrom(const std::string& path, CalibrationRecord& record) {
    record = CalibrationRecordStartState();
    // Only a regular file of sane size: a pipe or device under that name must not hang the
    // program, nor a huge file hold it up.
    CalibrationFileProblem problem;
    FILE* defaults = OpenCalibrationFile(path.c_str(), &problem);
    return defaults != nullptr && LoadCalibrationFile(defaults, record); // closes the file
}

} // namespace

std::vector<std::string> DefaultsFileFolders() {
    const std::string workingFolder = WorkingFolder();
    std::vector<std::string> folders = {workingFolder.empty() ? std::string(".") : workingFolder};
    const std::string configFolder = UserConfigFolder();
    if (!configFolder.empty()) {
        folders.push_back(configFolder);
    }
    for (const std::string& folder : MachineConfigFolders()) {
        folders.push_back(folder);
    }
    return folders;
}

int LoadDefaultsFile(CalibrationRecord& record) {
    for (const std::string& folder : DefaultsFileFolders()) {
        if (LoadDefaultsFrom(JoinFolderPath(folder, DEFAULTS_FILE_NAME), record)) {
            return 1;
        }
    }
    record = CalibrationRecordStartState();
    return 0;
}
