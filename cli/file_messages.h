#pragma once
// What talvek-cli says when a calibration file cannot be read or saved: the real cause, from
// the open's errno, and what to do about it.

#include <string>

#include "calibration/calibration_file_open.h"

// The message for a file that ReadCalibrationFile refused; `error` is errno as the open left it
// (used for CannotOpen only).
std::string DescribeFileProblem(const std::string& path, CalibrationFileProblem problem, int error);

// The message for a dump that could not be saved to `path`; `error` is errno as the save left
// it. A folder at `path` is told as such, whatever errno says.
std::string DescribeSaveFailure(const std::string& path, int error);
