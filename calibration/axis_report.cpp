/*
 * Decodes raw input reports into axis words, leaving the output untouched when a report is
 * refused.
 */
#include "calibration/axis_report.h"

// Entries follow AxisIndex order; reorder both together.
const char* const AXIS_NAMES[AXIS_COUNT] = {"SX", "SY", "T", "RT", "LT"};

int DecodeAxisReport(const uint8_t* report, size_t length, AxisReport& axes) {
    if (report == nullptr || length < AXIS_REPORT_MIN_LENGTH ||
        report[0] == MEMORY_ANSWER_REPORT_ID)
        return 0;
    for (int axis = 0; axis < AXIS_COUNT; ++axis) {
        const size_t offset = AXIS_REPORT_FIRST_OFFSET + 2 * static_cast<size_t>(axis);
        // Bytes 0x12, 0x34 give 0x1234.
        axes.value[axis] = static_cast<uint16_t>((report[offset] << 8) | report[offset + 1]);
    }
    return 1;
}
