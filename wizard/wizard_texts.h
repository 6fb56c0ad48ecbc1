#pragma once
// The texts that the wizard shows. Kept in one place because both front ends and the tests
// use them byte for byte.

#include "common/talvek_names.h"

constexpr const char* WINDOW_TITLE = "Corvix Ostrel Calibration Tool  (Version 1.07)";
constexpr const char* DEFAULTS_FILE_ERROR = "Error loading talvek_calibration.txt file.";
constexpr const char* COMPLETION_TEXT = "You have completed calibration.";
constexpr const char* OPEN_FAILURE_CAPTION = "Debug";

constexpr const char* DUMP_DEFAULT_FILE_NAME = "Talvek_Throttle_FW.txt";
constexpr const char* DUMP_FILTER_NAME = "Text files (*.txt)";
constexpr const char* DUMP_FILTER_PATTERN = "*.txt";
constexpr const char* DUMP_DEFAULT_EXTENSION = "txt";
constexpr const char* DUMP_READ_FAILED = "Cannot read EEPROM!";
constexpr const char* DUMP_SAVE_FAILED = "Cannot save file to disk.";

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
// No request reached the throttle.
constexpr const char* LAST_STEP_NOT_WRITTEN =
    "The calibration could not be written to the throttle.\n"
    "The throttle was left unchanged.\n\n"
    "Close this window, check the throttle's USB cable and calibrate again.";
// Some requests may have reached the throttle before the write failed.
constexpr const char* LAST_STEP_WRITE_FAILED =
    "The calibration could not be written to the throttle completely.\n"
    "The throttle's calibration may be incomplete.\n\n"
    "Close this window, check the throttle's USB cable and calibrate again.";
