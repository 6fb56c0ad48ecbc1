#include "calibration/axis_capture.h"

namespace {

constexpr uint16_t AXIS_MIDDLE = 0x8000;

// Offsets of the big-endian axis values in an input report, report ID byte at offset 0.
constexpr size_t OFFSET_SX = 16;
constexpr size_t OFFSET_SY = 18;
constexpr size_t OFFSET_T = 20;
constexpr size_t OFFSET_RT = 22;
constexpr size_t OFFSET_LT = 24;

uint16_t ReadAxisValue(const uint8_t* report, size_t offset) {
    return static_cast<uint16_t>((report[offset] << 8) | report[offset + 1]);
}

// Only the reader thread writes the capture, so a plain load-compare-store is enough; relaxed
// order suffices because each value stands on its own.
void Widen(AxisExtent& extent, uint16_t value) {
    if (value < extent.wMin.load(std::memory_order_relaxed))
        extent.wMin.store(value, std::memory_order_relaxed);
    if (value > extent.wMax.load(std::memory_order_relaxed))
        extent.wMax.store(value, std::memory_order_relaxed);
}

void Track(AxisExtent& extent, uint16_t value) {
    Widen(extent, value);
    extent.wCur.store(value, std::memory_order_relaxed);
}

void ResetExtent(AxisExtent& extent, uint16_t wMin, uint16_t wMax) {
    extent.wMin.store(wMin, std::memory_order_relaxed);
    extent.wMax.store(wMax, std::memory_order_relaxed);
    extent.wCur.store(AXIS_MIDDLE, std::memory_order_relaxed);
}

AxisValues Load(const AxisExtent& extent) {
    return {extent.wMin.load(std::memory_order_relaxed),
            extent.wMax.load(std::memory_order_relaxed),
            extent.wCur.load(std::memory_order_relaxed)};
}

} // namespace

AxisCapture::AxisCapture() {
    ResetAxisCapture(*this);
}

void ResetAxisCapture(AxisCapture& capture) {
    // Levers and trim start empty (minimum above maximum) so the first report sets both; the
    // slew extents start at the middle and only ever widen from it.
    ResetExtent(capture.LT, 0xFFFF, 0x0000);
    ResetExtent(capture.RT, 0xFFFF, 0x0000);
    ResetExtent(capture.T, 0xFFFF, 0x0000);
    ResetExtent(capture.SX, AXIS_MIDDLE, AXIS_MIDDLE);
    ResetExtent(capture.SY, AXIS_MIDDLE, AXIS_MIDDLE);
}

void CaptureInputReport(AxisCapture& capture, const uint8_t* report, size_t length,
                        bool bStep4Shown) {
    if (report == nullptr || length < AXIS_REPORT_MIN_LENGTH)
        return;
    Track(capture.LT, ReadAxisValue(report, OFFSET_LT));
    Track(capture.RT, ReadAxisValue(report, OFFSET_RT));
    Track(capture.T, ReadAxisValue(report, OFFSET_T));
    // The slew current values stay at the middle: the computation takes them as the centre.
    const uint16_t sx = ReadAxisValue(report, OFFSET_SX);
    Widen(capture.SX, sx);
    if (!bStep4Shown)
        capture.m_wSlewCenterX.store(sx, std::memory_order_relaxed);
    const uint16_t sy = ReadAxisValue(report, OFFSET_SY);
    Widen(capture.SY, sy);
    if (!bStep4Shown)
        capture.m_wSlewCenterY.store(sy, std::memory_order_relaxed);
}

AxisCaptureSnapshot SnapshotAxisCapture(const AxisCapture& capture) {
    return {Load(capture.LT), Load(capture.RT), Load(capture.T), Load(capture.SX),
            Load(capture.SY)};
}
