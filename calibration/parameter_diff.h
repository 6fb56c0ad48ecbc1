#pragma once
// Compares the parameter bytes that a write covers (18..62) field by field.

#include <string>
#include <vector>

#include "calibration/calibration_record.h"

struct ParameterDifference {
    const char* field; // the calibration file key
    int offset;        // first parameter memory byte
    int width;         // 1 or 2 bytes
    unsigned expected;
    unsigned actual;
};

// The bytes a restore of `fileRecord` writes: bytes 18..62 of its image, with the slew centres
// taken from its Initial_Min_SX and Initial_Min_SY.
EepromImage RestoreImage(const CalibrationRecord& fileRecord);

// The fields of bytes 18..62 whose bytes differ; bytes 19, 25 and 49 hold no parameter and are
// not compared.
std::vector<ParameterDifference> CompareWrittenParameters(const EepromImage& expected,
                                                          const EepromImage& actual);

// "Standard_DZ_T (byte 22): memory 0x05, file 0x07" and so on, comma-separated.
std::string DescribeDifferences(const std::vector<ParameterDifference>& differences,
                                const char* expectedName, const char* actualName);
