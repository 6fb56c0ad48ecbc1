#pragma once
// What the link tests share: a private virtual-HID directory and an empty fake sysfs, so that
// only the test's own virtual throttles are found; the link with recording hooks; and waiting
// on conditions with generous deadlines, so that a loaded machine only makes tests slower.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calibration/axis_capture.h"
#include "device/throttle_link.h"
#include "tools/virtual_throttle/virtual_throttle.h"

using namespace std::chrono_literals;

// Polls `condition` until it holds or `timeout` has passed; returns its last value.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

struct RecordingHooks {
    std::mutex mutex;
    std::vector<std::string> boxes;
    // One call per processed report, with the bytes the read delivered.
    std::atomic<long> reports{0};
    std::vector<uint8_t> lastReport; // under mutex
    // The left lever of each processed report long enough to carry it, in order; under mutex.
    std::vector<uint16_t> leftLevers;
    // While true, the hook keeps the reader in it (a reader held up in its own work); inReport
    // says it is there.
    std::atomic<bool> holdInReport{false};
    std::atomic<bool> inReport{false};

    ThrottleLinkHooks Hooks();
    std::vector<std::string> Boxes();
    std::vector<uint8_t> LastReport();
    std::vector<uint16_t> LeftLevers();
};

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A throttle plugged in under the test's directory; fails the test if it cannot be made.
    VirtualThrottle* AddThrottle(VirtualThrottleOptions options = {});
    // Runs discovery and waits until the throttle has our connection.
    void DiscoverAndConnect(VirtualThrottle* throttle);
    // Has the reader take one report and settle into waiting for the next: a transfer started
    // then finds it blocked in a pending read, which the pause must wake.
    void SettleReader(VirtualThrottle* throttle);
    // Sets the axes and waits until the reader has folded that report (levers and trim current).
    void SendAxes(VirtualThrottle* throttle, const VirtualAxes& axes);

    std::string m_runtimeDir;
    std::string m_fakeSysfs;
    std::string m_fakeDev;
    std::vector<VirtualThrottle*> m_throttles;
    AxisCapture m_capture;
    RecordingHooks m_hooks;
    ThrottleConnection m_link;
};
