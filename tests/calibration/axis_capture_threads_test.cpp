// The reader thread folds reports into the capture while the UI thread takes snapshots.
// Run under ThreadSanitizer (label "device") this shows the two share the capture safely.
#include "calibration/axis_capture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Writes the same value, high byte first, into the five 16-bit fields at offsets 16 to 24, so
// every axis reports one known number.
std::vector<uint8_t> ReportWithAllAxes(uint16_t value) {
    std::vector<uint8_t> report(AXIS_REPORT_MIN_LENGTH, 0);
    for (size_t offset = 16; offset < 26; offset += 2) {
        report[offset] = static_cast<uint8_t>(value >> 8);
        report[offset + 1] = static_cast<uint8_t>(value);
    }
    return report;
}

TEST(AxisCaptureThreads, SnapshotsSeeOnlyWholeReportedValues) {
    // The two values differ in both bytes, so a reading mixed from two reports, 0x1201 or 0xEDFE,
    // matches neither and fails isReported.
    const std::vector<uint8_t> low = ReportWithAllAxes(0x12FE);
    const std::vector<uint8_t> high = ReportWithAllAxes(0xED01);
    AxisCapture capture;
    // One report goes in before the thread starts, so even the first snapshot in the loop below
    // finds reported values.
    CaptureInputReport(capture, low.data(), low.size());

    std::thread reader([&] {
        for (int i = 0; i < 200000; ++i) {
            const auto& report = (i % 2) ? high : low;
            if (i == 1000)
                StopSlewCenterLatch(capture);
            CaptureInputReport(capture, report.data(), report.size());
        }
    });
    const auto isReported = [](uint16_t v) { return v == 0x12FE || v == 0xED01; };
    for (int i = 0; i < 2000; ++i) {
        const AxisCaptureSnapshot s = SnapshotAxisCapture(capture);
        for (const AxisValues* lever : {&s.LT, &s.RT, &s.T}) {
            ASSERT_TRUE(isReported(lever->wMin));
            ASSERT_TRUE(isReported(lever->wMax));
            ASSERT_TRUE(isReported(lever->wCur));
        }
        ASSERT_TRUE(isReported(capture.m_wSlewCenterX.load()));
        ASSERT_LE(s.SX.wMin, 0x8000);
        ASSERT_GE(s.SX.wMax, 0x8000);
    }
    // After the join all 200000 reports are folded in, so the extents have exact expected values:
    // low as the minimum, high as the maximum.
    reader.join();
    const AxisCaptureSnapshot s = SnapshotAxisCapture(capture);
    EXPECT_EQ(s.LT.wMin, 0x12FE);
    EXPECT_EQ(s.LT.wMax, 0xED01);
}

} // namespace
