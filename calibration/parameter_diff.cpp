/*
 * Finds where two parameter memory images disagree and puts the result into words. An image built
 * from a file's record can serve as the expected side; the comparison yields a list in table
 * order, which the last step turns into one line of text.
 */
#include "calibration/parameter_diff.h"

#include <cstdio>

#include "calibration/calibration_parameters.h"

// Passing the file's own slew minimums as the centres makes bytes 30..33 hold what the file says.
EepromImage RestoreImage(const CalibrationRecord& fileRecord) {
    return EncodeEepromImage(fileRecord, fileRecord.Initial_Min_SX, fileRecord.Initial_Min_SY);
}

std::vector<ParameterDifference> CompareWrittenParameters(const EepromImage& expected,
                                                          const EepromImage& actual) {
    std::vector<ParameterDifference> differences;
    for (const CalibrationParameter& parameter : kCalibrationParameters) {
        // Also skips the ratios, whose offset of -1 would index outside the image.
        if (!IsWrittenParameter(parameter))
            continue;
        unsigned want = GetImageValue(expected, parameter.offset, parameter.width);
        unsigned got = GetImageValue(actual, parameter.offset, parameter.width);
        if (want != got)
            differences.push_back({parameter.key, parameter.offset, parameter.width, want, got});
    }
    return differences;
}

std::string DescribeDifferences(const std::vector<ParameterDifference>& differences,
                                const char* expectedName, const char* actualName) {
    std::string text;
    for (const ParameterDifference& difference : differences) {
        char item[160];
        // Two hex digits per byte: Center_Area, 2 bytes wide, shows 32 as 0x0020.
        int digits = difference.width * 2;
        // Written parameters are 1 or 2 bytes wide, so two forms suffice. The actual value is
        // printed before the expected one.
        if (difference.width == 2)
            snprintf(item, sizeof item, "%s (bytes %d-%d): %s 0x%.*X, %s 0x%.*X", difference.field,
                     difference.offset, difference.offset + 1, actualName, digits,
                     difference.actual, expectedName, digits, difference.expected);
        else
            snprintf(item, sizeof item, "%s (byte %d): %s 0x%.*X, %s 0x%.*X", difference.field,
                     difference.offset, actualName, digits, difference.actual, expectedName, digits,
                     difference.expected);
        // Separates items without a leading comma; an empty list gives an empty string.
        if (!text.empty())
            text += ", ";
        text += item;
    }
    return text;
}
