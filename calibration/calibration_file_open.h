#pragma once
// Opening a calibration text file safely: a name that turns out to be a pipe, a folder or a
// device must neither hang the caller nor be read, and a file far larger than any calibration
// file is refused before it is read into memory.

#include <cstdio>
#include <string>

// No calibration file comes near this: a full dump is under 2 KiB.
constexpr long long CALIBRATION_FILE_MAX_BYTES = 1024 * 1024;

enum class CalibrationFileProblem {
    None,
    CannotOpen, // missing, no permission, ...: errno says which
    NotRegular, // a folder, a pipe, a device node
    TooLarge,   // over CALIBRATION_FILE_MAX_BYTES
    ReadFailed, // opened, but its bytes could not all be read
};

// Opens `path` for reading without blocking, and only when it is a regular file of at most
// CALIBRATION_FILE_MAX_BYTES. Returns the stream ("rb"; the caller closes it, or passes it to
// LoadCalibrationFile), or nullptr with *problem set.
FILE* OpenCalibrationFile(const char* path, CalibrationFileProblem* problem);

// Reads the whole file, opened as OpenCalibrationFile does, into *content. 1 on success; 0 with
// *problem set and *content empty.
int ReadCalibrationFile(const char* path, std::string* content, CalibrationFileProblem* problem);
