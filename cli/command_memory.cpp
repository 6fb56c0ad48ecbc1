// talvek-cli dump, restore and verify: the parameter memory against calibration text files.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "calibration/calibration_file.h"
#include "calibration/calibration_file_open.h"
#include "cli/cli_commands.h"
#include "cli/cli_session.h"
#include "calibration/parameter_diff.h"
#include "common/talvek_names.h"
#include "common/throttle_backup.h"
#include "common/throttle_lock.h"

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
    // What goes into the throttle is taken as written or not at all: the tolerant reading
    // would turn a blank or oversized value into zeros or its low bits.
    std::string badValue;
    if (!CheckCalibrationValues(content, &badValue)) {
        *error = path + ", " + badValue + "; nothing was written; correct that line and retry";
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

int WriteWholeFd(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        done += static_cast<size_t>(n);
    }
    return 1;
}

// Writes `content` to a new file beside `path` and renames it into place, so a write that
// fails (full disk, a file size limit) leaves the old file as it was. A name that is not a
// regular file (a terminal, a pipe) is written in place, as it cannot be replaced.
int ReplaceFileContent(const std::string& path, const std::string& content, std::string* error) {
    std::error_code ignored;
    std::filesystem::path target = path;
    if (std::filesystem::is_symlink(target, ignored)) {
        // The link stays; the file it names gets the dump.
        target = std::filesystem::canonical(target, ignored);
        if (ignored)
            target = path;
    }
    struct stat old;
    const bool exists = stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        FILE* file = fopen(target.c_str(), "wb");
        const bool written = file != nullptr && WriteToStream(file, content);
        if ((file != nullptr && fclose(file) != 0) || !written) {
            *error = "cannot write to " + path + "; check where it leads and retry";
            return 0;
        }
        return 1;
    }
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        *error = "cannot save " + path + ": " + strerror(errno) +
                 "; check that its folder exists and is writable";
        return 0;
    }
    // The mode an ordinary new file would get, or the old file's.
    mode_t mode = 0;
    if (exists) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    bool done = fchmod(fd, mode) == 0 && WriteWholeFd(fd, content) && fsync(fd) == 0;
    int savedErrno = errno;
    if (close(fd) != 0 && done) {
        done = false;
        savedErrno = errno;
    }
    if (done && rename(temp.c_str(), target.c_str()) != 0) {
        done = false;
        savedErrno = errno;
    }
    if (!done) {
        unlink(temp.c_str());
        *error = "cannot save " + path + ": " + strerror(savedErrno) + "; " +
                 (exists ? "the old file was left as it was; " : "") +
                 "check the free space and the file size limit, and retry";
        return 0;
    }
    return 1;
}

// Opens the throttle and takes its lock for the rest of the command: another program's
// transfer would mix its answers with ours.
int ConnectAndLock(const CliOptions& options, ThrottleSession& session, ThrottleLock& lock,
                   std::string* error) {
    return ConnectThrottle(session, options.devicePath, error) &&
           AcquireThrottleLock(session.devicePath, "talvek-cli", THROTTLE_LOCK_WAIT_MS, lock,
                               error);
}

// What restore and verify both start with: the file's parameters and the throttle.
int LoadFileAndConnect(const CliOptions& options, FILE* err, CalibrationRecord* fileRecord,
                       ThrottleSession& session, ThrottleLock& lock) {
    std::string error;
    if (!LoadParameterFile(options.file, fileRecord, &error) ||
        !ConnectAndLock(options, session, lock, &error)) {
        PrintCliError(err, error);
        return 0;
    }
    return 1;
}

} // namespace

int CommandDump(const CliOptions& options, FILE* out, FILE* err) {
    ThrottleSession session;
    ThrottleLock lock;
    std::string error;
    if (!ConnectAndLock(options, session, lock, &error)) {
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
    if (!ReplaceFileContent(options.file, FormatCalibrationFile(record), &error)) {
        PrintCliError(err, error);
        return CLI_EXIT_FAILURE;
    }
    fprintf(out, "Saved the parameter memory of %s to %s.\n", DevicePathOf(session).c_str(),
            options.file.c_str());
    return CLI_EXIT_SUCCESS;
}

int CommandRestore(const CliOptions& options, FILE* out, FILE* err) {
    CalibrationRecord fileRecord;
    ThrottleSession session;
    ThrottleLock lock;
    if (!LoadFileAndConnect(options, err, &fileRecord, session, lock)) {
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
    ThrottleLock lock;
    if (!LoadFileAndConnect(options, err, &fileRecord, session, lock)) {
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
