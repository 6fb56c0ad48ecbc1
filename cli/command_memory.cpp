// talvek-cli dump, restore and verify: the parameter memory against calibration text files.

#include <cerrno>
#include <cstring>
#include <vector>

#include "calibration/calibration_file.h"
#include "calibration/calibration_file_open.h"
#include "cli/cli_commands.h"
#include "cli/cli_session.h"
#include "calibration/parameter_diff.h"
#include "cli/cli_system.h"
#include "cli/file_messages.h"
#include "common/defaults_file.h"
#include "common/parameter_file.h"
#include "common/throttle_backup.h"
#include "common/throttle_lock.h"
#include "common/throttle_write_check.h"
#include "cli/interrupt_notice.h"

namespace {

// The dialog's defaults, from the same file the dialog loads: their idle button ratios go into
// dumps and backups as the dialog's own dump would write them.
CalibrationRecord DumpBaseRecord() {
    CalibrationRecord record = CalibrationRecordStartState();
    LoadDefaultsFile(record);
    return record;
}

// Loads `path` into *record (LoadCompleteParameterFile), with the message for a file that
// cannot be taken. *setsSerial (when given) tells whether the file gives the serial number
// (restore checks it against the throttle's).
int LoadParameterFile(const std::string& path, CalibrationRecord* record, std::string* error,
                      bool* setsSerial = nullptr) {
    ParameterFileLoad load;
    if (LoadCompleteParameterFile(path, record, &load)) {
        if (setsSerial != nullptr)
            *setsSerial = load.setsSerial;
        return 1;
    }
    switch (load.fault) {
        case ParameterFileFault::Unreadable:
            *error = DescribeFileProblem(path, load.problem, load.openError);
            break;
        case ParameterFileFault::BadValue:
            *error =
                path + ", " + load.detail + "; nothing was written; correct that line and retry";
            break;
        default:
            *error = path + " does not set " + load.detail +
                     "; use a complete calibration file, such as one written by 'talvek-cli dump'";
            break;
    }
    return 0;
}

std::string DevicePathOf(const ThrottleSession& session) {
    return PrintableText(session.devicePath);
}

std::string ReadFailure(const ThrottleSession& session, const char* when) {
    if (IsDeviceGone(session.link))
        return "the throttle at " + DevicePathOf(session) + " went away during " + when +
               "; plug it in again and retry";
    return "the throttle at " + DevicePathOf(session) + " stopped answering (" + when +
           " got no reply); unplug it, plug it in again and retry";
}

// Empty when the device's reports can carry the transfers the command needs; else why not.
std::string ReportFitProblem(const ThrottleSession& session, bool write) {
    TransferFit fit = ReadTransferFit(session.link);
    if (fit == TransferFit::Fits && write)
        fit = WriteTransferFit(session.link);
    if (fit == TransferFit::Fits)
        return std::string();
    const std::string device = "the device at " + DevicePathOf(session);
    const std::string notOurs =
        "; it is not a throttle this tool can calibrate: leave only the Corvix Ostrel throttle "
        "plugged in, or name it with --device PATH (see 'talvek-cli list'), and retry";
    switch (fit) {
        case TransferFit::Fits:
            return std::string();
        case TransferFit::NoInputReport:
            return device + " has no input report that can carry the parameter memory" + notOurs;
        case TransferFit::NoOutputReport:
            return device + " has no output report that can carry the parameter memory requests" +
                   notOurs;
        case TransferFit::OutputReportTooLong:
            return device + " has an output report of " +
                   std::to_string(session.link.m_Caps.OutputReportByteLength) +
                   " bytes, which the parameter memory write cannot use" + notOurs;
        case TransferFit::NoMemoryReports:
            return device +
                   " does not have the throttle's numbered reports (output report 0x01 for the "
                   "parameter memory requests, input report 0x02 for the answers)" +
                   notOurs;
    }
    return std::string();
}

// Opens the throttle for a command that reads its memory, and for restore writes it too, and
// takes its lock for the rest of the command: another program's transfer would mix its answers
// with ours. The transfers are all these commands ask of the device, so no reader folds its
// reports meanwhile.
int ConnectForTransfers(ThrottleSession& session, const CliOptions& options, bool write,
                        ThrottleLock& lock, std::string* error) {
    if (!ConnectThrottle(session, options.devicePath, error, ReportReader::None))
        return 0;
    if (!AcquireThrottleLock(session.devicePath, "talvek-cli", THROTTLE_LOCK_WAIT_MS, lock, error))
        return 0;
    *error = ReportFitProblem(session, write);
    if (!error->empty()) {
        if (write)
            *error = "nothing was written: " + *error;
        return 0;
    }
    return 1;
}

// What restore and verify both start with: the file's parameters and the throttle.
int LoadFileAndConnect(const CliOptions& options, FILE* err, CalibrationRecord* fileRecord,
                       ThrottleSession& session, bool write, ThrottleLock& lock,
                       bool* setsSerial = nullptr) {
    std::string error;
    if (!LoadParameterFile(options.file, fileRecord, &error, setsSerial) ||
        !ConnectForTransfers(session, options, write, lock, &error)) {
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
    if (!ConnectForTransfers(session, options, false, lock, &error)) {
        PrintCliError(err, error);
        return CLI_EXIT_FAILURE;
    }
    CalibrationRecord record = DumpBaseRecord();
    if (!ReadEeprom(session.link, record)) {
        PrintCliError(err, ReadFailure(session, "the parameter memory read"));
        return CLI_EXIT_FAILURE;
    }
    if (options.file.empty() || options.file == "-") {
        // Lines that end in CR LF already, as in a saved file, on every system.
        if (!WriteBytesAsTheyAre(out, FormatCalibrationFile(record))) {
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
            PrintableText(options.file).c_str());
    return CLI_EXIT_SUCCESS;
}

namespace {

std::string SerialText(uint32_t serial) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(serial));
    return text;
}

// Says what the restore left in the throttle after a write that was not all kept.
void PrintRestoreFailure(FILE* err, const WriteCheckResult& result, const ThrottleSession& session,
                         const CliOptions& options, const std::string& backupPath) {
    const std::string device = DevicePathOf(session);
    const std::string putBack =
        "run 'talvek-cli restore " + backupPath + "' to put back what it held before";
    switch (result.outcome) {
        case WriteCheckOutcome::AllWritten:
            return;
        case WriteCheckOutcome::Unchanged:
            // It answered every read: the cable is not the likely cause.
            PrintCliError(err, "the write to the throttle at " + device +
                                   " did not reach it: " + DescribeHeldMemory(result) +
                                   "; retry, and if it stays unchanged, unplug the throttle, "
                                   "plug it in again and retry");
            return;
        case WriteCheckOutcome::Partly:
            PrintCliError(err, "the throttle at " + device + " did not keep what was written: " +
                                   DescribeNotKept(result) + "; retry, or " + putBack);
            return;
        case WriteCheckOutcome::Unsettled:
            PrintCliError(err, "whether the throttle at " + device + " holds " + options.file +
                                   " could not be confirmed: " + DescribeHeldMemory(result) +
                                   "; run 'talvek-cli verify " + options.file +
                                   "' in a minute to check it, or " + putBack);
            return;
        case WriteCheckOutcome::NotReadBack:
            break;
    }
    const std::string what = result.writeWhole
                                 ? "the read-back after the write"
                                 : "the read-back after a write that did not go out whole";
    PrintCliError(err, ReadFailure(session, what.c_str()) + "; then run 'talvek-cli verify " +
                           options.file + "' to see whether it holds the file, or " + putBack);
}

// A Ctrl-C or SIGTERM that came before the first write request ends the restore with the
// throttle as it was: the exit status of the signal, or 0 when none came.
int StopBeforeWriting(FILE* err, const ThrottleSession& session, const CliOptions& options) {
    const int signalNumber = NotedInterrupt();
    if (signalNumber == 0)
        return 0;
    PrintCliError(err, "interrupted before anything was written: the throttle at " +
                           DevicePathOf(session) + " was left as it was; run the restore of " +
                           options.file + " again to write it");
    return InterruptedExitStatus(signalNumber);
}

} // namespace

int CommandRestore(const CliOptions& options, FILE* out, FILE* err) {
    CalibrationRecord fileRecord;
    ThrottleSession session;
    ThrottleLock lock;
    bool fileHasSerial = false;
    if (!LoadFileAndConnect(options, err, &fileRecord, session, true, lock, &fileHasSerial)) {
        return CLI_EXIT_FAILURE;
    }
    std::string error;
    const std::string device = DevicePathOf(session);

    std::string backupPath;
    CalibrationRecord memory;
    if (!BackupThrottleMemory(session.link, DumpBaseRecord(), &backupPath, &error, &memory)) {
        PrintCliError(err, "nothing was written: " + error + "; fix that and retry");
        return CLI_EXIT_FAILURE;
    }
    fprintf(out, "Saved a backup of %s to %s.\n", device.c_str(),
            PrintableText(backupPath).c_str());
    // Where the backup is must not be lost: without standard output, say it here and stop.
    if (fflush(out) != 0 || ferror(out)) {
        PrintCliError(err, "nothing was written: cannot write to standard output (" +
                               std::string(strerror(errno)) + "); the backup just made is " +
                               backupPath + "; check where standard output goes and retry");
        return CLI_EXIT_FAILURE;
    }
    // A backup of another throttle carries that throttle's own centres and multipliers.
    if (fileHasSerial && fileRecord.SerialNum != memory.SerialNum && !options.force) {
        PrintCliError(err, "nothing was written: " + options.file +
                               " is from the throttle with serial number " +
                               SerialText(fileRecord.SerialNum) + ", but the throttle at " +
                               device + " has serial number " + SerialText(memory.SerialNum) +
                               "; to write it all the same, run 'talvek-cli restore --force " +
                               options.file + "'");
        return CLI_EXIT_FAILURE;
    }

    // The last moment a Ctrl-C may stop the restore: from here on, the write goes out whole and
    // only a second one ends the program, with the notice below.
    if (const int interrupted = StopBeforeWriting(err, session, options))
        return interrupted;
    // Ended now, the throttle may hold part of the file: say what puts it back.
    SetInterruptNotice("interrupted while writing " + options.file + " to the throttle at " +
                       device + "; it may hold part of it: run 'talvek-cli restore " + backupPath +
                       "' to put back what it held before");
    const EepromImage before = RestoreImage(memory);
    // The slew centres are the file's: the write takes them from the capture, which no reader
    // moves on this connection.
    const WriteCheckResult result = WriteAndCheckParameterFile(session.link, fileRecord, &before);
    SetInterruptNotice("");
    if (result.outcome != WriteCheckOutcome::AllWritten) {
        PrintRestoreFailure(err, result, session, options, backupPath);
        return CLI_EXIT_FAILURE;
    }
    fprintf(out, "Restored %s to %s; the read-back matches.\n", PrintableText(options.file).c_str(),
            device.c_str());
    return CLI_EXIT_SUCCESS;
}

int CommandVerify(const CliOptions& options, FILE* out, FILE* err) {
    CalibrationRecord fileRecord;
    ThrottleSession session;
    ThrottleLock lock;
    if (!LoadFileAndConnect(options, err, &fileRecord, session, false, lock)) {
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
            PrintableText(options.file).c_str());
    return CLI_EXIT_SUCCESS;
}
