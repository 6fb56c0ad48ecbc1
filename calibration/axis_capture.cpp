#include "calibration/axis_capture.h"

namespace {

constexpr uint16_t AXIS_MIDDLE = 0x8000;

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

void ResetAxisExtents(AxisCapture& capture) {
    // Levers and trim start empty (minimum above maximum) so the first report sets both; the
    // slew extents start at the middle and only ever widen from it.
    ResetExtent(capture.LT, 0xFFFF, 0x0000);
    ResetExtent(capture.RT, 0xFFFF, 0x0000);
    ResetExtent(capture.T, 0xFFFF, 0x0000);
    ResetExtent(capture.SX, AXIS_MIDDLE, AXIS_MIDDLE);
    ResetExtent(capture.SY, AXIS_MIDDLE, AXIS_MIDDLE);
}

void ResetAxisCapture(AxisCapture& capture) {
    ResetAxisExtents(capture);
    capture.m_bLatchSlewCenter.store(true);
}

void StopSlewCenterLatch(AxisCapture& capture) {
    capture.m_bLatchSlewCenter.store(false);
}

bool IsSlewCenterLatchStopped(const AxisCapture& capture) {
    return !capture.m_bLatchSlewCenter.load();
}

void CaptureInputReport(AxisCapture& capture, const uint8_t* report, size_t length) {
    AxisReport axes;
    if (!DecodeAxisReport(report, length, axes))
        return;
    Track(capture.LT, axes.value[AXIS_LT]);
    Track(capture.RT, axes.value[AXIS_RT]);
    Track(capture.T, axes.value[AXIS_T]);
    // The slew current values stay at the middle: the computation takes them as the centre.
    const bool latch = capture.m_bLatchSlewCenter.load();
    Widen(capture.SX, axes.value[AXIS_SX]);
    if (latch)
        capture.m_wSlewCenterX.store(axes.value[AXIS_SX], std::memory_order_relaxed);
    Widen(capture.SY, axes.value[AXIS_SY]);
    if (latch)
        capture.m_wSlewCenterY.store(axes.value[AXIS_SY], std::memory_order_relaxed);
}

AxisCaptureSnapshot SnapshotAxisCapture(const AxisCapture& capture) {
    return {Load(capture.LT), Load(capture.RT), Load(capture.T), Load(capture.SX),
            Load(capture.SY)};
}
