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
// A throttle may send reports only while a control moves: the moves come first, the cable after.
constexpr const char* LAST_STEP_NO_REPORT =
    "No axis position was received from the throttle, so no calibration could be computed.\n"
    "The throttle was left unchanged.\n\n"
    "Close this window and calibrate again, moving each control as each step says. If still no "
    "position arrives, check the throttle's USB cable.";
// An axis did not travel far enough for the arithmetic: each one, how far it moved and what to
// do, never a travel that the axis cannot make.
inline std::string AxisTravelText(const std::vector<AxisTravelShortfall>& shortfalls) {
    std::string text = "Not every control moved far enough to be calibrated, so no calibration "
                       "was written to the throttle.\n"
                       "The throttle was left unchanged.\n\n";
    bool idleMisplaced = false;
    for (const AxisTravelShortfall& s : shortfalls) {
        const std::string axis = s.axis;
        const std::string needed = std::to_string(s.needed), limit = std::to_string(s.limit);
        switch (s.remedy) {
            case TravelRemedy::MoveFurther:
                text += "The " + axis + " moved " + std::to_string(s.travel < 0 ? 0 : s.travel) +
                        " counts " + s.where + "; it needs at least " + needed + ".\n";
                break;
            case TravelRemedy::PlaceIdle:
                idleMisplaced = true;
                text += "The " + axis + "'s IDLE lay " + std::to_string(s.travel) +
                        " counts above its lowest reading; it must lie between " + needed +
                        " and " + limit + " counts above it.\n";
                break;
            case TravelRemedy::PlaceCentre:
                text += "The " + axis + "'s centre detent read " + std::to_string(s.travel) +
                        ", too near one end for the " + axis + " to travel " + needed +
                        " counts on each side of it; it must read between " + needed + " and " +
                        limit + ". Set the " + axis + " to its CENTER DETENT at step 6.\n";
                break;
            case TravelRemedy::DefaultsValues:
                text += "The " + axis + " would need " + needed + " counts " + s.where +
                        ", more than an axis reading from 0 to 65535 allows, with the defaults "
                        "file's " +
                        s.keys +
                        ". Correct the defaults file, then start the calibration tool "
                        "again.\n";
                break;
        }
    }
    if (idleMisplaced) {
        text += "\nThe levers read lowest at MAX and highest at OFF, with IDLE near OFF: a lever "
                "whose IDLE lay near its lowest reading was probably moved the wrong way round. "
                "Set the levers to MAX, OFF and IDLE as steps 4 to 6 say.\n";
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

// Where the installed tool keeps its example defaults file.
#ifdef _WIN32
constexpr const char* EXAMPLE_DEFAULTS_FILE_PLACE =
    "talvek_calibration.example.txt, beside README.txt in the folder the tool was installed in";
#else
constexpr const char* EXAMPLE_DEFAULTS_FILE_PLACE =
    "/usr/share/doc/talvek-calibration/examples/talvek_calibration.txt";
#endif

// Where to find an example, and what it can and cannot give.
inline std::string DefaultsFileExampleText() {
    return std::string("The example ") + EXAMPLE_DEFAULTS_FILE_PLACE +
           " shows the format with sample values; the right values for your throttle come "
           "with the throttle. A dump of the throttle made before its first calibration "
           "(talvek-cli dump) can serve as the defaults file too; in a dump made later, the "
           "slew shift counts (MultShifts_SX, MultShifts_SY) are those of the last "
           "calibration.";
}

// What a broken defaults file needs, as the start and the last step both say it.
constexpr const char* DEFAULTS_FILE_CORRECTION =
    "Correct the file as the example shows: every statement names a key as the example spells "
    "it and ends with ';', each key is set once, to a number (decimal, or hexadecimal after "
    "0x) that fits it, and every key but the two idle button ratios is set";

// Something else stands under the defaults file's name: it cannot be corrected, only replaced.
constexpr const char* DEFAULTS_NOT_A_FILE_CORRECTION =
    "Move or rename it, and put the defaults file talvek_calibration.txt in its place";

inline std::string DefaultsFoldersList(const std::vector<std::string>& folders) {
    std::string places;
    for (const std::string& folder : folders) {
        places += "    " + folder + "\n";
    }
    return places;
}

// No defaults file was loaded at the start: the calibration would carry parameters that no
// file gave. `folders`: every folder the file was looked for in, in that order.
inline std::string NoDefaultsFileText(const std::vector<std::string>& folders) {
    return "The defaults file talvek_calibration.txt was missing, so no calibration was "
           "written to the throttle.\n"
           "The throttle was left unchanged.\n\n"
           "It was looked for in these folders, in this order:\n" +
           DefaultsFoldersList(folders) +
           "\nPut talvek_calibration.txt in one of them, then start the calibration tool "
           "again.\n\n" +
           DefaultsFileExampleText();
}

// A defaults file was there but could not be loaded at the start: which file, and each thing
// that is wrong with it (a key not set, set twice, misspelt or not to a number that fits; a
// statement or comment left open; a folder or pipe in its place).
inline std::string DefaultsFileRefusedText(const std::string& path,
                                           const std::vector<std::string>& problems,
                                           bool notAFile = false) {
    std::string text = "The defaults file " + path +
                       " could not be loaded, so no calibration was written to the throttle:\n";
    for (const std::string& problem : problems) {
        text += "- " + problem + "\n";
    }
    return text + "The throttle was left unchanged.\n\n" +
           (notAFile ? DEFAULTS_NOT_A_FILE_CORRECTION : DEFAULTS_FILE_CORRECTION) +
           ", then start the calibration tool again.\n\n" + DefaultsFileExampleText();
}

// The box at the start when the defaults file was not loaded: the design's line first, then
// what is wrong, and that the last step will not write until it is put right. `path` empty:
// no file in any of `folders`.
inline std::string StartUpDefaultsText(const std::string& path,
                                       const std::vector<std::string>& problems, bool notAFile,
                                       const std::vector<std::string>& folders) {
    std::string text = std::string(DEFAULTS_FILE_ERROR) + "\n\n";
    if (path.empty()) {
        text += "No talvek_calibration.txt was found. It is looked for in these folders, in "
                "this order:\n" +
                DefaultsFoldersList(folders) + "\n";
    } else {
        text += "The file " + path + " could not be loaded:\n";
        for (const std::string& problem : problems) {
            text += "- " + problem + "\n";
        }
        text += "\n";
    }
    text += "You can still go through the steps, and talvek-cli can still dump the throttle's "
            "memory, but the calibration will not be written to the throttle until this is put "
            "right. ";
    if (path.empty()) {
        text += "Put talvek_calibration.txt in one of these folders";
    } else {
        text += notAFile ? DEFAULTS_NOT_A_FILE_CORRECTION : DEFAULTS_FILE_CORRECTION;
    }
    return text + ", then start the calibration tool again.\n\n" + DefaultsFileExampleText();
}

// The backup before the write could not be made: the user decides.
inline std::string NoBackupQuestionText(const std::string& folder, const std::string& reason) {
    const std::string where = folder.empty() ? "" : " in " + folder;
    return "No backup of the throttle's memory could be made" + where + ": " + reason +
           ".\n\nWithout a backup, the throttle's present calibration cannot be restored later."
           "\n\nWrite the new calibration without a backup?";
}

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

// The throttle went away and came back, or the backup stopped: what to do depends on why.

// The throttle went away during steps 1 to 6; the wizard went back to `redoStep`, whose
// movements (and those of every later step) went with the connection.
inline std::string ThrottleGoneText(int redoStep) {
    std::string text = "The throttle was unplugged, or its USB connection was lost.\n"
                       "Nothing was written to the throttle.\n\n"
                       "Plug the throttle in again and press SPACE, then carry out step " +
                       std::to_string(redoStep) + " again";
    if (redoStep > 1) {
        text += " and each step after it, as they say: the movements made before were lost "
                "with the connection";
    }
    return text + ".";
}

// At the last step the throttle is gone: no backup, no write, no advice about folders.
constexpr const char* LAST_STEP_THROTTLE_GONE =
    "The throttle was unplugged, or its USB connection was lost, so no calibration was written "
    "to it.\n"
    "The throttle was left unchanged.\n\n"
    "Plug the throttle in again, then close this window and calibrate again.";

// The device opened has the throttle's IDs but not its reports: nothing can be read or written.
constexpr const char* LAST_STEP_NOT_A_THROTTLE =
    "The device found is not a throttle this tool can calibrate: its reports cannot carry the "
    "throttle's memory requests, so no calibration was written to it.\n"
    "The device was left unchanged.\n\n"
    "Close this window, leave only the Corvix Ostrel throttle plugged in and calibrate again.";

// No backup could be made and the user chose not to write. `folderReason`: why the backup file
// could not be saved, with its own advice; empty when the throttle did not answer the read.
inline std::string NoBackupStoppedText(const std::string& folderReason) {
    const std::string text = "No backup could be made, and you chose not to write without one, "
                             "so no calibration was written to the throttle.\n"
                             "The throttle was left unchanged.\n\n";
    if (folderReason.empty()) {
        return text + "The throttle did not answer the read of its memory: unplug it, plug it in "
                      "again, then close this window and calibrate again.";
    }
    return text + "The backup could not be saved: " + folderReason +
           ".\n\nFollow that advice, then close this window and calibrate again.";
}

// The last step found the throttle in use by another program; `detail` is the lock's message.
inline std::string LastStepInUseText(const std::string& detail) {
    return "Another program is using the throttle, so no calibration was written to it.\n"
           "The throttle was left unchanged.\n\n"
           "Details: " +
           detail +
           ".\n\nSPACE does not retry the calibration: once that program has finished, close "
           "this window and calibrate again.";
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
