#pragma once
// The calibration parameters in one table: each one's file key (also its record field's
// name), where the parameter memory holds it, its start value and its place in the calibration
// text file. The record's start state, the key lookup, the file writer, the image encoder and
// decoder and talvek-cli's comparison all read it.

#include <cstddef>
#include <cstdint>

#include "calibration/calibration_record.h"

struct CalibrationParameter {
    const char* key;
    // The field's value as 32 bits: widened without sign extension, the ratios as their two's
    // complement.
    uint32_t (*get)(const CalibrationRecord& record);
    // Stores a value the way the field holds it: its low bits, or all 32 bits as a
    // two's-complement number for the ratios.
    void (*set)(CalibrationRecord& record, uint32_t value);
    int offset; // first parameter memory byte, big-endian; -1 when the memory has no room for it
    int width;  // parameter memory bytes (the checksum keeps only 24 bits); 0 with offset -1
    uint32_t startValue;
    // Calibration text file: hex digits of the value (0: a signed decimal), and whether a
    // blank line ends its group.
    int fileHexDigits;
    bool fileGroupEnd;
};

constexpr size_t CALIBRATION_PARAMETER_COUNT = 37;

// Parameter memory order, as the calibration text file lists them; the two ratios, which the
// memory does not hold, last.
extern const CalibrationParameter kCalibrationParameters[CALIBRATION_PARAMETER_COUNT];

// The parameter whose key equals `key` ignoring ASCII letter case, or nullptr.
const CalibrationParameter* FindCalibrationParameter(const char* key);

// Whether a write to the throttle covers the parameter (bytes 18..62).
inline bool IsWrittenParameter(const CalibrationParameter& parameter) {
    return parameter.offset >= EEPROM_WRITE_FIRST;
}
