#pragma once
// The calibration text file: key = value statements ended by ';', with // and /* */ comments.

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "calibration/calibration_record.h"

// Takes over `stream` (opened "rb") and closes it. Returns 1 when the content was read and
// scanned, 0 when its length could not be found or it could not be held in memory (the record
// is then unchanged).
int LoadCalibrationFile(FILE* stream, CalibrationRecord& record);

// Scans content already read whole, as LoadCalibrationFile scans a file's bytes. Both skip a
// leading UTF-8 byte order mark.
void LoadCalibrationText(const std::string& content, CalibrationRecord& record);

// What the strict reading asks beyond what it always asks.
struct CalibrationStrictRules {
    // The two idle button ratios, when given, must be numbers from 0 to 0x7FFFFFFF too.
    bool ratios = false;
    // Keys that must be set.
    const char* const* required = nullptr;
    size_t requiredCount = 0;
};

// The strict reading of a file whose values go into the throttle. Always: no statement holds a
// control character (a NUL included), every statement names a parameter, no parameter is set
// twice, every statement that names a parameter the memory holds gives it a number (decimal,
// or 0x and hex digits, blanks around it) that fits its bytes, nothing but blanks and comments
// follows the last ';', and every /* comment is closed. A leading UTF-8 byte order mark is skipped,
// as the tolerant reading skips it. Returns what is wrong, one phrase each ("line N: ..." for a
// statement, then "not set: A, B" for the required keys missing), in file order; empty when nothing
// is. The tolerant reading above is unchanged by it, and reads a file that passes as this does.
std::vector<std::string> FindCalibrationFileProblems(const std::string& content,
                                                     const CalibrationStrictRules& rules);

// FindCalibrationFileProblems with no further rules: 1 when the file passes; 0 with the first
// problem in *problem.
int CheckCalibrationValues(const std::string& content, std::string* problem);

// Parses one statement (NUL-terminated, at most 511 bytes, no ';' and no comment text).
void ParseCalibrationStatement(const char* statement, CalibrationRecord& record);

// Writes the record as a calibration text file with CR LF line ends. Returns 1 only when the
// whole content was written and the file closed without error.
int SaveCalibrationFile(const char* path, const CalibrationRecord& record);

// The exact content SaveCalibrationFile writes: a header comment and one statement per field,
// in parameter memory order, lines ended by CR LF.
std::string FormatCalibrationFile(const CalibrationRecord& record);
