/*
 * Hand-built input reports are fed to an axis capture, and the state it then holds is checked. For
 * the levers and slew axes the capture keeps a lowest, highest and current value, read here
 * through a snapshot, while the two slew centres are loaded straight from the capture. The centres
 * follow incoming reports until the latch is stopped, and a reset starts the latch again without
 * moving them. The remaining tests cover input that must leave the capture untouched and the plain
 * decoder that turns one report into five words.
 */
#include "calibration/axis_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The tests fill this by position, so the member order sx, sy, t, rt, lt matters. It matches the
// order of the words in the report, and an axis left out rests at the middle, 0x8000.
struct ReportAxes {
    uint16_t sx = 0x8000, sy = 0x8000, t = 0x8000, rt = 0x8000, lt = 0x8000;
};

// Bytes outside the axis words hold 0xCC, so a read at a wrong offset yields a value no test
// expects. Writes are unchecked and reach byte 25, so `length` must be at least 26. High byte
// first: sx 0x9001 puts 0x90 at 16 and 0x01 at 17.
std::vector<uint8_t> MakeReport(const ReportAxes& axes, size_t length = AXIS_REPORT_MIN_LENGTH) {
    std::vector<uint8_t> report(length, 0xCC);
    const auto put = [&](size_t offset, uint16_t value) {
        report[offset] = static_cast<uint8_t>(value >> 8);
        report[offset + 1] = static_cast<uint8_t>(value);
    };
    put(16, axes.sx);
    put(18, axes.sy);
    put(20, axes.t);
    put(22, axes.rt);
    put(24, axes.lt);
    return report;
}

void Feed(AxisCapture& capture, const ReportAxes& axes) {
    const std::vector<uint8_t> report = MakeReport(axes);
    CaptureInputReport(capture, report.data(), report.size());
}

// The name goes into each message because a failure is reported at these shared lines, not at the
// caller's.
void ExpectAxis(const AxisValues& axis, uint16_t min, uint16_t max, uint16_t cur,
                const char* name) {
    EXPECT_EQ(axis.wMin, min) << name << " min";
    EXPECT_EQ(axis.wMax, max) << name << " max";
    EXPECT_EQ(axis.wCur, cur) << name << " cur";
}

// A lever starts with its minimum above its maximum, so the first report sets both whatever its
// value. The slew axes start at the middle instead, so their extents always include 0x8000.
void ExpectResetValues(const AxisCaptureSnapshot& s) {
    ExpectAxis(s.LT, 0xFFFF, 0x0000, 0x8000, "LT");
    ExpectAxis(s.RT, 0xFFFF, 0x0000, 0x8000, "RT");
    ExpectAxis(s.T, 0xFFFF, 0x0000, 0x8000, "T");
    ExpectAxis(s.SX, 0x8000, 0x8000, 0x8000, "SX");
    ExpectAxis(s.SY, 0x8000, 0x8000, 0x8000, "SY");
}

TEST(AxisCapture, HoldsResetValuesFromConstruction) {
    AxisCapture capture;
    ExpectResetValues(SnapshotAxisCapture(capture));
    EXPECT_EQ(capture.m_wSlewCenterX.load(), 0x8000);
    EXPECT_EQ(capture.m_wSlewCenterY.load(), 0x8000);
}

TEST(CaptureInputReport, FirstReportSetsEveryLeverExtent) {
    // Includes the values that equal a reset extreme, which must then stay in place.
    for (uint16_t v : {uint16_t{0x1234}, uint16_t{0x0000}, uint16_t{0xFFFF}}) {
        AxisCapture capture;
        // RT gets a different word from its neighbours T and LT, for example 0x1335 beside 0x1234,
        // so reading the wrong lever shows.
        Feed(capture, {0x8000, 0x8000, v, static_cast<uint16_t>(v ^ 0x0101), v});
        const AxisCaptureSnapshot s = SnapshotAxisCapture(capture);
        ExpectAxis(s.LT, v, v, v, "LT");
        ExpectAxis(s.RT, v ^ 0x0101, v ^ 0x0101, v ^ 0x0101, "RT");
        ExpectAxis(s.T, v, v, v, "T");
    }
}

