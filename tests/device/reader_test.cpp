// The input report reader against a virtual throttle: what it folds into the capture, that it
// keeps up with queued reports, and how it stops.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "device/reader_pause.h"
#include "platform/linux/platform_testing.h"
#include "tests/device/link_test_support.h"

namespace {

using ReaderTest = LinkTest;

struct AxisExpectation {
    uint16_t wMin, wMax, wCur;
};

void ExpectAxis(const AxisExtent& extent, AxisExpectation expected, const char* axis) {
    EXPECT_EQ(extent.wMin.load(), expected.wMin) << axis;
    EXPECT_EQ(extent.wMax.load(), expected.wMax) << axis;
    EXPECT_EQ(extent.wCur.load(), expected.wCur) << axis;
}

TEST_F(ReaderTest, FoldsEveryReportAndLatchesSlewCentresUntilStep4) {
    VirtualThrottle* throttle = AddThrottle();
    ASSERT_NE(throttle, nullptr);
    DiscoverAndConnect(throttle);

    // sx, sy, t, rt, lt
    SendAxes(throttle, VirtualAxes{0x9000, 0x7100, 0x4000, 0x2000, 0x1234});
    SendAxes(throttle, VirtualAxes{0x7000, 0x8800, 0xC000, 0xF000, 0x0100});
    SendAxes(throttle, VirtualAxes{0x8010, 0x7FF0, 0x8000, 0x8000, 0x8000});
    EXPECT_EQ(m_capture.m_wSlewCenterX.load(), 0x8010);
    EXPECT_EQ(m_capture.m_wSlewCenterY.load(), 0x7FF0);

    StopSlewCenterLatch(m_capture);
    SendAxes(throttle, VirtualAxes{0xA000, 0x6000, 0x8001, 0x8002, 0x8003});

    ExpectAxis(m_capture.LT, {0x0100, 0x8003, 0x8003}, "LT");
    ExpectAxis(m_capture.RT, {0x2000, 0xF000, 0x8002}, "RT");
    ExpectAxis(m_capture.T, {0x4000, 0xC000, 0x8001}, "T");
    ExpectAxis(m_capture.SX, {0x7000, 0xA000, 0x8000}, "SX");
    ExpectAxis(m_capture.SY, {0x6000, 0x8800, 0x8000}, "SY");
    // Once step 4 is shown the centres stay at the rest position seen before it.
    EXPECT_EQ(m_capture.m_wSlewCenterX.load(), 0x8010);
    EXPECT_EQ(m_capture.m_wSlewCenterY.load(), 0x7FF0);
}

TEST_F(ReaderTest, HandsEachReportsBytesToTheReportHook) {
    VirtualThrottle* throttle = AddThrottle();
    ASSERT_NE(throttle, nullptr);
    DiscoverAndConnect(throttle);

    SendAxes(throttle, VirtualAxes{0x9101, 0x7202, 0x4303, 0x2404, 0x1505});

    const std::vector<uint8_t> report = m_hooks.LastReport();
    ASSERT_EQ(report.size(), static_cast<size_t>(m_link.m_nInBufSize));
    ASSERT_GE(report.size(), 26u);
    // sx, sy, t, rt, lt, big-endian from offset 16.
    const std::vector<uint8_t> axes(report.begin() + 16, report.begin() + 26);
    EXPECT_EQ(axes,
              (std::vector<uint8_t>{0x91, 0x01, 0x72, 0x02, 0x43, 0x03, 0x24, 0x04, 0x15, 0x05}));
}

// Reports sent faster than anyone reads them queue up in the HID driver's input buffer (32
// reports); every one of them must be folded, or an extreme that passed in the queue would be
// lost. Each burst fits the buffer, so nothing may be missing however the threads are scheduled.
TEST_F(ReaderTest, KeepsUpWithQueuedReports) {
    VirtualThrottle* throttle = AddThrottle();
    ASSERT_NE(throttle, nullptr);
    DiscoverAndConnect(throttle);

    constexpr int kBursts = 20;
    constexpr int kBurstLength = 32;
    VirtualAxes axes;
    uint16_t lowest = 0xFFFF;
    uint16_t highest = 0;
    long sent = 0;
    for (int burst = 0; burst < kBursts; ++burst) {
        for (int i = 0; i < kBurstLength; ++i) {
            // Each burst's extremes sit in its middle, where a dropped report would take them.
            const int step = burst * kBurstLength + i;
            axes.lt = static_cast<uint16_t>(0x4000 + step);
            axes.rt = static_cast<uint16_t>(0x9000 - step);
            if (i == 13) {
                axes.lt = static_cast<uint16_t>(0x0100 - burst);
            }
            if (i == 17) {
                axes.rt = static_cast<uint16_t>(0xFF00 + burst);
            }
            lowest = std::min(lowest, axes.lt);
            highest = std::max(highest, axes.rt);
            VirtualThrottleSetAxes(throttle, axes);
            ++sent;
        }
        ASSERT_TRUE(WaitUntil([&] { return m_hooks.reports.load() >= sent; }))
            << "burst " << burst << ": " << m_hooks.reports.load() << " of " << sent
            << " reports folded";
    }
    VirtualThrottleSendBurst(throttle, kBurstLength);
    sent += kBurstLength;
    ASSERT_TRUE(WaitUntil([&] { return m_hooks.reports.load() >= sent; }));
    ASSERT_TRUE(WaitUntil([&] { return m_capture.LT.wCur.load() == axes.lt; }));

    ExpectAxis(m_capture.LT,
               {lowest, static_cast<uint16_t>(0x4000 + kBursts * kBurstLength - 1), axes.lt}, "LT");
    ExpectAxis(m_capture.RT,
               {static_cast<uint16_t>(0x9000 - (kBursts * kBurstLength - 1)), highest, axes.rt},
               "RT");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(m_hooks.reports.load(), sent) << "no report folded twice";
}

// A throttle that reports steadily: 1500 reports a second for two seconds, three at a time, so
// that the reader often finds the next report already waiting when it starts a read. Each one
// must be folded, in the order sent, and none may cost the reader a stop poll: 5 ms after each
// waiting report would leave it behind at anything above 200 reports a second.
TEST_F(ReaderTest, FoldsASteadyStreamWithoutPolling) {
    VirtualThrottle* throttle = AddThrottle();
    ASSERT_NE(throttle, nullptr);
    DiscoverAndConnect(throttle);
    SettleReader(throttle);

    constexpr int kReports = 3000;
    constexpr int kClump = 3;
    constexpr auto kClumpPeriod = 2ms;
    // The sender waits while this many are unread, half the input buffer the open asks for: a
    // machine too busy to run the reader slows the stream down instead of overflowing it.
    constexpr long kMostUnread = 256;
    constexpr int kLowTrimAt = 1234;
    constexpr int kHighTrimAt = 2345;
    const long foldedBefore = m_hooks.reports.load();
    const size_t leversBefore = m_hooks.LeftLevers().size();
    const unsigned long pollsBefore = m_link.m_nReaderPolls.load();

    const auto start = std::chrono::steady_clock::now();
    for (int sent = 0; sent < kReports;) {
        std::this_thread::sleep_until(start + (sent / kClump) * kClumpPeriod);
        ASSERT_TRUE(WaitUntil([&] {
            return sent - (m_hooks.reports.load() - foldedBefore) <= kMostUnread;
        })) << m_hooks.reports.load() - foldedBefore
            << " of " << sent << " folded";
        for (int i = 0; i < kClump && sent < kReports; ++i, ++sent) {
            VirtualAxes axes{0x8000, 0x8000, 0x8000, 0x8000, static_cast<uint16_t>(0x1000 + sent)};
            if (sent == kLowTrimAt) {
                axes.t = 0x0123;
            }
            if (sent == kHighTrimAt) {
                axes.t = 0xFEDC;
            }
            VirtualThrottleSetAxes(throttle, axes);
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return m_hooks.reports.load() - foldedBefore >= kReports; }))
        << m_hooks.reports.load() - foldedBefore << " of " << kReports << " folded";
    std::this_thread::sleep_for(100ms);

