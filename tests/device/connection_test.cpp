// Discovery, opening, closing and probing against virtual throttles.

#include <cstdio>
#include <string>
#include <vector>

#include "tests/device/link_test_support.h"

namespace {

VirtualThrottleOptions Named(const char* name, uint16_t vendorId = THROTTLE_VENDOR_ID) {
    VirtualThrottleOptions options;
    options.name = name;
    options.vendor_id = vendorId;
    return options;
}

// The path that a fresh enumeration takes first, found with a link of its own.
std::string FirstEnumeratedThrottlePath() {
    ThrottleConnection probe;
    InitThrottleConnection(probe, nullptr, ThrottleLinkHooks{});
    void* directInput = nullptr;
    if (DirectInput8Create(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                           &directInput, nullptr) != DI_OK) {
        return "";
    }
    probe.m_pDirectInput = static_cast<IDirectInput8A*>(directInput);
    probe.m_pDirectInput->EnumDevices(DI8DEVCLASS_GAMECTRL, EnumDevicesCallback, &probe,
                                      DIEDFL_ATTACHEDONLY);
    probe.m_pDirectInput->Release();
    return probe.m_szDevicePath;
}

struct DiscoveryCase {
    const char* name;
    std::vector<VirtualThrottleOptions> devices;
    bool expectFound;
};

class DiscoveryTest : public LinkTest, public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(DiscoveryTest, OpensTheFirstThrottleEnumerated) {
    for (const VirtualThrottleOptions& options : GetParam().devices) {
        ASSERT_NE(AddThrottle(options), nullptr);
    }
    const std::string expectedPath = GetParam().expectFound ? FirstEnumeratedThrottlePath() : "";

    DiscoverDevice(m_link);