TEST(CaptureInputReport, ReadsEachAxisAtItsOffset) {
    AxisCapture capture;
    Feed(capture, {0x9001, 0x7002, 0x3003, 0x2004, 0x1005});
    const AxisCaptureSnapshot s = SnapshotAxisCapture(capture);
    EXPECT_EQ(s.LT.wCur, 0x1005);
    EXPECT_EQ(s.RT.wCur, 0x2004);
    EXPECT_EQ(s.T.wCur, 0x3003);
    ExpectAxis(s.SX, 0x8000, 0x9001, 0x8000, "SX");
    ExpectAxis(s.SY, 0x7002, 0x8000, 0x8000, "SY");
    EXPECT_EQ(capture.m_wSlewCenterX.load(), 0x9001);
    EXPECT_EQ(capture.m_wSlewCenterY.load(), 0x7002);
}

TEST(CaptureInputReport, ExtentsWidenAndSlewCurrentStaysAtTheMiddle) {
    AxisCapture capture;
    // High, low, then in between: the last report lies inside the extents and may change only the
    // current values. LT runs mirrored, 0x7000, 0x9000, 0x7800, so its extents widen in the
    // opposite order.
    for (uint16_t v : {0x9000, 0x7000, 0x8800}) {
        const uint16_t mirrored = static_cast<uint16_t>(0x10000 - v);
        Feed(capture, {v, 0x8100, v, v, mirrored});
    }
    const AxisCaptureSnapshot s = SnapshotAxisCapture(capture);
    ExpectAxis(s.SX, 0x7000, 0x9000, 0x8000, "SX");
    ExpectAxis(s.SY, 0x8000, 0x8100, 0x8000, "SY"); // never below the middle
    ExpectAxis(s.LT, 0x7000, 0x9000, 0x7800, "LT");
    ExpectAxis(s.RT, 0x7000, 0x9000, 0x8800, "RT");
    ExpectAxis(s.T, 0x7000, 0x9000, 0x8800, "T");
}

TEST(CaptureInputReport, SlewCentresLatchOnlyUntilTheLatchStops) {
    AxisCapture capture;
    EXPECT_FALSE(IsSlewCenterLatchStopped(capture));
    Feed(capture, {0x8100, 0x7F00, 0x8000, 0x8000, 0x8000});
    StopSlewCenterLatch(capture);
    EXPECT_TRUE(IsSlewCenterLatchStopped(capture));
    // With the latch stopped, extents and lever values must still follow this report; only the
    // centres stay frozen.
    Feed(capture, {0xF000, 0x1000, 0xE000, 0xD000, 0xC000});
    const AxisCaptureSnapshot s = SnapshotAxisCapture(capture);
    EXPECT_EQ(capture.m_wSlewCenterX.load(), 0x8100);
    EXPECT_EQ(capture.m_wSlewCenterY.load(), 0x7F00);
    ExpectAxis(s.SX, 0x8000, 0xF000, 0x8000, "SX");
    ExpectAxis(s.SY, 0x1000, 0x8000, 0x8000, "SY");
    EXPECT_EQ(s.T.wCur, 0xE000);
    EXPECT_EQ(s.RT.wCur, 0xD000);
    EXPECT_EQ(s.LT.wCur, 0xC000);
}