    EXPECT_EQ(m_hooks.reports.load() - foldedBefore, kReports) << "no report folded twice";
    const std::vector<uint16_t> allLevers = m_hooks.LeftLevers();
    ASSERT_GE(allLevers.size(), leversBefore);
    const std::vector<uint16_t> levers(allLevers.begin() + static_cast<long>(leversBefore),
                                       allLevers.end());
    std::vector<uint16_t> sentLevers(kReports);
    for (int i = 0; i < kReports; ++i) {
        sentLevers[static_cast<size_t>(i)] = static_cast<uint16_t>(0x1000 + i);
    }
    EXPECT_EQ(levers, sentLevers) << "every report, once, in order";
    // sx, sy, t, rt, lt as sent: the trim's two extremes came one report each.
    ExpectAxis(m_capture.T, {0x0123, 0xFEDC, 0x8000}, "T");
    ExpectAxis(m_capture.LT, {0x0000, 0x1BB7, 0x1BB7}, "LT");
    EXPECT_EQ(m_link.m_nReaderPolls.load() - pollsBefore, 0u)
        << "a stop poll after a report that was already waiting";
}

TEST_F(ReaderTest, ReportsShorterThanTheAxesAreNotCaptured) {
    VirtualThrottleOptions options;
    options.input_report_length = 20;
    VirtualThrottle* throttle = AddThrottle(options);
    ASSERT_NE(throttle, nullptr);
    DiscoverAndConnect(throttle);
    ASSERT_EQ(m_link.m_nInBufSize, 20);

    VirtualThrottleSetAxes(throttle, VirtualAxes{0x1000, 0x2000, 0x3000, 0x4000, 0x5000});
    ASSERT_TRUE(WaitUntil([&] { return m_hooks.reports.load() == 1; }));
    std::this_thread::sleep_for(50ms);

    ExpectAxis(m_capture.LT, {0xFFFF, 0x0000, 0x8000}, "LT");
    ExpectAxis(m_capture.SX, {0x8000, 0x8000, 0x8000}, "SX");
    EXPECT_EQ(m_capture.m_wSlewCenterX.load(), 0x8000);
}

