#include "common/defaults_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "calibration/calibration_compute.h"
#include "calibration/calibration_file.h"
#include "calibration/calibration_file_open.h"
#include "common/talvek_names.h"
#include "common/user_folders.h"

namespace {

enum class DefaultsOutcome { Loaded, Absent, Refused };

// What stands under the file's name when it is not a file, as the user would call it.
std::string NotAFileReason(const std::string& path) {
    std::error_code error;
    switch (std::filesystem::status(path, error).type()) {
        case std::filesystem::file_type::directory:
            return "it is a folder, not a file";
        case std::filesystem::file_type::fifo:
            return "it is a named pipe (FIFO), not a file";
        case std::filesystem::file_type::block:
        case std::filesystem::file_type::character:
            return "it is a device, not a file";
        case std::filesystem::file_type::socket:
            return "it is a socket, not a file";
        default:
            return "it is not a regular file";
    }
}

std::string UnreadableReason(const std::string& path, CalibrationFileProblem problem, int error) {
    switch (problem) {
        case CalibrationFileProblem::NotRegular:
            return NotAFileReason(path);
        case CalibrationFileProblem::TooLarge:
            return "it is larger than 1 MiB";
        case CalibrationFileProblem::CannotOpen:
            return std::string("it cannot be opened (") + strerror(error) + ")";
        default:
            return "it cannot be read";
    }
}

// One file: loaded, not there at all, or there and refused (*report says why). The record
// starts afresh either way.
DefaultsOutcome LoadDefaultsFrom(const std::string& path, CalibrationRecord& record,
                                 DefaultsFileReport* report) {
    record = CalibrationRecordStartState();
    // Only a regular file of sane size: a pipe or device under that name must not hang the
    // program, nor a huge file hold it up.
    std::string content;
    CalibrationFileProblem problem;
    if (!ReadCalibrationFile(path.c_str(), &content, &problem)) {
        const int error = errno;
        if (problem == CalibrationFileProblem::CannotOpen && (error == ENOENT || error == ENOTDIR))
            return DefaultsOutcome::Absent;
        report->path = path;
        report->problems = {UnreadableReason(path, problem, error)};
        report->notAFile = problem == CalibrationFileProblem::NotRegular;
        return DefaultsOutcome::Refused;
    }
    // Every value the calibration takes from the file, as written: the tolerant reading alone
    // would take an empty or garbled file for one that sets zeros.
    CalibrationStrictRules rules;
    rules.ratios = true;
    rules.required = PARAMETERS_FROM_DEFAULTS;
    rules.requiredCount = std::size(PARAMETERS_FROM_DEFAULTS);
    report->path = path;
    report->problems = FindCalibrationFileProblems(content, rules);
    if (!report->problems.empty())
        return DefaultsOutcome::Refused;
    LoadCalibrationText(content, record);
    return DefaultsOutcome::Loaded;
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

int LoadDefaultsFile(CalibrationRecord& record, DefaultsFileReport* report) {
    DefaultsFileReport ignored;
    if (report == nullptr)
        report = &ignored;
    *report = DefaultsFileReport{};
    // The first file that is there decides: a broken file nearer the user is not passed over
    // for one further away.
    for (const std::string& folder : DefaultsFileFolders()) {
        const DefaultsOutcome outcome =
            LoadDefaultsFrom(JoinFolderPath(folder, DEFAULTS_FILE_NAME), record, report);
        if (outcome == DefaultsOutcome::Loaded)
            return 1;
        if (outcome == DefaultsOutcome::Refused)
            break;
    }
    record = CalibrationRecordStartState();
    return 0;
}
