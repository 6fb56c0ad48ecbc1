/*
 * Compares two images of parameter memory field by field and puts the mismatches into words. One
 * table drives the comparison: each entry is read from both images, and unequal values are
 * collected in table order, then joined into a single line. Bytes that no entry covers (19, 25 and
 * 49 within the range) are not compared, so a difference there goes unreported.
 */
#include "cli/parameter_diff.h"

#include <cstdio>

namespace {

// `offset` is an index into the image's bytes and `width` is 1 or 2. A new entry must keep offset
// + width within the image, since FieldValue does no range check.
struct ParameterField {
    const char* name;
    int offset;
    int width;
};

// Bytes 18..62 in parameter memory order.
constexpr ParameterField WRITTEN_FIELDS[] = {
    {"TrimCenDZ", 18, 1},      {"Standard_DZ_SX", 20, 1}, {"Standard_DZ_SY", 21, 1},
    {"Standard_DZ_T", 22, 1},  {"Standard_DZ_RT", 23, 1}, {"Standard_DZ_LT", 24, 1},
    {"Idle_Btn_Start", 26, 2}, {"Idle_Btn_Stop", 28, 2},  {"Initial_Min_SX", 30, 2},
    {"Initial_Min_SY", 32, 2}, {"Initial_Min_T", 34, 2},  {"Initial_Min_RT", 36, 2},
    {"Initial_Min_LT", 38, 2}, {"IdleSize_RT", 40, 2},    {"IdleSize_LT", 42, 2},
    {"MultShifts_SX", 44, 1},  {"MultShifts_SY", 45, 1},  {"MultShifts_T", 46, 1},
    {"MultShifts_RT", 47, 1},  {"MultShifts_LT", 48, 1},  {"MultInit_SXP", 50, 1},
    {"MultInit_SXN", 51, 1},   {"MultInit_SYP", 52, 1},   {"MultInit_SYN", 53, 1},
    {"MultInit_TP", 54, 1},    {"MultInit_TN", 55, 1},    {"MultInit_RT", 56, 1},
    {"MultInit_LT", 57, 1},    {"Center_Area", 58, 2},    {"Center_Reduc", 60, 1},
    {"Center_Shift", 61, 1},   {"Center_BM", 62, 1},
};

// Two-byte fields are read high byte first: 0x01 followed by 0x2C gives 0x012C, which is 300.
unsigned FieldValue(const EepromImage& image, const ParameterField& field) {
    unsigned value = image.bytes[field.offset];
    if (field.width == 2)
        value = (value << 8) | image.bytes[field.offset + 1];
    return value;
}

} // namespace

// The record supplies its own Initial_Min_SX and Initial_Min_SY as the two separate arguments, so
// the image depends on nothing but the record.
EepromImage RestoreImage(const CalibrationRecord& fileRecord) {
    return EncodeEepromImage(fileRecord, fileRecord.Initial_Min_SX, fileRecord.Initial_Min_SY);
}

std::vector<ParameterDifference> CompareWrittenParameters(const EepromImage& expected,
                                                          const EepromImage& actual) {
    std::vector<ParameterDifference> differences;
    for (const ParameterField& field : WRITTEN_FIELDS) {
        unsigned want = FieldValue(expected, field);
        unsigned got = FieldValue(actual, field);
        // Whole values are compared, so a two-byte field yields one entry whether one or both of
        // its bytes differ. An empty result means that all listed fields agree.
        if (want != got)
            differences.push_back({field.name, field.offset, field.width, want, got});
    }
    return differences;
}

// The actual value is printed before the expected one, the reverse of the parameter order:
// "Center_Area (bytes 58-59): device 0x0100, file 0x012C" for the names "file" and "device". An
// empty list gives an empty string.
std::string DescribeDifferences(const std::vector<ParameterDifference>& differences,
                                const char* expectedName, const char* actualName) {
    std::string text;
    for (const ParameterDifference& difference : differences) {
        char item[160];
        // Two hex digits per byte keep leading zeros: 5 is shown as 0x05 in a one-byte field and
        // 0x0005 in a two-byte one.
        int digits = difference.width * 2;
        if (difference.width == 2)
            snprintf(item, sizeof item, "%s (bytes %d-%d): %s 0x%.*X, %s 0x%.*X", difference.field,
                     difference.offset, difference.offset + 1, actualName, digits,
                     difference.actual, expectedName, digits, difference.expected);
        else
            snprintf(item, sizeof item, "%s (byte %d): %s 0x%.*X, %s 0x%.*X", difference.field,
                     difference.offset, actualName, digits, difference.actual, expectedName, digits,
                     difference.expected);
        if (!text.empty())
            text += ", ";
        text += item;
    }
    return text;
}
