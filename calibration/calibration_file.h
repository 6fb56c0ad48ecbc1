#pragma once
// The calibration text file: key = value statements ended by ';', with // and /* */ comments.

#include <cstdio>
#include <string>

#include "calibration/calibration_record.h"

// Takes over `stream` (opened "rb") and closes it. Returns 1 when the content was read and
// scanned, 0 when its length could not be found or it could not be held in memory (the record
// is then unchanged).
int LoadCalibrationFile(FILE* stream, CalibrationRecord& record);

// Scans content already read whole, as LoadCalibrationFile scans a file's bytes.
void LoadCalibrationText(const std::string& content, CalibrationRecord& record);

// The strict reading of what goes into the throttle: every statement that names a parameter
// the memory holds must give it a number (decimal, or 0x and hex digits) that fits its bytes.
// 1 when they all do; 0 with "line N: ..." about the first that does not in *problem. The
// tolerant reading above is unchanged by it.
int CheckCalibrationValues(const std::string& content, std::string* problem);

// Parses one statement (NUL-terminated, at most 511 bytes, no ';' and no comment text).
void ParseCalibrationStatement(const char* statement, CalibrationRecord& record);

// Writes the record as a calibration text file with CR LF line ends. Returns 1 only when the
// whole content was written and the file closed without error.
int SaveCalibrationFile(const char* path, const CalibrationRecord& record);

// The exact content SaveCalibrationFile writes: a header comment and one statement per field,
// in parameter memory order, lines ended by CR LF.
std::string FormatCalibrationFile(const CalibrationRecord& record);
