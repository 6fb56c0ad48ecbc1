#pragma once
// The calibration text file's keys: each names the record field of the same name and width.

#include <cstddef>
#include <cstdint>

#include "calibration/calibration_record.h"

struct CalibrationKey {
    const char* name;
    // Stores a parsed value the way the field holds it: its low bits, or all 32 bits as a
    // two's-complement number for the ratios.
    void (*store)(CalibrationRecord& record, uint32_t value);
};

constexpr size_t CALIBRATION_KEY_COUNT = 37;

// The keys in record order, from FW_Checksum to nIdle_Btn_Stop_Ratio.
extern const CalibrationKey kCalibrationKeys[CALIBRATION_KEY_COUNT];

// The key whose name equals `key` ignoring ASCII letter case, or nullptr.
const CalibrationKey* FindCalibrationKey(const char* key);