// A report that arrives shorter than the descriptor says is folded only with the bytes it
// brought: with 26-byte reports one byte short, the LT value is cut and must not be taken.
TEST_F(ReaderTest, ReportsCutShortAreNotFoldedAsWhole) {
    VirtualThrottleOptions options;
    options.input_report_length = 26;
    VirtualThrottle* throttle = AddThrottle(options);
    ASSERT_NE(throttle, nullptr);
    DiscoverAndConnect(throttle);
    VirtualThrottleSetMode(throttle, VirtualThrottleMode::Short);

    VirtualThrottleSetAxes(throttle, VirtualAxes{0x1000, 0x2000, 0x3000, 0x4000, 0x5678});
    ASSERT_TRUE(WaitUntil([&] { return m_hooks.reports.load() == 1; }));
    std::this_thread::sleep_for(50ms);

    ExpectAxis(m_capture.LT, {0xFFFF, 0x0000, 0x8000}, "LT");
    ExpectAxis(m_capture.RT, {0xFFFF, 0x0000, 0x8000}, "RT");
    EXPECT_EQ(m_capture.m_wSlewCenterX.load(), 0x8000);

    // Whole reports are folded again.
    VirtualThrottleSetMode(throttle, VirtualThrottleMode::Normal);
    SendAxes(throttle, VirtualAxes{0x1000, 0x2000, 0x3000, 0x4000, 0x5678});
    ExpectAxis(m_capture.LT, {0x5678, 0x5678, 0x5678}, "LT");
    ASSERT_EQ(m_link.m_pInBuf.get()[25], 0x78);

    // The report buffer keeps nothing of the whole report after a short one.
    VirtualThrottleSetMode(throttle, VirtualThrottleMode::Short);
    const long before = m_hooks.reports.load();
    VirtualThrottleSetAxes(throttle, VirtualAxes{0x1000, 0x2000, 0x3000, 0x4000, 0x1234});
    ASSERT_TRUE(WaitUntil([&] { return m_hooks.reports.load() > before; }));
    EXPECT_EQ(m_link.m_pInBuf.get()[24], 0x12);
    EXPECT_EQ(m_link.m_pInBuf.get()[25], 0x00);
    ExpectAxis(m_capture.LT, {0x5678, 0x5678, 0x5678}, "LT");
}

TEST_F(ReaderTest, StopWhileReadPendingEndsReaderWithoutProcessing) {
    VirtualThrottle* throttle = AddThrottle();
    ASSERT_NE(throttle, nullptr);
    DiscoverAndConnect(throttle);
    std::this_thread::sleep_for(50ms); // let the reader reach its pending read

    CloseDevice(m_link);

    EXPECT_EQ(m_hooks.reports.load(), 0);
    EXPECT_EQ(m_link.m_hStopEvent, nullptr);
    EXPECT_EQ(m_link.m_hReaderThread, nullptr);
    // Reports after the close reach nobody.
    VirtualThrottleSetAxes(throttle, VirtualAxes{});
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(m_hooks.reports.load(), 0);
}