    EXPECT_TRUE(m_hooks.Boxes().empty());
    EXPECT_EQ(m_link.m_bDeviceFound, GetParam().expectFound ? 1 : 0);
    EXPECT_EQ(IsConnectionOpen(m_link), GetParam().expectFound);
    EXPECT_EQ(std::string(m_link.m_szDevicePath), expectedPath);
    // Only the throttle taken has a connection; the others are left alone.
    for (VirtualThrottle* throttle : m_throttles) {
        const int expected = VirtualThrottleSocketPath(throttle) == expectedPath ? 1 : 0;
        EXPECT_TRUE(WaitUntil([&] { return VirtualThrottleConnectionCount(throttle) == expected; }))
            << VirtualThrottleSocketPath(throttle);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Attached, DiscoveryTest,
    ::testing::Values(DiscoveryCase{"None", {}, false},
                      DiscoveryCase{"OtherControllerOnly", {Named("stick", 0x1234)}, false},
                      DiscoveryCase{"One", {Named("ostrel")}, true},
                      DiscoveryCase{
                          "OneBesideAnother", {Named("stick", 0x1234), Named("ostrel")}, true},
                      DiscoveryCase{"Two", {Named("ostrel-a"), Named("ostrel-b")}, true}),
    [](const auto& info) { return std::string(info.param.name); });

using ConnectionTest = LinkTest;

TEST_F(ConnectionTest, DiscoveryWhileOpenReplacesConnectionAndReader) {
    VirtualThrottle* throttle = AddThrottle();
    ASSERT_NE(throttle, nullptr);
    DiscoverAndConnect(throttle);
    SendAxes(throttle, VirtualAxes{0x8000, 0x8000, 0x4000, 0x2000, 0x1000});
    ASSERT_EQ(m_capture.LT.wMin.load(), 0x1000);

    DiscoverDevice(m_link);

    ASSERT_EQ(m_link.m_bDeviceFound, 1);
    ASSERT_TRUE(IsConnectionOpen(m_link));
    // The old connection is closed and the new reader starts from a fresh capture.
    EXPECT_TRUE(WaitUntil([&] { return VirtualThrottleConnectionCount(throttle) == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return m_capture.LT.wMin.load() == 0xFFFF; }));
    SendAxes(throttle, VirtualAxes{0x8000, 0x8000, 0x4000, 0x2000, 0x3000});
    EXPECT_EQ(m_capture.LT.wMin.load(), 0x3000);
}

TEST_F(ConnectionTest, FailedCreateFileShowsOneBoxAndStartsNoReader) {
    const std::string gone = m_runtimeDir + "/virtual-hid/gone.sock";
    std::snprintf(m_link.m_szDevicePath, sizeof m_link.m_szDevicePath, "%s", gone.c_str());

    OpenDevice(m_link);

    EXPECT_EQ(m_hooks.Boxes(), std::vector<std::string>{"Fail on CreateFile!"});
    EXPECT_FALSE(IsConnectionOpen(m_link));
    EXPECT_EQ(m_link.m_hDevice, INVALID_HANDLE_VALUE);
    EXPECT_EQ(m_link.m_hReaderThread, nullptr);
    EXPECT_EQ(m_link.m_hStopEvent, nullptr);
    // Closing what never opened does nothing, however often.
    CloseDevice(m_link);
    CloseDevice(m_link);
    EXPECT_EQ(m_hooks.Boxes().size(), 1u);
    EXPECT_EQ(std::string(m_link.m_szDevicePath), gone);
    CalibrationRecord record = CalibrationRecordStartState();
    EXPECT_EQ(ReadEeprom(m_link, record), 0);
    EXPECT_EQ(WriteCalibration(m_link, record), 0);
}

TEST_F(ConnectionTest, CloseStopsReaderAndKeepsPath) {
    VirtualThrottle* throttle = AddThrottle();
    ASSERT_NE(throttle, nullptr);
    DiscoverAndConnect(throttle);

    CloseDevice(m_link);

    EXPECT_FALSE(IsConnectionOpen(m_link));
    EXPECT_EQ(m_link.m_hDevice, INVALID_HANDLE_VALUE);
    EXPECT_EQ(m_link.m_hReaderThread, nullptr);
    EXPECT_EQ(m_link.m_hStopEvent, nullptr) << "the reader hands its stop event back";
    EXPECT_EQ(m_link.m_hReaderExited, nullptr);
    EXPECT_EQ(m_link.m_nInBufSize, 0);
    EXPECT_EQ(m_link.m_bDeviceFound, 1);
    EXPECT_EQ(std::string(m_link.m_szDevicePath), VirtualThrottleSocketPath(throttle));
    EXPECT_TRUE(WaitUntil([&] { return VirtualThrottleConnectionCount(throttle) == 0; }));
    CloseDevice(m_link); // a second close does nothing
    EXPECT_FALSE(IsConnectionOpen(m_link));
}

TEST_F(ConnectionTest, ProbeFollowsThePlugAndLeavesNothingOpen) {
    VirtualThrottle* throttle = AddThrottle();
    ASSERT_NE(throttle, nullptr);
    DiscoverAndConnect(throttle);
    CloseDevice(m_link);
    ASSERT_TRUE(WaitUntil([&] { return VirtualThrottleConnectionCount(throttle) == 0; }));

    for (int probe = 0; probe < 3; ++probe) {
        EXPECT_TRUE(ProbeDevice(m_link));
    }
    EXPECT_FALSE(IsConnectionOpen(m_link));
    EXPECT_TRUE(WaitUntil([&] { return VirtualThrottleConnectionCount(throttle) == 0; }));

    VirtualThrottleUnplug(throttle);
    EXPECT_FALSE(ProbeDevice(m_link));
    ASSERT_EQ(VirtualThrottleReplug(throttle), 1);
    EXPECT_TRUE(ProbeDevice(m_link));
}

TEST_F(ConnectionTest, ProbeWithoutPathIsFalse) {
    EXPECT_FALSE(ProbeDevice(m_link));
}

} // namespace
