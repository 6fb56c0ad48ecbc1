#pragma once
// Extremes of the five throttle axes, folded from input reports on the reader thread while the
// UI thread may read them: every value is one atomic 16-bit word.

#include <atomic>
#include <cstddef>
#include <cstdint>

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

    AxisCapture(); // holds the reset values from the start
};

// A plain copy of one moment of the capture, for the computation.
struct AxisValues {
    uint16_t wMin, wMax, wCur;
};
struct AxisCaptureSnapshot {
    AxisValues LT, RT, T, SX, SY;
};

constexpr size_t AXIS_REPORT_MIN_LENGTH = 26;

// Sets the fifteen extent values to their reset values; leaves the slew centres alone.
void ResetAxisCapture(AxisCapture& capture);

// Folds one input report (report ID byte first). A report shorter than 26 bytes is skipped.
void CaptureInputReport(AxisCapture& capture, const uint8_t* report, size_t length,
                        bool bStep4Shown);

AxisCaptureSnapshot SnapshotAxisCapture(const AxisCapture& capture);
