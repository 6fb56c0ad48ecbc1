// One overlapped write or read of a report, against a virtual throttle whose write calls report
// as the HID stacks we know do: what the transfer returns, the error it gives and whether the
// device took the call.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "device/overlapped_transfer.h"
#include "platform/linux/platform_testing.h"
#include "tests/device/link_test_support.h"

namespace {

// Far longer than any wait below that must run out, so that a loaded machine cannot let the
// late completion land inside it.
constexpr unsigned LATE_MS = 1500;

class TransferReportTest : public LinkTest {
protected:
    void TearDown() override {
        PlatformSetVirtualWriteReport(PlatformWriteReport::Whole);
        if (m_hDevice != INVALID_HANDLE_VALUE) {
            CloseHandle(m_hDevice);
        }
        if (m_overlapped.hEvent != nullptr) {
            CloseHandle(m_overlapped.hEvent);
        }
        LinkTest::TearDown();
    }

    // A throttle with 33-byte input reports, so that a read's count differs from its buffer's
    // length, opened for overlapped calls as the link opens it.
    VirtualThrottle* Open() {
        VirtualThrottleOptions options;
        options.input_report_length = 33;
        options.output_report_length = 64;
        VirtualThrottle* throttle = AddThrottle(options);
        if (throttle == nullptr) {
            return nullptr;
        }
        m_hDevice =
            CreateFileA(VirtualThrottleSocketPath(throttle).c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
        m_overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        EXPECT_NE(m_hDevice, INVALID_HANDLE_VALUE);
        EXPECT_NE(m_overlapped.hEvent, nullptr);
        EXPECT_TRUE(WaitUntil([&] { return VirtualThrottleConnectionCount(throttle) == 1; }));
        return throttle;
    }

    DWORD Transfer(ReportDirection direction, std::vector<uint8_t>& buffer, DWORD waitMs,
                   DWORD* failure, bool* taken) {
        return TransferReport(m_hDevice, direction, buffer.data(),
                              static_cast<DWORD>(buffer.size()), m_overlapped, waitMs, failure,
                              taken);
    }

    HANDLE m_hDevice = INVALID_HANDLE_VALUE;
    OVERLAPPED m_overlapped{};
};

// ---- Writes: the report goes out whole each time; what differs is what the call says ----

struct WriteCase {
    const char* name;
    PlatformWriteReport report;
    DWORD waitMs;
    DWORD count;   // what the transfer returns
    DWORD failure; // the error it gives
    bool taken;    // whether the device took the call
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class TransferReportWriteTest : public TransferReportTest,
                                public ::testing::WithParamInterface<WriteCase> {};

TEST_P(TransferReportWriteTest, ReturnsTheCallsAccountOfTheWrite) {
    const WriteCase& c = GetParam();
    VirtualThrottle* throttle = Open();
    ASSERT_NE(throttle, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    PlatformSetVirtualWriteReport(c.report, LATE_MS);

    // A request for a parameter memory answer, which changes nothing in the throttle.
    std::vector<uint8_t> request(64, 0);
    request[0] = 0x01;
    request[1] = 0x04;
    request[3] = 0x80;
    // Start values that every outcome overwrites.
    DWORD failure = 0xDEAD;
    bool taken = !c.taken;
    EXPECT_EQ(Transfer(ReportDirection::Write, request, c.waitMs, &failure, &taken), c.count);
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(taken, c.taken);
    // Whatever was said, the call is over: its OVERLAPPED no longer belongs to the platform.
    EXPECT_NE(m_overlapped.Internal, static_cast<ULONG_PTR>(STATUS_PENDING));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, TransferReportWriteTest,
    ::testing::Values(
        WriteCase{"Whole", PlatformWriteReport::Whole, 5000, 64, 0, true},
        // Wine's count leaves the report ID byte out; a completed write went out whole.
        WriteCase{"CompletesShort", PlatformWriteReport::Short, 5000, 64, 0, true},
        WriteCase{"CompletesLateInsideTheWait", PlatformWriteReport::CompletesLate, 20000, 64, 0,
                  true},
        // The wait runs out, the cancel cannot take the write back, and it completes.
        WriteCase{"CompletesLateAtItsCancel", PlatformWriteReport::CompletesLate, 20, 64, 0, true},
        WriteCase{"FailsAtOnce", PlatformWriteReport::Fails, 5000, 0, ERROR_GEN_FAILURE, false},
        WriteCase{"FailsLateInsideTheWait", PlatformWriteReport::FailsLate, 20000, 0,
                  ERROR_OPERATION_ABORTED, true},
        WriteCase{"FailsLateAfterTheWait", PlatformWriteReport::FailsLate, 20, 0, ERROR_TIMEOUT,
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Reads: the count the driver gave, or nothing by the end of the wait ----

TEST_F(TransferReportTest, ReadReturnsTheReportsOwnCountOrTimesOut) {
    VirtualThrottle* throttle = Open();
    ASSERT_NE(throttle, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<uint8_t> buffer(64, 0);
    DWORD failure = 0xDEAD;
    bool taken = false;

    VirtualThrottleSendBurst(throttle, 1);
    EXPECT_EQ(Transfer(ReportDirection::Read, buffer, 20000, &failure, &taken), 33u);
    EXPECT_EQ(failure, 0u);
    EXPECT_TRUE(taken);
    EXPECT_EQ(buffer[0], 0x01); // an axis report

    failure = 0xDEAD;
    EXPECT_EQ(Transfer(ReportDirection::Read, buffer, 50, &failure, &taken), 0u);
    EXPECT_EQ(failure, static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_TRUE(taken);
}

// ---- Which errors say the device is gone ----

TEST(DeviceGoneError, OnlyTheErrorsOfAnUnpluggedDeviceCount) {
    struct Case {
        DWORD error;
        bool gone;
    };
    const Case cases[] = {
        {ERROR_DEVICE_NOT_CONNECTED, true},
        {ERROR_BAD_COMMAND, true},
        {ERROR_INVALID_HANDLE, true},
        {ERROR_ACCESS_DENIED, true},
        {0, false},
        {ERROR_TIMEOUT, false},
        {ERROR_GEN_FAILURE, false},
        {ERROR_OPERATION_ABORTED, false},
        {ERROR_IO_PENDING, false},
        {ERROR_INVALID_PARAMETER, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsDeviceGoneError(c.error), c.gone) << "error " << c.error;
    }
}

} // namespace