// A held reader reads nothing, resumes when the pause is withdrawn, and still ends on a stop.
TEST_F(ReaderTest, HoldsWhilePausedAndStopsFromTheHold) {
    VirtualThrottle* throttle = AddThrottle();
    ASSERT_NE(throttle, nullptr);
    DiscoverAndConnect(throttle);
    SettleReader(throttle);
    const long settled = m_hooks.reports.load();

    RaiseReaderPause(m_link);
    ASSERT_EQ(WaitForReaderPaused(m_link, 10000), 1) << "a quiet throttle must not delay the hold";
    const long folded = m_hooks.reports.load();
    EXPECT_EQ(folded, settled) << "the read the pause took back brought nothing to pass on";
    VirtualThrottleSetAxes(throttle, VirtualAxes{0x8000, 0x8000, 0x8000, 0x8000, 0x0777});
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(m_hooks.reports.load(), folded) << "no read while held";

    ReleaseReaderPause(m_link);
    EXPECT_TRUE(WaitUntil([&] { return m_capture.LT.wCur.load() == 0x0777; }))
        << "the report that came during the hold is read afterwards";

    RaiseReaderPause(m_link);
    ASSERT_EQ(WaitForReaderPaused(m_link, 10000), 1);
    const auto start = std::chrono::steady_clock::now();
    CloseDevice(m_link);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(IsConnectionOpen(m_link));
    EXPECT_EQ(m_link.m_hStopEvent, nullptr);
}

// A hold whose wait fails (a broken pause event) still holds, ends on the released flag, and
// still hears the stop: between failed waits the reader polls the stop event instead of taking
// the failure for a stop, a release, or spinning past it.
TEST_F(ReaderTest, HoldWhoseWaitFailsStillHoldsAndStops) {
    VirtualThrottle* throttle = AddThrottle();
    ASSERT_NE(throttle, nullptr);
    DiscoverAndConnect(throttle);
    SettleReader(throttle);

    RaiseReaderPause(m_link);
    ASSERT_EQ(WaitForReaderPaused(m_link, 10000), 1);
    PlatformSetWaitsFailOn(m_link.m_hPauseChanged);
    SetEvent(m_link.m_hPauseChanged); // wakes the held reader; each wait after this fails
    const long folded = m_hooks.reports.load();
    VirtualThrottleSetAxes(throttle, VirtualAxes{0x8000, 0x8000, 0x8000, 0x8000, 0x0777});
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(m_hooks.reports.load(), folded) << "no read while held, though the wait fails";

    ReleaseReaderPause(m_link);
    EXPECT_TRUE(WaitUntil([&] { return m_capture.LT.wCur.load() == 0x0777; }))
        << "the released flag ends the hold although its event cannot be waited on";

    RaiseReaderPause(m_link);
    ASSERT_EQ(WaitForReaderPaused(m_link, 10000), 1);
    const long foldedBeforeClose = m_hooks.reports.load();
    VirtualThrottleSetAxes(throttle, VirtualAxes{0x8000, 0x8000, 0x8000, 0x8000, 0x0999});
    // Closed from another thread so that a reader which never hears the stop fails the test
    // instead of hanging it: the rescue below lets the waits work again and repeats the stop
    // (an auto-reset event, which a wrong poll may have taken) until the reader has ended.
    const HANDLE stopEvent = m_link.m_hStopEvent;
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        CloseDevice(m_link);
        closed = true;
    });
    const bool closedInTime = WaitUntil([&] { return closed.load(); });
    if (!closedInTime) {
        PlatformSetWaitsFailOn(nullptr);
        WaitUntil([&] {
            SetEvent(stopEvent);
            return closed.load();
        });
    }
    closer.join();
    EXPECT_TRUE(closedInTime) << "the stop must end a hold whose wait fails";
    EXPECT_FALSE(IsConnectionOpen(m_link));
    EXPECT_EQ(m_hooks.reports.load(), foldedBeforeClose) << "the stop is no release: no read";
    PlatformSetWaitsFailOn(nullptr);
}

// The reader says it holds through the event the transfer sleeps on; a flag alone would leave
// every transfer waiting out its whole limit before it looked again.
TEST_F(ReaderTest, TheHoldIsSaidThroughTheEventTheTransferWaitsOn) {
    VirtualThrottle* throttle = AddThrottle();
    ASSERT_NE(throttle, nullptr);
    DiscoverAndConnect(throttle);
    SettleReader(throttle);

    RaiseReaderPause(m_link);
    EXPECT_EQ(WaitForSingleObject(m_link.m_hReaderAcknowledged, 20000), WAIT_OBJECT_0);
    EXPECT_TRUE(m_link.m_bReaderPaused);
    ReleaseReaderPause(m_link);
}

