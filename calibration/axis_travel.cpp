#include "calibration/axis_travel.h"

#include "calibration/calibration_terms.h"

namespace {

constexpr int64_t SLEW_CENTRE = 0x8000;
constexpr int64_t BYTE_LIMIT = 256;
constexpr int64_t WORD_LIMIT = 65536;

// The smallest divisor d with n / d + 6 below `limit`.
int64_t SmallestDivisor(int64_t numerator, int64_t limit) {
    return numerator / (limit - MULTIPLIER_ADDEND) + 1;
}

void CheckCentredTravel(std::vector<AxisTravelShortfall>& out, const char* axis, int64_t travelUp,
                        int64_t travelDown, uint8_t standardDz, int64_t multiplierLimit) {
    const int64_t needed = SmallestDivisor(MultiplierNumerator(standardDz), multiplierLimit) +
                           DeadZone(standardDz) + AXIS_CENTRE_MARGIN;
    if (travelUp < needed) {
        out.push_back({axis, "above its centre", travelUp, needed, 0});
    }
    if (travelDown < needed) {
        out.push_back({axis, "below its centre", travelDown, needed, 0});
    }
}

// Below 256 after as many halvings as the shift count allows; a 16-bit value at most.
int64_t SlewMultiplierLimit(uint8_t shifts) {
    return shifts >= 8 ? WORD_LIMIT : BYTE_LIMIT << shifts;
}

bool IdleTooSmall(int64_t span, int64_t idle) {
    if (idle <= 0) {
        return true;
    }
    const int64_t idleScaled = span * FULL_SCALE / idle; // idle size + 32767
    if (idleScaled - FULL_SCALE >= WORD_LIMIT) {
        return true;
    }
    return idleScaled * 128 / (span / 2) + LEVER_MULTIPLIER_ADDEND >= BYTE_LIMIT;
}

// The smallest idle that the lever's span allows, or span + 1 when none does. IdleTooSmall
// holds below some idle and not above it, so the search halves the range.
int64_t SmallestIdle(int64_t span) {
    if (span / 2 <= 0) {
        return span + 1; // no multiplier at all
    }
    int64_t low = 1, high = span + 1;
    while (low < high) {
        const int64_t middle = low + (high - low) / 2;
        if (IdleTooSmall(span, middle)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

bool SpanUsable(int64_t span) {
    return SmallestIdle(span) <= span;
}

// The smallest span with some usable idle.
int64_t SmallestSpan() {
    int64_t low = 2, high = WORD_LIMIT;
    while (low < high) {
        const int64_t middle = low + (high - low) / 2;
        if (SpanUsable(middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

void CheckLever(std::vector<AxisTravelShortfall>& out, const char* axis, const AxisValues& lever,
                uint8_t standardDz) {
    const int64_t dz = DeadZone(standardDz);
    const int64_t min = lever.wMin, max = lever.wMax, cur = lever.wCur;
    const int64_t span = max - min - dz - AXIS_CENTRE_MARGIN;
    const int64_t smallestIdle = SmallestIdle(span);
    if (smallestIdle > span) { // no idle makes this span usable
        out.push_back(
            {axis, "between its ends", max - min, SmallestSpan() + dz + AXIS_CENTRE_MARGIN, 0});
        return;
    }
    const int64_t idle = cur - min - dz - IDLE_MARGIN;
    if (idle < smallestIdle || idle > span) {
        out.push_back({axis, "from its lowest point to IDLE", cur - min,
                       smallestIdle + dz + IDLE_MARGIN, span + dz + IDLE_MARGIN});
    }
}

} // namespace

std::vector<AxisTravelShortfall> FindAxisTravelShortfalls(const AxisCaptureSnapshot& capture,
                                                          const CalibrationRecord& record) {
    std::vector<AxisTravelShortfall> out;
    CheckCentredTravel(out, "slew control X", capture.SX.wMax - SLEW_CENTRE,
                       SLEW_CENTRE - capture.SX.wMin, record.Standard_DZ_SX,
                       SlewMultiplierLimit(record.MultShifts_SX));
    CheckCentredTravel(out, "slew control Y", capture.SY.wMax - SLEW_CENTRE,
                       SLEW_CENTRE - capture.SY.wMin, record.Standard_DZ_SY,
                       SlewMultiplierLimit(record.MultShifts_SY));
    CheckCentredTravel(out, "trim", int64_t{capture.T.wMax} - capture.T.wCur,
                       int64_t{capture.T.wCur} - capture.T.wMin, record.Standard_DZ_T, BYTE_LIMIT);
    CheckLever(out, "left throttle lever", capture.LT, record.Standard_DZ_LT);
    CheckLever(out, "right throttle lever", capture.RT, record.Standard_DZ_RT);
    return out;
}
