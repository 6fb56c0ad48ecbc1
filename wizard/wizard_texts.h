#pragma once
// The texts that the wizard shows. Kept in one place because both front ends and the tests
// use them byte for byte.

#include <string>
#include <vector>

#include "calibration/axis_travel.h"
#include "common/talvek_names.h"

constexpr const char* WINDOW_TITLE = "Corvix Ostrel Calibration Tool  (Version 1.07)";
constexpr const char* DEFAULTS_FILE_ERROR = "Error loading talvek_calibration.txt file.";
constexpr const char* COMPLETION_TEXT = "You have completed calibration.";
constexpr const char* OPEN_FAILURE_CAPTION = "Debug";

// The program cannot show its window at all (a broken build): said in a box of its own.
constexpr const char* WINDOW_NOT_CREATED_TEXT =
    "The calibration window could not be created from its built-in template.\n"
    "Rebuild or reinstall TalvekCalibration and start it again.";
constexpr const char* WINDOW_NOT_CREATED_CAPTION = "TalvekCalibration";

// Step 7's text once the last step has failed: the unplug it asked for no longer ends
// anything, and every failure box says the same.
constexpr const char* LAST_STEP_FAILED_STEP_TEXT = "7.    Close this window and calibrate again.";

constexpr const char* DUMP_SAVE_TITLE = "Save As";
constexpr const char* DUMP_DEFAULT_FILE_NAME = "Talvek_Throttle_FW.txt";
constexpr const char* DUMP_FILTER_NAME = "Text files (*.txt)";
constexpr const char* DUMP_FILTER_PATTERN = "*.txt";
constexpr const char* DUMP_DEFAULT_EXTENSION = "txt";
constexpr const char* DUMP_READ_FAILED = "Cannot read EEPROM!";
constexpr const char* DUMP_SAVE_FAILED = "Cannot save file to disk.";
// The save dialog asked about the name as typed; the name with the extension added is another
// file, which must not be replaced unasked either. `fileName` without its folder.
inline std::string ReplaceFileQuestionText(const std::string& fileName) {
    return fileName + " already exists.\nDo you want to replace it?";
}
constexpr const char* REPLACE_FILE_CAPTION = "Confirm Save As";

// The last step could not calibrate: what happened, what state the throttle is in, and what
// to do next.
constexpr const char* LAST_STEP_NOT_CONNECTED =
    "The throttle is not connected, so no calibration was written to it.\n"
    "The throttle was left unchanged.\n\n"
    "Close this window, check the throttle's USB cable and calibrate again.";
constexpr const char* LAST_STEP_NO_REPORT =
    "No axis position was received from the throttle, so no calibration could be computed.\n"
    "The throttle was left unchanged.\n\n"
    "Close this window, check the throttle's USB cable and calibrate again.";
// An axis did not travel far enough for the arithmetic: each one, how far it moved and what it
// needs.
inline std::string AxisTravelText(const std::vector<AxisTravelShortfall>& shortfalls) {
    std::string text = "Not every control moved far enough to be calibrated, so no calibration "
                       "was written to the throttle.\n"
                       "The throttle was left unchanged.\n\n";
    for (const AxisTravelShortfall& s : shortfalls) {
        text += "The " + std::string(s.axis) + " moved " +
                std::to_string(s.travel < 0 ? 0 : s.travel) + " counts " + s.where +
                "; it needs at least " + std::to_string(s.needed);
        if (s.limit > 0) {
            text += " and at most " + std::to_string(s.limit);
        }
        text += ".\n";
    }
    return text + "\nClose this window and calibrate again, moving every control fully as "
                  "each step says.";
}

// No request reached the throttle, or the read-back shows the memory as it was.
constexpr const char* LAST_STEP_NOT_WRITTEN =
    "The calibration could not be written to the throttle.\n"
    "The throttle was left unchanged.\n\n"
    "Close this window, check the throttle's USB cable and calibrate again.";

// Discovery found several throttles and took none: the user moves only one.
inline std::string SeveralThrottlesText(int count) {
    return std::to_string(count) +
           " throttles are attached, and the calibration must know which one you move.\n\n"
           "Unplug all but the throttle to calibrate, then press SPACE to look again.";
}

// The name another program shows while this dialog holds the throttle.
constexpr const char* THROTTLE_LOCK_PROGRAM = "TalvekCalibration";

// Another program runs a transfer on the throttle; `detail` is the lock's one-line message.
inline std::string ThrottleInUseText(const std::string& detail) {
    return "Another program is using the throttle, so nothing was read from or written to it.\n"
           "The throttle was left unchanged.\n\n"
           "Details: " +
           detail + ".";
}

// No defaults file was loaded at the start: the calibration would carry parameters that no
// file gave. `folders`: every folder the file was looked for in, in that order.
inline std::string NoDefaultsFileText(const std::vector<std::string>& folders) {
    std::string places;
    for (const std::string& folder : folders) {
        places += "    " + folder + "\n";
    }
    return "The defaults file talvek_calibration.txt was missing, so no calibration was "
           "written to the throttle.\n"
           "The throttle was left unchanged.\n\n"
           "It was looked for in these folders, in this order:\n" +
           places +
           "\nPut talvek_calibration.txt in one of them, then start the calibration tool "
           "again.";
}