// A reader that does not get to the hold in time (held up in its own work) keeps a transfer
// from starting: the memory read gives up without a request, for the reader could take its
// answers, and withdraws its pause; once free, the reader reads on and the read goes ahead.
TEST_F(ReaderTest, ReaderThatDoesNotHoldKeepsTheMemoryReadFromStarting) {
    VirtualThrottle* throttle = AddThrottle();
    ASSERT_NE(throttle, nullptr);
    DiscoverAndConnect(throttle);
    SettleReader(throttle);
    m_hooks.holdInReport = true;
    VirtualThrottleSetAxes(throttle, VirtualAxes{0x8000, 0x8000, 0x8000, 0x8000, 0x0555});
    ASSERT_TRUE(WaitUntil([&] { return m_hooks.inReport.load(); }));
    VirtualThrottleClearReceived(throttle);

    CalibrationRecord record = CalibrationRecordStartState();
    EXPECT_EQ(ReadEeprom(m_link, record), 0);
    EXPECT_TRUE(VirtualThrottleReceived(throttle).empty()) << "no request while the reader reads";
    EXPECT_EQ(m_link.m_bPauseReader.load(), 0) << "the read that gave up withdrew its pause";

    m_hooks.holdInReport = false;
    SendAxes(throttle, VirtualAxes{0x8000, 0x8000, 0x8000, 0x8000, 0x0666}); // reads on
    EXPECT_EQ(ReadEeprom(m_link, record), 1);
    EXPECT_FALSE(VirtualThrottleReceived(throttle).empty());
}

TEST_F(ReaderTest, UnplugWhileReadingPollsQuietlyAndStillStops) {
    VirtualThrottle* throttle = AddThrottle();
    ASSERT_NE(throttle, nullptr);
    DiscoverAndConnect(throttle);
    SendAxes(throttle, VirtualAxes{0x8000, 0x8000, 0x8000, 0x8000, 0x2222});
    const long folded = m_hooks.reports.load();

    VirtualThrottleUnplug(throttle);
    EXPECT_TRUE(WaitUntil([&] { return IsDeviceGone(m_link); }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(m_hooks.reports.load(), folded) << "nothing is processed from a gone device";
    EXPECT_EQ(m_capture.LT.wCur.load(), 0x2222);

    const auto start = std::chrono::steady_clock::now();
    CloseDevice(m_link);
    // Generous: the point is that the close does not hang on a reader that polls.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(IsConnectionOpen(m_link));
    EXPECT_EQ(m_link.m_hStopEvent, nullptr);
}

// A quick unplug and replug leaves a path that opens again but a connection that is dead: the
// link says so until it is opened anew.
TEST_F(ReaderTest, ThrottleGoneStaysGoneAfterAReplugUntilTheNextOpen) {
    VirtualThrottle* throttle = AddThrottle();
    ASSERT_NE(throttle, nullptr);
    DiscoverAndConnect(throttle);
    EXPECT_FALSE(IsDeviceGone(m_link));

    ASSERT_EQ(VirtualThrottleReplug(throttle), 1);
    EXPECT_TRUE(WaitUntil([&] { return IsDeviceGone(m_link); }));
    EXPECT_TRUE(ProbeDevice(m_link)) << "the path alone does not tell";
    EXPECT_TRUE(IsDeviceGone(m_link));

    DiscoverAndConnect(throttle);
    EXPECT_FALSE(IsDeviceGone(m_link));
}

void FoldSlowly(void*, const uint8_t*, size_t) {
    std::this_thread::sleep_for(1ms);
}

// Reports come faster than they are folded, so every read completes at once and none ever goes
// pending: the stop must still be seen.
TEST_F(ReaderTest, CloseIsPromptWhileReportsFloodIn) {
    m_link.m_Hooks.OnReport = FoldSlowly;
    VirtualThrottle* throttle = AddThrottle();
    ASSERT_NE(throttle, nullptr);
    DiscoverAndConnect(throttle);
    ASSERT_EQ(VirtualThrottleSetRate(throttle, VIRTUAL_THROTTLE_MAX_RATE), 1);
    VirtualThrottleSendBurst(throttle, 2000);
    std::this_thread::sleep_for(200ms);

    std::atomic<bool> closed{false};
    std::thread closer([&] {
        CloseDevice(m_link);
        closed = true;
    });
    const bool prompt = WaitUntil([&] { return closed.load(); }, 10s);
    // A reader that never sees the stop ends only once the flood stops.
    VirtualThrottleUnplug(throttle);
    closer.join();
    EXPECT_TRUE(prompt);
    EXPECT_FALSE(IsConnectionOpen(m_link));
}

} // namespace
