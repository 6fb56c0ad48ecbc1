/*
 * Gives each link test its own temporary directories, a link whose hooks record what the reader
 * delivers, and helpers that wait for the reader instead of guessing its pace. SetUp redirects the
 * platform before it initialises the link, and TearDown shuts the link down before it destroys the
 * throttles. The hooks write under a mutex and raise an atomic count, which the helpers poll to
 * learn that a report has come through.
 */
#include "tests/device/link_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/linux/platform_testing.h"

// The condition is checked once more after the deadline, so one that came true during the last
// sleep still counts.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return condition();
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The hooks carry this object's address as their context, so it must stay in place for as long as
// the link can call them.
ThrottleLinkHooks RecordingHooks::Hooks() {
    ThrottleLinkHooks hooks;
    hooks.context = this;
    hooks.ShowOpenFailure = [](void* context, const char* text) {
        auto* self = static_cast<RecordingHooks*>(context);
        std::lock_guard lock(self->mutex);
        self->boxes.emplace_back(text);
    };
    hooks.OnReport = [](void* context, const uint8_t* report, size_t length) {
        auto* self = static_cast<RecordingHooks*>(context);
        {
            // The lock ends before the hold loop below, so a test can still read the records while
            // the reader is held.
            std::lock_guard lock(self->mutex);
            self->lastReport.assign(report, report + length);
            // The lever is big-endian in bytes 24 and 25: 0x12 and 0x34 give 0x1234. Shorter
            // reports add no entry, so this list can be shorter than the report count.
            if (length >= 26) {
                self->leftLevers.push_back(static_cast<uint16_t>(report[24] << 8 | report[25]));
            }
        }
        // Raised after the bytes are stored, so whoever sees the new count finds that report
        // recorded.
        self->reports.fetch_add(1);
        self->inReport = true;
        while (self->holdInReport) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        self->inReport = false;
    };
    return hooks;
}

std::vector<std::string> RecordingHooks::Boxes() {
    std::lock_guard lock(mutex);
    return boxes;
}

std::vector<uint8_t> RecordingHooks::LastReport() {
    std::lock_guard lock(mutex);
    return lastReport;
}

std::vector<uint16_t> RecordingHooks::LeftLevers() {
    std::lock_guard lock(mutex);
    return leftLevers;
}

namespace {

std::string MakeTempDir(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
    // mkdtemp fills in the XXXXXX inside the string itself; on failure the empty result is caught
    // by the assertion in SetUp.
    char* made = mkdtemp(pattern.data());
    return made != nullptr ? std::string(made) : std::string();
}

} // namespace

void LinkTest::SetUp() {
    m_runtimeDir = MakeTempDir("talvek-link-run-");
    m_fakeSysfs = MakeTempDir("talvek-link-sys-");
    m_fakeDev = MakeTempDir("talvek-link-dev-");
    ASSERT_FALSE(m_runtimeDir.empty() || m_fakeSysfs.empty() || m_fakeDev.empty());
    setenv("XDG_RUNTIME_DIR", m_runtimeDir.c_str(), 1);
    PlatformSetTestRoots(m_fakeSysfs.c_str(), m_fakeDev.c_str());
    InitThrottleConnection(m_link, &m_capture, m_hooks.Hooks());
}

void LinkTest::TearDown() {
    PlatformSetWaitsFailOn(nullptr); // a test that failed midway may have left waits failing
    ShutdownThrottleConnection(m_link);
    for (VirtualThrottle* throttle : m_throttles) {
        VirtualThrottleDestroy(throttle);
    }
    PlatformSetTestRoots(nullptr, nullptr);
    // With an error code remove_all reports failure without throwing, so leftovers do not fail a
    // test.
    std::error_code ignored;
    for (const std::string& dir : {m_runtimeDir, m_fakeSysfs, m_fakeDev}) {
        if (!dir.empty()) {
            std::filesystem::remove_all(dir, ignored);
        }
    }
}

VirtualThrottle* LinkTest::AddThrottle(VirtualThrottleOptions options) {
    std::string error;
    VirtualThrottle* throttle = VirtualThrottleCreate(options, &error);
    EXPECT_NE(throttle, nullptr) << error;
    if (throttle != nullptr) {
        // TearDown destroys what is listed here, so tests must not destroy a throttle themselves.
        m_throttles.push_back(throttle);
    }
    return throttle;
}

// A failed ASSERT leaves just this helper; the calling test runs on unless it checks
// HasFatalFailure.
void LinkTest::DiscoverAndConnect(VirtualThrottle* throttle) {
    DiscoverDevice(m_link);
    ASSERT_EQ(m_link.m_bDeviceFound, 1);
    ASSERT_TRUE(IsConnectionOpen(m_link));
    ASSERT_EQ(std::string(m_link.m_szDevicePath), VirtualThrottleSocketPath(throttle));
    ASSERT_TRUE(WaitUntil([&] { return VirtualThrottleConnectionCount(throttle) == 1; }));
}

void LinkTest::SettleReader(VirtualThrottle* throttle) {
    const long before = m_hooks.reports.load();
    VirtualThrottleSetAxes(throttle, VirtualThrottleGetAxes(throttle));
    ASSERT_TRUE(WaitUntil([&] { return m_hooks.reports.load() > before; }));
    // The count rises inside the hook, so the reader needs a moment more to get back to its next
    // read.
    std::this_thread::sleep_for(20ms);
}

void LinkTest::SendAxes(VirtualThrottle* throttle, const VirtualAxes& axes) {
    const long before = m_hooks.reports.load();
    VirtualThrottleSetAxes(throttle, axes);
    // The reader asks for the step 4 flag just before it folds the report: wait for both.
    ASSERT_TRUE(WaitUntil([&] {
        // The slew axes are not compared, as their wCur need not equal what was sent: the reader
        // test sends sx 0xA000 and expects 0x8000.
        return m_hooks.reports.load() > before && m_capture.LT.wCur.load() == axes.lt &&
               m_capture.RT.wCur.load() == axes.rt && m_capture.T.wCur.load() == axes.t;
    }));
}
