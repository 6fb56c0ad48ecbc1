// talvek-cli dump, restore and verify: the parameter memory against calibration text files.

#include <cerrno>
#include <cstring>
#include <vector>

#include "calibration/calibration_file.h"
#include "calibration/calibration_file_open.h"
#include "cli/cli_commands.h"
#include "cli/cli_session.h"
#include "calibration/parameter_diff.h"
#include "common/talvek_names.h"
#include "common/throttle_backup.h"

namespace {

// The dialog's defaults: their idle button ratios go into dumps and backups as the dialog's own
// dump would write them.
CalibrationRecord DumpBaseRecord() {
    CalibrationRecord record = CalibrationRecordStartState();
    CalibrationFileProblem problem;
    if (FILE* defaults = OpenCalibrationFile(DEFAULTS_FILE_NAME, &problem))
        LoadCalibrationFile(defaults, record);
    return record;
}

std::string DescribeFileProblem(const std::string& path, CalibrationFileProblem problem) {
    switch (problem) {
        case CalibrationFileProblem::CannotOpen:
            return "cannot open " + path + ": " + strerror(errno) + "; check the file name";
        case CalibrationFileProblem::NotRegular:
            return "cannot read " + path +
                   ": it is not a regular file (a folder, a pipe or a device); name a "
                   "calibration text file";
        case CalibrationFileProblem::TooLarge:
            return "cannot read " + path +
                   ": the file is too large for a calibration file (over 1 MiB); check that it "
                   "is the right file";
        default:
            return "cannot read " + path + "; check that it is a calibration text file";
    }
}

// Loads `path` into *record. A restore must not write zeros for parameters the file leaves
// out (an empty or foreign file would wipe the throttle's calibration), so every parameter
// the write covers must be set by the file. Loading over two different records shows which.
int LoadParameterFile(const std::string& path, CalibrationRecord* record, std::string* error) {
    std::string content;
    CalibrationFileProblem problem;
    if (!ReadCalibrationFile(path.c_str(), &content, &problem)) {
        *error = DescribeFileProblem(path, problem);
        return 0;
    }
    CalibrationRecord zeros = CalibrationRecordStartState();
    CalibrationRecord ones;
    memset(&ones, 0xFF, sizeof ones);
    LoadCalibrationText(content, zeros);
    LoadCalibrationText(content, ones);
    std::vector<ParameterDifference> unset =
        CompareWrittenParameters(RestoreImage(zeros), RestoreImage(ones));
    if (!unset.empty()) {
        std::string names;
        for (const ParameterDifference& field : unset)
            names += (names.empty() ? "" : ", ") + std::string(field.field);
        *error = path + " does not set " + names +
                 "; use a complete calibration file, such as one written by 'talvek-cli dump'";
        return 0;
    }
    *record = zeros;
    return 1;
}

std::string DevicePathOf(const ThrottleSession& session) {
    return PrintableText(session.devicePath);
}

std::string ReadFailure(const ThrottleSession& session, const char* when) {
    return "the throttle at " + DevicePathOf(session) + " stopped answering (" + when +
           " got no reply); unplug it, plug it in again and retry";
}

int WriteToStream(FILE* out, const std::string& content) {
    return fwrite(content.data(), 1, content.size(), out) == content.size() && fflush(out) == 0;
}

// What restore and verify both start with: the file's parameters and the throttle.
int LoadFileAndConnect(const CliOptions& options, FILE* err, CalibrationRecord* fileRecord,
                       ThrottleSession& session) {
    std::string error;
    if (!LoadParameterFile(options.file, fileRecord, &error) ||
        !ConnectThrottle(session, options.devicePath, &error)) {
        PrintCliError(err, error);
        return 0;
    }
    return 1;
}

} // namespace

