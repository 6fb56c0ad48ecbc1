#pragma once
// Whether the capture's travels give the calibration arithmetic what it needs: every divisor
// positive and every multiplier usable, that is, stored whole in its field and, for the slew
// pair, brought below 256 within the shift count the record holds. An axis that fails did not
// follow its instruction (it was not moved fully, or not at all), and a calibration from it
// would be garbage.
//
// What the arithmetic needs, per axis (dz = dead zone x 256, n = (dead zone x 128 + 32767) x 128):
// - slew X and Y, each way from the centre 0x8000: travel - dz - 128 = d > 0, and n / d + 6
//   below 256 x 2^shift count (and below 65536), so that the halvings never take the shift count
//   below 0;
// - trim, each way from its centre detent: d > 0 and n / d + 6 at most 255;
// - each throttle lever: span = max - min - dz - 128 and idle = IDLE - min - dz - 1408 with
//   idle > 0, span x 32767 / idle - 32767 from 0 to 65535 (the idle size) and the multiplier
//   (idle size + 32767) x 128 / (span / 2) + 3 at most 255. IDLE lies at most at the lever's
//   highest reading, so idle is at most span - 1280, and a span is usable only when some idle
//   up to there passes.
// A travel is asked for only when the axis can make it: what no 16-bit axis can travel is put
// down to the defaults file's values, and a lever's IDLE or the trim's centre detent that lay
// where no travel suffices is asked to lie elsewhere.

#include <cstdint>
#include <vector>

#include "calibration/axis_capture.h"
#include "calibration/calibration_record.h"

// What the user can do about a shortfall.
enum class TravelRemedy {
    MoveFurther,    // move the control further along `where`: `needed` counts at least
    PlaceIdle,      // a lever's IDLE lay too near its lowest reading: `travel` counts above it,
                    // and it must lie from `needed` to `limit` counts above it
    PlaceCentre,    // the trim's centre detent read `travel`, too near an end for the travel
                    // needed on that side: it must read from `needed` to `limit`
    DefaultsValues, // no axis can travel `needed` counts: the defaults file's values `keys` do
                    // not suit the arithmetic
};

struct AxisTravelShortfall {
    const char* axis;  // "slew control X", "trim", "left throttle lever", ...
    const char* where; // what the travel was measured along: "above its centre", ...
    int64_t travel;    // counts moved along it (negative when it never got there)
    int64_t needed;    // counts the arithmetic needs at least
    int64_t limit;     // PlaceIdle and PlaceCentre: the most it may be; else 0
    TravelRemedy remedy = TravelRemedy::MoveFurther;
    const char* keys = nullptr; // DefaultsValues: the defaults file's keys behind `needed`
};

// The largest value an axis reports.
constexpr int64_t AXIS_READING_MAX = 0xFFFF;

// Every travel that falls short, in the order slew X, slew Y, trim, left lever, right lever;
// empty when the capture gives a usable calibration. `record` is the record before the
// computation (its dead zones and slew shift counts).
std::vector<AxisTravelShortfall> FindAxisTravelShortfalls(const AxisCaptureSnapshot& capture,
                                                          const CalibrationRecord& record);
