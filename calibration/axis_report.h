#pragma once
// The five axis values of one throttle input report: big-endian words at offsets 16..25,
// counted from the report ID byte at offset 0.

#include <cstddef>
#include <cstdint>

// In report order.
enum AxisIndex { AXIS_SX, AXIS_SY, AXIS_T, AXIS_RT, AXIS_LT, AXIS_COUNT };

constexpr size_t AXIS_REPORT_FIRST_OFFSET = 16;
// The parameter memory answers: every program with the throttle open receives them, also
// those that only watch the axes.
constexpr uint8_t MEMORY_ANSWER_REPORT_ID = 0x02;
constexpr size_t AXIS_REPORT_MIN_LENGTH = AXIS_REPORT_FIRST_OFFSET + 2 * AXIS_COUNT; // 26

// "SX", "SY", "T", "RT", "LT".
extern const char* const AXIS_NAMES[AXIS_COUNT];

struct AxisReport {
    uint16_t value[AXIS_COUNT];
};

// 1 with the values in *axes, or 0 when the report is null, shorter than 26 bytes (nothing
// is read past its length) or a parameter memory answer.
int DecodeAxisReport(const uint8_t* report, size_t length, AxisReport& axes);