int CommandDump(const CliOptions& options, FILE* out, FILE* err) {
    ThrottleSession session;
    std::string error;
    if (!ConnectThrottle(session, options.devicePath, &error)) {
        PrintCliError(err, error);
        return CLI_EXIT_FAILURE;
    }
    CalibrationRecord record = DumpBaseRecord();
    if (!ReadEeprom(session.link, record)) {
        PrintCliError(err, ReadFailure(session, "the parameter memory read"));
        return CLI_EXIT_FAILURE;
    }
    if (options.file.empty() || options.file == "-") {
        if (!WriteToStream(out, FormatCalibrationFile(record))) {
            PrintCliError(err, "cannot write the dump to standard output; check where it goes "
                               "and retry");
            return CLI_EXIT_FAILURE;
        }
        return CLI_EXIT_SUCCESS;
    }
    if (!SaveCalibrationFile(options.file.c_str(), record)) {
        PrintCliError(err, "cannot save " + options.file +
                               "; check that its folder exists, is writable and has free space");
        return CLI_EXIT_FAILURE;
    }
    fprintf(out, "Saved the parameter memory of %s to %s.\n", DevicePathOf(session).c_str(),
            options.file.c_str());
    return CLI_EXIT_SUCCESS;
}

int CommandRestore(const CliOptions& options, FILE* out, FILE* err) {
    CalibrationRecord fileRecord;
    ThrottleSession session;
    if (!LoadFileAndConnect(options, err, &fileRecord, session)) {
        return CLI_EXIT_FAILURE;
    }
    std::string error;
    const std::string device = DevicePathOf(session);

    std::string backupPath;
    if (!BackupThrottleMemory(session.link, DumpBaseRecord(), &backupPath, &error)) {
        PrintCliError(err, "nothing was written: " + error + "; fix that and retry");
        return CLI_EXIT_FAILURE;
    }
    fprintf(out, "Saved a backup of %s to %s.\n", device.c_str(), backupPath.c_str());
    fflush(out);

    // The write takes the slew centre bytes from the capture: make them the file's, and keep
    // reports from moving them (the reader has started and reset the capture by now: the
    // backup's read needed it).
    StopSlewCenterLatch(session.capture);
    session.capture.m_wSlewCenterX = fileRecord.Initial_Min_SX;
    session.capture.m_wSlewCenterY = fileRecord.Initial_Min_SY;
    if (!WriteCalibration(session.link, fileRecord)) {
        PrintCliError(err, "the write to the throttle at " + device +
                               " did not go out whole; once it answers again, restore the "
                               "backup " +
                               backupPath);
        return CLI_EXIT_FAILURE;
    }

    CalibrationRecord readBack = CalibrationRecordStartState();
    if (!ReadEeprom(session.link, readBack)) {
        PrintCliError(err, ReadFailure(session, "the read-back after the write") +
                               "; then run 'talvek-cli verify " + options.file +
                               "' (the backup is " + backupPath + ")");
        return CLI_EXIT_FAILURE;
    }
    std::vector<ParameterDifference> differences =
        CompareWrittenParameters(RestoreImage(fileRecord), RestoreImage(readBack));
    if (!differences.empty()) {
        PrintCliError(err, "the throttle at " + device + " did not keep what was written: " +
                               DescribeDifferences(differences, "written", "read back") +
                               "; retry, and if it persists restore the backup " + backupPath);
        return CLI_EXIT_FAILURE;
    }
    fprintf(out, "Restored %s to %s; the read-back matches.\n", options.file.c_str(),
            device.c_str());
    return CLI_EXIT_SUCCESS;
}

int CommandVerify(const CliOptions& options, FILE* out, FILE* err) {
    CalibrationRecord fileRecord;
    ThrottleSession session;
    if (!LoadFileAndConnect(options, err, &fileRecord, session)) {
        return CLI_EXIT_FAILURE;
    }
    CalibrationRecord memory = CalibrationRecordStartState();
    if (!ReadEeprom(session.link, memory)) {
        PrintCliError(err, ReadFailure(session, "the parameter memory read"));
        return CLI_EXIT_FAILURE;
    }
    std::vector<ParameterDifference> differences =
        CompareWrittenParameters(RestoreImage(fileRecord), RestoreImage(memory));
    if (!differences.empty()) {
        PrintCliError(err, "the parameter memory of " + DevicePathOf(session) + " differs from " +
                               options.file + ": " +
                               DescribeDifferences(differences, "file", "memory") +
                               "; run 'talvek-cli restore " + options.file + "' to write it");
        return CLI_EXIT_FAILURE;
    }
    fprintf(out, "The parameter memory of %s matches %s.\n", DevicePathOf(session).c_str(),
            options.file.c_str());
    return CLI_EXIT_SUCCESS;
}