TEST(CaptureInputReport, SkipsShortReportsWithoutReadingPastThem) {
    // Length 16 ends just before the first axis word; the last length lacks a single byte.
    for (size_t length : {size_t{0}, size_t{1}, size_t{16}, AXIS_REPORT_MIN_LENGTH - 1}) {
        // A heap block of exactly the report's length, so that a read past it is caught.
        const std::vector<uint8_t> full = MakeReport({0x1000, 0x1000, 0x1000, 0x1000, 0x1000});
        std::unique_ptr<uint8_t[]> report(new uint8_t[length + (length == 0)]);
        std::copy(full.begin(), full.begin() + length, report.get());
        AxisCapture capture;
        CaptureInputReport(capture, report.get(), length);
        ExpectResetValues(SnapshotAxisCapture(capture));
        EXPECT_EQ(capture.m_wSlewCenterX.load(), 0x8000) << length;
    }
    AxisCapture capture;
    // The claimed length is long enough, so only the null check can turn this report away.
    CaptureInputReport(capture, nullptr, 64);
    ExpectResetValues(SnapshotAxisCapture(capture));
}

// Every program with the throttle open receives the memory answers of another's dump.
TEST(CaptureInputReport, PassesOverParameterMemoryAnswers) {
    std::vector<uint8_t> report = MakeReport({0x1000, 0x2000, 0x3000, 0x4000, 0x5000}, 64);
    report[0] = 0x02;
    AxisCapture capture;
    CaptureInputReport(capture, report.data(), report.size());
    ExpectResetValues(SnapshotAxisCapture(capture));
    AxisReport axes;
    EXPECT_EQ(DecodeAxisReport(report.data(), report.size(), axes), 0);

    // Nothing but the first byte changes, which shows that it alone decided the refusal.
    report[0] = 0x01;
    EXPECT_EQ(DecodeAxisReport(report.data(), report.size(), axes), 1);
    EXPECT_EQ(axes.value[AXIS_LT], 0x5000);
}

TEST(CaptureInputReport, LongerReportsReadTheSameOffsets) {
    AxisCapture capture;
    const std::vector<uint8_t> report = MakeReport({0x8000, 0x8000, 0x4000, 0x3000, 0x2000}, 64);
    CaptureInputReport(capture, report.data(), report.size());
    // LT is the last word, directly before the 0xCC filler.
    EXPECT_EQ(SnapshotAxisCapture(capture).LT.wCur, 0x2000);
}

TEST(ResetAxisCapture, NewConnectionStartsFreshButKeepsSlewCentres) {
    AxisCapture capture;
    Feed(capture, {0x9000, 0x7000, 0x1000, 0x2000, 0x3000});
    StopSlewCenterLatch(capture);
    ResetAxisCapture(capture);
    ExpectResetValues(SnapshotAxisCapture(capture));
    EXPECT_EQ(capture.m_wSlewCenterX.load(), 0x9000);
    EXPECT_EQ(capture.m_wSlewCenterY.load(), 0x7000);
    // The reset restarts the latch: the next report moves the centres again.
    EXPECT_FALSE(IsSlewCenterLatchStopped(capture));
    Feed(capture, {0x8400, 0x7C00, 0x8000, 0x8000, 0x8000});
    EXPECT_EQ(capture.m_wSlewCenterX.load(), 0x8400);
    EXPECT_EQ(capture.m_wSlewCenterY.load(), 0x7C00);
}

TEST(DecodeAxisReport, ReadsTheFiveBigEndianWordsInReportOrder) {
    const std::vector<uint8_t> report = MakeReport({0x9001, 0x7002, 0x3003, 0x2004, 0x1005});
    AxisReport axes;
    ASSERT_EQ(DecodeAxisReport(report.data(), report.size(), axes), 1);
    // Indexed by axis constant, so this pins the constants' order as well as the offsets.
    const uint16_t expected[AXIS_COUNT] = {0x9001, 0x7002, 0x3003, 0x2004, 0x1005};
    for (int axis = 0; axis < AXIS_COUNT; ++axis)
        EXPECT_EQ(axes.value[axis], expected[axis]) << AXIS_NAMES[axis];
    EXPECT_STREQ(AXIS_NAMES[AXIS_LT], "LT");
    EXPECT_EQ(DecodeAxisReport(report.data(), AXIS_REPORT_MIN_LENGTH - 1, axes), 0);
}

} // namespace
