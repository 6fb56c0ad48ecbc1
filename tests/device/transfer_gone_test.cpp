// A read of the parameter memory marks a gone throttle itself. Here the reader has ended while
// it was held, so no one else can see the throttle go: only the read's own calls can tell, and
// the caller's message (unplugged, or no answer) depends on the mark.

#include <chrono>
#include <thread>

#include "device/reader_pause.h"
#include "tests/device/link_test_support.h"

namespace {

using LinkGoneTest = LinkTest;

TEST_F(LinkGoneTest, ReadMarksTheThrottleGoneWithoutTheReader) {
    VirtualThrottle* throttle = AddThrottle();
    ASSERT_NE(throttle, nullptr);
    DiscoverAndConnect(throttle);
    SettleReader(throttle);
    ASSERT_FALSE(HasFatalFailure());
    RaiseReaderPause(m_link);
    ASSERT_EQ(WaitForReaderPaused(m_link, 10000), 1);
    // The reader ends while held (it hands its stop event back as it goes).
    SetEvent(m_link.m_hStopEvent);
    ASSERT_EQ(WaitForSingleObject(m_link.m_hReaderExited, 10000), WAIT_OBJECT_0);
    VirtualThrottleUnplug(throttle);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // for the end to show
    ASSERT_FALSE(IsDeviceGone(m_link));

    CalibrationRecord record = CalibrationRecordStartState();
    record.Center_Area = 0xBEEF;
    const CalibrationRecord before = record;
    EXPECT_EQ(ReadEeprom(m_link, record), 0);
    EXPECT_TRUE(IsDeviceGone(m_link));
    EXPECT_EQ(record, before);
}

} // namespace
