#pragma once
// Extremes of the five throttle axes, folded from input reports on the reader thread while the
// UI thread may read them: every value is one atomic 16-bit word.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "calibration/axis_report.h"

struct AxisExtent {
    std::atomic<uint16_t> wMin;
    std::atomic<uint16_t> wMax;
    std::atomic<uint16_t> wCur;
};

struct AxisCapture {
    AxisExtent LT, RT, T, SX, SY;
    // The slew position at rest: latched from every report until the step 4 text is shown.
    std::atomic<uint16_t> m_wSlewCenterX{0x8000};
    std::atomic<uint16_t> m_wSlewCenterY{0x8000};
    // Whether reports still move the slew centres. The UI thread stops the latch as it shows
    // step 4 while the reader may be folding a report: that report may still latch, as it
    // would have if it had come a moment earlier.
    std::atomic<bool> m_bLatchSlewCenter{true};

    AxisCapture(); // holds the reset values from the start
};

// A plain copy of one moment of the capture, for the computation.
struct AxisValues {
    uint16_t wMin, wMax, wCur;
};
struct AxisCaptureSnapshot {
    AxisValues LT, RT, T, SX, SY;
};

// Sets the fifteen extent values to their reset values and restarts the slew centre latch;
// leaves the slew centres alone.
void ResetAxisCapture(AxisCapture& capture);
// The extents alone, as a reader starting on a new connection needs them: the latch follows
// the wizard's steps, which a reader that starts late must not undo.
void ResetAxisExtents(AxisCapture& capture);

// From now on reports leave the slew centres as they are (the wizard calls it as it shows step
// 4); until the next reset.
void StopSlewCenterLatch(AxisCapture& capture);
bool IsSlewCenterLatchStopped(const AxisCapture& capture);

// Folds one input report (report ID byte first). A report shorter than 26 bytes is skipped.
void CaptureInputReport(AxisCapture& capture, const uint8_t* report, size_t length);

AxisCaptureSnapshot SnapshotAxisCapture(const AxisCapture& capture);
