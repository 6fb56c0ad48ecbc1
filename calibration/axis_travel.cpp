#include "calibration/axis_travel.h"

#include <algorithm>

#include "calibration/calibration_terms.h"

namespace {

constexpr int64_t SLEW_CENTRE = 0x8000;
constexpr int64_t BYTE_LIMIT = 256;
constexpr int64_t WORD_LIMIT = 65536;

// The smallest divisor d with n / d + 6 below `limit`.
int64_t SmallestDivisor(int64_t numerator, int64_t limit) {
    return numerator / (limit - MULTIPLIER_ADDEND) + 1;
}

// One side of a slew axis or of the trim, measured from the reading `centre`. When even the
// side's end is nearer than `needed`, only a centre elsewhere gives the travel: where it must be.
void CheckCentredSide(std::vector<AxisTravelShortfall>& out, const char* axis, const char* where,
                      int64_t travel, int64_t reach, int64_t centre, int64_t needed) {
    if (travel >= needed) {
        return;
    }
    if (needed > reach) {
        out.push_back({axis, "at its centre", centre, needed, AXIS_READING_MAX - needed,
                       TravelRemedy::PlaceCentre});
    } else {
        out.push_back({axis, where, travel, needed, 0});
    }
}

// `centre` is the reading the travels are measured from; `keys` are the defaults file's values
// that set the travel needed.
void CheckCentredTravel(std::vector<AxisTravelShortfall>& out, const char* axis, int64_t centre,
                        int64_t travelUp, int64_t travelDown, uint8_t standardDz,
                        int64_t multiplierLimit, const char* keys) {
    const int64_t needed = SmallestDivisor(MultiplierNumerator(standardDz), multiplierLimit) +
                           DeadZone(standardDz) + AXIS_CENTRE_MARGIN;
    // Both sides from one centre: twice the needed travel within the axis's readings.
    if (2 * needed > AXIS_READING_MAX) {
        if (travelUp < needed || travelDown < needed) {
            out.push_back({axis, "on each side of its centre", std::min(travelUp, travelDown),
                           needed, 0, TravelRemedy::DefaultsValues, keys});
        }
        return;
    }
    CheckCentredSide(out, axis, "above its centre", travelUp, AXIS_READING_MAX - centre, centre,
                     needed);
    CheckCentredSide(out, axis, "below its centre", travelDown, centre, centre, needed);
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

// The most idle that IDLE can give: IDLE at the lever's highest reading, where
// IDLE - min - dz - 1408 = span - (1408 - 128).
int64_t LargestIdle(int64_t span) {
    return span - (IDLE_MARGIN - AXIS_CENTRE_MARGIN);
}

bool SpanUsable(int64_t span) {
    return SmallestIdle(span) <= LargestIdle(span);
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
                uint8_t standardDz, const char* keys) {
    const int64_t dz = DeadZone(standardDz);
    const int64_t min = lever.wMin, max = lever.wMax, cur = lever.wCur;
    const int64_t span = max - min - dz - AXIS_CENTRE_MARGIN;
    const int64_t smallestIdle = SmallestIdle(span);
    if (smallestIdle > LargestIdle(span)) { // no IDLE makes this span usable
        const int64_t needed = SmallestSpan() + dz + AXIS_CENTRE_MARGIN;
        out.push_back({axis, "between its ends", max - min, needed, 0});
        if (needed > AXIS_READING_MAX) {
            out.back().remedy = TravelRemedy::DefaultsValues;
            out.back().keys = keys;
        }
        return;
    }
    const int64_t idle = cur - min - dz - IDLE_MARGIN;
    if (idle < smallestIdle || idle > LargestIdle(span)) {
        // From the smallest idle to IDLE at the lever's highest reading, which is max - min.
        out.push_back({axis, "IDLE above its lowest reading", cur - min,
                       smallestIdle + dz + IDLE_MARGIN, max - min, TravelRemedy::PlaceIdle});
    }
}

} // namespace

std::vector<AxisTravelShortfall> FindAxisTravelShortfalls(const AxisCaptureSnapshot& capture,
                                                          const CalibrationRecord& record) {
    std::vector<AxisTravelShortfall> out;
    CheckCentredTravel(out, "slew control X", SLEW_CENTRE, capture.SX.wMax - SLEW_CENTRE,
                       SLEW_CENTRE - capture.SX.wMin, record.Standard_DZ_SX,
                       SlewMultiplierLimit(record.MultShifts_SX),
                       "Standard_DZ_SX and MultShifts_SX");
    CheckCentredTravel(out, "slew control Y", SLEW_CENTRE, capture.SY.wMax - SLEW_CENTRE,
                       SLEW_CENTRE - capture.SY.wMin, record.Standard_DZ_SY,
                       SlewMultiplierLimit(record.MultShifts_SY),
                       "Standard_DZ_SY and MultShifts_SY");
    CheckCentredTravel(out, "trim", capture.T.wCur, int64_t{capture.T.wMax} - capture.T.wCur,
                       int64_t{capture.T.wCur} - capture.T.wMin, record.Standard_DZ_T, BYTE_LIMIT,
                       "Standard_DZ_T");
    CheckLever(out, "left throttle lever", capture.LT, record.Standard_DZ_LT, "Standard_DZ_LT");
    CheckLever(out, "right throttle lever", capture.RT, record.Standard_DZ_RT, "Standard_DZ_RT");
    return out;
}