// A defaults file was there but could not be loaded at the start: which file, and each thing
// that is wrong with it (a key not set, set twice or not to a number that fits).
inline std::string DefaultsFileRefusedText(const std::string& path,
                                           const std::vector<std::string>& problems) {
    std::string text = "The defaults file " + path +
                       " could not be loaded, so no calibration was written to the throttle:\n";
    for (const std::string& problem : problems) {
        text += "- " + problem + "\n";
    }
    return text + "The throttle was left unchanged.\n\n"
                  "Correct the file so that it sets each of these keys once, to a number "
                  "(decimal, or hexadecimal after 0x) that fits it, as the sample "
                  "talvek_calibration.txt does, then start the calibration tool again.";
}

// The backup before the write could not be made: the user decides.
inline std::string NoBackupQuestionText(const std::string& folder, const std::string& reason) {
    const std::string where = folder.empty() ? "" : " in " + folder;
    return "No backup of the throttle's memory could be made" + where + ": " + reason +
           ".\n\nWithout a backup, the throttle's present calibration cannot be restored later."
           "\n\nWrite the new calibration without a backup?";
}
constexpr const char* LAST_STEP_NO_BACKUP_STOPPED =
    "No backup could be made, and you chose not to write without one, so no calibration was "
    "written to the throttle.\n"
    "The throttle was left unchanged.\n\n"
    "Make the backup folder writable, then close this window and calibrate again.";

// How to put back what the throttle held before the write, or that nothing can.
inline std::string BackupAdviceText(const std::string& backupPath) {
    if (backupPath.empty()) {
        return "No backup was made before the write. ";
    }
    return "The backup " + backupPath +
           " can restore the calibration it had before: run talvek-cli restore \"" + backupPath +
           "\". ";
}

// The write did not go out whole, and the memory could not be read back afterwards.
inline std::string WriteNotCheckedText(const std::string& backupPath) {
    return "The calibration could not be written to the throttle completely, and its memory "
           "could not be read back afterwards.\n"
           "The throttle's calibration may be incomplete.\n\n" +
           BackupAdviceText(backupPath) +
           "Check the throttle's USB cable, then close this window and calibrate again.";
}

// What the throttle kept after the write differs from what was written, or could not be read.
inline std::string ReadBackFailedText(const std::string& fields, const std::string& backupPath) {
    std::string text =
        fields.empty()
            ? "The throttle's memory could not be read back after the write, so "
              "the calibration could not be checked.\n"
            : "The throttle did not keep the calibration that was written: " + fields + ".\n";
    text += "The throttle may hold an incomplete calibration.\n\n" + BackupAdviceText(backupPath);
    return text + "Check the throttle's USB cable, then close this window and calibrate again.";
}

// What the read-back found, once it has watched the memory for `watch` ("2 seconds") after the
// write, and the undo from the backup that the box offers. The throttle answered every read
// here, so these send nobody to the USB cable.

// The memory held what it held before through the whole watch.
inline std::string NotStoredText(const std::string& watch) {
    return "The throttle did not store the calibration: its memory read back unchanged for " +
           watch +
           " after the write.\n"
           "The throttle was left unchanged.\n\n"
           "Close this window, unplug the throttle and plug it in again, then calibrate again.";
}

// What happened when the memory may have changed, without the advice: the first part of the
// box, and of the question whether to write the backup back.
inline std::string NotKeptStateText(const std::string& fields) {
    return "The throttle did not keep the calibration that was written: " + fields +
           ".\n"
           "The throttle may hold an incomplete calibration.";
}
inline std::string UnsettledStateText(const std::string& watch) {
    return "The throttle's memory was still changing " + watch +
           " after the write, so whether it keeps the calibration could not be confirmed.\n"
           "The throttle may hold an incomplete calibration.";
}
constexpr const char* NOT_READ_BACK_STATE_TEXT =
    "The throttle's memory could not be read back after the write, so the calibration could not "
    "be checked.\n"
    "The throttle may hold an incomplete calibration.";

// The box for a memory that settled partly written, or kept changing.
inline std::string WriteCheckFailedText(const std::string& state, const std::string& backupPath) {
    return state + "\n\n" + BackupAdviceText(backupPath) + "Close this window and calibrate again.";
}

// The throttle may hold part of the calibration, and a backup of what it held before is there.
inline std::string UndoQuestionText(const std::string& state, const std::string& backupPath) {
    return state + "\n\nThe backup " + backupPath +
           " holds the calibration the throttle had before.\n\n"
           "Write the backup back to the throttle now?";
}

// The undo's outcome.
inline std::string UndoDoneText(const std::string& backupPath) {
    return "The backup " + backupPath +
           " was written back: the throttle holds the calibration it had before, which the "
           "read-back confirmed.\n"
           "No new calibration was written.\n\n"
           "Close this window and calibrate again.";
}
// `why`: the throttle's memory after the undo (DescribeHeldMemory), or what is wrong with the
// backup file. `answering`: whether the throttle answered the undo's read-back.
inline std::string UndoFailedText(const std::string& backupPath, const std::string& why,
                                  bool answering) {
    const std::string retry = "run talvek-cli restore \"" + backupPath + "\"";
    return "The backup " + backupPath + " could not be written back: " + why +
           ".\n"
           "The throttle may hold an incomplete calibration.\n\n" +
           (answering ? "To try again, " + retry + "; or close this window and calibrate again."
                      : "Check the throttle's USB cable, then " + retry +
                            "; or close this window and calibrate again.");
}
// The backup file itself could not be taken (`why`), so nothing was written from it.
inline std::string UndoBackupUnusableText(const std::string& backupPath, const std::string& why) {
    return "The backup " + backupPath + " could not be written back: " + why +
           ", so nothing was written from it.\n"
           "The throttle may hold an incomplete calibration.\n\n"
           "Close this window and calibrate again.";
}
