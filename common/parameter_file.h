#pragma once
// A calibration file that is to be written into the throttle (talvek-cli restore, the window's
// undo from a backup): taken whole or not at all, and written as restore writes it.

#include <string>

#include "calibration/calibration_file_open.h"
#include "calibration/calibration_record.h"
#include "common/throttle_write_check.h"

enum class ParameterFileFault {
    None,
    Unreadable, // could not be opened or read: `problem` and `openError` say why
    BadValue,   // a value that is not a number fitting its field: `detail` is the line's problem
    Incomplete, // does not set every parameter the write covers: `detail` names them
};

struct ParameterFileLoad {
    ParameterFileFault fault = ParameterFileFault::None;
    CalibrationFileProblem problem = CalibrationFileProblem::None;
    int openError = 0; // errno as the open left it, for CannotOpen
    std::string detail;
    bool setsSerial = false; // the file gives the serial number
};

// Loads `path` into *record. A write must not put zeros for parameters the file leaves out (an
// empty or foreign file would wipe the throttle's calibration), nor a blank or oversized value
// read the tolerant way as zero or its low bits, so every parameter the write covers must be
// set by the file to a value that fits. 1 on success; 0 with *load saying why, *record as it was.
int LoadCompleteParameterFile(const std::string& path, CalibrationRecord* record,
                              ParameterFileLoad* load);

// Writes a loaded calibration file into the throttle and checks it (WriteAndCheckCalibration),
// its slew centre bytes the file's rather than the capture's, which from now on reports no
// longer move.
WriteCheckResult WriteAndCheckParameterFile(ThrottleConnection& link,
                                            const CalibrationRecord& fileRecord,
                                            const EepromImage* before);
