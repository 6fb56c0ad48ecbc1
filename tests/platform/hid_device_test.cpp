// Device I/O through CreateFileA / ReadFile / WriteFile / GetOverlappedResult / CancelIoEx
// against a virtual HID device, as the HID class driver gives it.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/linux/platform_testing.h"
#include "platform/throttle_platform.h"
#include "tests/platform/fake_vhid_device.h"

namespace {

constexpr DWORD kGenerousWaitMs = 20000;
constexpr DWORD kNothingArrivesMs = 100;

HANDLE OpenDevice(const std::string& path, DWORD flags = FILE_FLAG_OVERLAPPED) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                       flags | FILE_ATTRIBUTE_NORMAL, NULL);
}

struct Caps {
    HIDD_ATTRIBUTES attributes = {};
    HIDP_CAPS caps = {};
};

int QueryCaps(HANDLE device, Caps* out) {
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!HidD_GetAttributes(device, &out->attributes) || !HidD_GetPreparsedData(device, &preparsed))
        return 0;
    NTSTATUS status = HidP_GetCaps(preparsed, &out->caps);
    HidD_FreePreparsedData(preparsed);
    return status == HIDP_STATUS_SUCCESS ? 1 : 0;
}

// A read or write that completed at once, or went pending and then completed in time.
::testing::AssertionResult Completes(BOOL done, HANDLE event) {
    if (done)
        return ::testing::AssertionSuccess();
    if (GetLastError() != ERROR_IO_PENDING)
        return ::testing::AssertionFailure() << "failed with error " << GetLastError();
    if (WaitForSingleObject(event, kGenerousWaitMs) != WAIT_OBJECT_0)
        return ::testing::AssertionFailure() << "did not complete";
    return ::testing::AssertionSuccess();
}

// One read in flight with its own manual-reset event, as the reader uses it.
struct OverlappedRead {
    OverlappedRead(HANDLE device_handle, size_t size) : device(device_handle), buffer(size, 0xEE) {
        ZeroMemory(&overlapped, sizeof(overlapped));
        overlapped.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    }
    ~OverlappedRead() { CloseHandle(overlapped.hEvent); }
    BOOL Start() {
        DWORD count = 0;
        BOOL done =
            ReadFile(device, buffer.data(), static_cast<DWORD>(buffer.size()), &count, &overlapped);
        error = done ? ERROR_SUCCESS : GetLastError();
        immediate_count = count;
        return done;
    }
    HANDLE device;
    std::vector<uint8_t> buffer;
    OVERLAPPED overlapped;
    DWORD error = 0;
    DWORD immediate_count = 0;
};

class HidDeviceIo : public ::testing::Test {
protected:
    // A throttle-like device: input report 2 of 63 data bytes, output report 1 of 63.
    void StartDevice(std::vector<uint8_t> descriptor) {
        VhidHello hello;
        hello.vendor_id = 0x1209;
        hello.product_id = 0x0001;
        hello.release = 0x0107;
        hello.descriptor = std::move(descriptor);
        hello.product_name = "Test stick";
        device_ = std::make_unique<FakeVhidDevice>(runtime_.device_dir(), "stick", hello);
        ASSERT_EQ(device_->Start(), 1);
    }
    void SetUp() override { StartDevice(JoystickDescriptor(2, 63, 1, 63)); }

    ScopedRuntimeDir runtime_;
    std::unique_ptr<FakeVhidDevice> device_;
};

TEST_F(HidDeviceIo, OpenGivesAttributesAndReportLengthsWithTheIdByte) {
    HANDLE handle = OpenDevice(device_->path());
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    Caps caps;
    ASSERT_EQ(QueryCaps(handle, &caps), 1);
    EXPECT_EQ(caps.attributes.Size, sizeof(HIDD_ATTRIBUTES));
    EXPECT_EQ(caps.attributes.VendorID, 0x1209);
    EXPECT_EQ(caps.attributes.ProductID, 0x0001);
    EXPECT_EQ(caps.attributes.VersionNumber, 0x0107);
    EXPECT_EQ(caps.caps.InputReportByteLength, 64);
    EXPECT_EQ(caps.caps.OutputReportByteLength, 64);
    EXPECT_EQ(caps.caps.UsagePage, 0x01);
    EXPECT_EQ(caps.caps.Usage, 0x04);
    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_EQ(device_->WaitForConnectionCount(0), 1); // closing hangs up
}

TEST_F(HidDeviceIo, BadPreparsedDataIsAnErrorNotACrash) {
    HIDP_CAPS caps;
    EXPECT_EQ(HidP_GetCaps(nullptr, &caps), HIDP_STATUS_INVALID_PREPARSED_DATA);
    EXPECT_FALSE(HidD_FreePreparsedData(nullptr));
    HIDD_ATTRIBUTES attributes;
    EXPECT_FALSE(HidD_GetAttributes(INVALID_HANDLE_VALUE, &attributes));
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    EXPECT_FALSE(HidD_GetPreparsedData(nullptr, &preparsed));
}

// Which reports a device has, as the driver tells it: by type and ID, the ID in byte 0 of the
// report it fills. A device that numbers its reports has no ID 0; one that does not has only 0.
TEST(HidInitializeReportForId, ExistsOnlyForTheTypesAndIdsTheDescriptorNumbers) {
    ScopedRuntimeDir runtime;
    struct Case {
        const char* name;
        std::vector<uint8_t> descriptor;
        HIDP_REPORT_TYPE type;
        UCHAR id;
        ULONG length;
        NTSTATUS expected;
    };
    // Input report 2 and output report 1, 63 data bytes each: 64 bytes with the ID.
    const std::vector<uint8_t> numbered = JoystickDescriptor(2, 63, 1, 63);
    // No report IDs: 26 input and 8 output data bytes, 27 and 9 with the 0 in front.
    const std::vector<uint8_t> unnumbered = JoystickDescriptor(0, 26, 0, 8);
    const Case cases[] = {
        {"numbered input 2", numbered, HidP_Input, 2, 64, HIDP_STATUS_SUCCESS},
        {"numbered output 1", numbered, HidP_Output, 1, 64, HIDP_STATUS_SUCCESS},
        {"numbered input 1", numbered, HidP_Input, 1, 64, HIDP_STATUS_REPORT_DOES_NOT_EXIST},
        {"numbered output 2", numbered, HidP_Output, 2, 64, HIDP_STATUS_REPORT_DOES_NOT_EXIST},
        {"numbered input 0", numbered, HidP_Input, 0, 64, HIDP_STATUS_REPORT_DOES_NOT_EXIST},
        {"numbered feature 1 (no feature report)", numbered, HidP_Feature, 1, 0,
         HIDP_STATUS_REPORT_DOES_NOT_EXIST},
        {"numbered input 2, one byte short", numbered, HidP_Input, 2, 63,
         HIDP_STATUS_INVALID_REPORT_LENGTH},
        {"numbered output 1, one byte long", numbered, HidP_Output, 1, 65,
         HIDP_STATUS_INVALID_REPORT_LENGTH},
        {"no such report type", numbered, static_cast<HIDP_REPORT_TYPE>(3), 1, 64,
         HIDP_STATUS_INVALID_REPORT_TYPE},
        {"unnumbered input 0", unnumbered, HidP_Input, 0, 27, HIDP_STATUS_SUCCESS},
        {"unnumbered output 0", unnumbered, HidP_Output, 0, 9, HIDP_STATUS_SUCCESS},
        {"unnumbered input 2", unnumbered, HidP_Input, 2, 27, HIDP_STATUS_REPORT_DOES_NOT_EXIST},
        {"unnumbered output 1", unnumbered, HidP_Output, 1, 9, HIDP_STATUS_REPORT_DOES_NOT_EXIST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VhidHello hello;
        hello.vendor_id = 0x1209;
        hello.product_id = 0x0001;
        hello.descriptor = c.descriptor;
        FakeVhidDevice device(runtime.device_dir(), "reports", hello);
        ASSERT_EQ(device.Start(), 1);
        HANDLE handle = OpenDevice(device.path());
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        PHIDP_PREPARSED_DATA preparsed = nullptr;
        ASSERT_TRUE(HidD_GetPreparsedData(handle, &preparsed));

        std::vector<char> report(c.length + 1, '\x5A'); // one byte more, to see it untouched
        EXPECT_EQ(HidP_InitializeReportForID(c.type, c.id, preparsed, report.data(), c.length),
                  c.expected);
        if (c.expected == HIDP_STATUS_SUCCESS) {
            std::vector<char> expected(c.length, 0);
            expected[0] = static_cast<char>(c.id);
            expected.push_back('\x5A');
            EXPECT_EQ(report, expected);
        }
        HidD_FreePreparsedData(preparsed);
        CloseHandle(handle);
        device.Unplug();
    }
    EXPECT_EQ(HidP_InitializeReportForID(HidP_Input, 2, nullptr, nullptr, 64),
              HIDP_STATUS_INVALID_PREPARSED_DATA);
}

TEST_F(HidDeviceIo, QueuedReportCompletesAtOnceOtherwiseTheReadGoesPending) {
    HANDLE handle = OpenDevice(device_->path());
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_EQ(device_->WaitForConnectionCount(1), 1);

    // Nothing queued: pending, event not signalled until a report arrives.
    OverlappedRead read(handle, 64);
    ASSERT_FALSE(read.Start());
    ASSERT_EQ(read.error, ERROR_IO_PENDING);
    EXPECT_FALSE(HasOverlappedIoCompleted(&read.overlapped));
    DWORD count = 0;
    EXPECT_FALSE(GetOverlappedResult(handle, &read.overlapped, &count, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    EXPECT_EQ(WaitForSingleObject(read.overlapped.hEvent, kNothingArrivesMs), WAIT_TIMEOUT);

    std::vector<uint8_t> report(64, 0);
    report[0] = 0x02;
    report[16] = 0xAB;
    device_->SendReport(report);
    ASSERT_EQ(WaitForSingleObject(read.overlapped.hEvent, kGenerousWaitMs), WAIT_OBJECT_0);
    ASSERT_TRUE(GetOverlappedResult(handle, &read.overlapped, &count, FALSE));
    EXPECT_EQ(count, 64u);
    EXPECT_EQ(read.buffer, report);

    // Two reports already received: each read completes at once, in order, one report each.
    std::vector<uint8_t> second = report, third = report;
    second[16] = 0x01;
    third[16] = 0x02;
    device_->SendReport(second);
    device_->SendReport(third);
    for (const auto& expected : {second, third}) {
        OverlappedRead next(handle, 64);
        if (!next.Start()) {
            ASSERT_EQ(next.error, ERROR_IO_PENDING);
            ASSERT_EQ(WaitForSingleObject(next.overlapped.hEvent, kGenerousWaitMs), WAIT_OBJECT_0);
        }
        ASSERT_TRUE(GetOverlappedResult(handle, &next.overlapped, &count, FALSE));
        EXPECT_EQ(count, 64u);
        EXPECT_EQ(next.buffer, expected);
        // Completed operations leave their event set, as on Windows.
        EXPECT_EQ(WaitForSingleObject(next.overlapped.hEvent, 0), WAIT_OBJECT_0);
    }
    CloseHandle(handle);
}

TEST_F(HidDeviceIo, ReadCompletesAtOnceWhenAReportIsAlreadyQueued) {
    HANDLE handle = OpenDevice(device_->path());
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_EQ(device_->WaitForConnectionCount(1), 1);
    std::vector<uint8_t> report(64, 0x02);
    device_->SendReport(report);
    // Wait for it through a first read, then send a second one and give it time to queue.
    {
        OverlappedRead first(handle, 64);
        ASSERT_TRUE(Completes(first.Start(), first.overlapped.hEvent));
    }
    device_->SendReport(report);
    DWORD start = timeGetTime();
    BOOL done = FALSE;
    while (!done && timeGetTime() - start < kGenerousWaitMs) {
        OverlappedRead probe(handle, 64);
        done = probe.Start();
        if (done) {
            EXPECT_EQ(probe.immediate_count, 64u);
            EXPECT_EQ(probe.buffer, report);
            break;
        }
        ASSERT_EQ(probe.error, ERROR_IO_PENDING);
        // Not received yet. If it arrives before the cancel, the pending read takes it:
        // send another one and look again.
        if (!CancelIoEx(handle, &probe.overlapped))
            device_->SendReport(report);
        Sleep(5);
    }
    EXPECT_TRUE(done);
    CloseHandle(handle);
}

// A report numbered n: the input report ID, then n in byte 16.
std::vector<uint8_t> NumberedReport(uint8_t n) {
    std::vector<uint8_t> report(64, 0);
    report[0] = 0x02;
    report[16] = n;
    return report;
}

// Reads that wait are completed by whoever waits, in the order they were made: a wait for the
// second read's event serves the first read too, with the first report.
TEST_F(HidDeviceIo, PendingReadsCompleteInTheOrderTheyWereMade) {
    HANDLE handle = OpenDevice(device_->path());
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_EQ(device_->WaitForConnectionCount(1), 1);
    OverlappedRead first(handle, 64);
    OverlappedRead second(handle, 64);
    ASSERT_FALSE(first.Start());
    ASSERT_EQ(first.error, ERROR_IO_PENDING);
    ASSERT_FALSE(second.Start());
    ASSERT_EQ(second.error, ERROR_IO_PENDING);

    device_->SendReport(NumberedReport(1));
    device_->SendReport(NumberedReport(2));
    ASSERT_EQ(WaitForSingleObject(second.overlapped.hEvent, kGenerousWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(first.overlapped.hEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(first.buffer, NumberedReport(1));
    EXPECT_EQ(second.buffer, NumberedReport(2));
    CloseHandle(handle);
}

// The reader's wait: the stop event and the read's event together. Whichever comes first ends
// the wait, whether a report or a SetEvent from another thread.
TEST_F(HidDeviceIo, TheTwoHandleWaitEndsOnTheReportOrOnTheStopEvent) {
    HANDLE handle = OpenDevice(device_->path());
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_EQ(device_->WaitForConnectionCount(1), 1);
    struct Case {
        const char* name;
        bool stop; // else a report arrives
        DWORD expected;
    };
    for (const Case& c : {Case{"stop set by another thread", true, WAIT_OBJECT_0},
                          Case{"report arrives", false, WAIT_OBJECT_0 + 1}}) {
        SCOPED_TRACE(c.name);
        HANDLE stop = CreateEventA(NULL, FALSE, FALSE, NULL);
        OverlappedRead read(handle, 64);
        ASSERT_FALSE(read.Start());
        ASSERT_EQ(read.error, ERROR_IO_PENDING);
        std::thread other([&] {
            Sleep(50); // mostly after the wait has begun; either order must work
            if (c.stop)
                SetEvent(stop);
            else
                device_->SendReport(NumberedReport(7));
        });
        HANDLE list[2] = {stop, read.overlapped.hEvent};
        const DWORD start = timeGetTime();
        EXPECT_EQ(WaitForMultipleObjects(2, list, FALSE, kGenerousWaitMs), c.expected);
        // Not a timing check: a wait that missed the event would only see it at its limit.
        EXPECT_LT(timeGetTime() - start, kGenerousWaitMs) << "woken by the limit, not the event";
        other.join();
        if (c.stop) {
            EXPECT_TRUE(CancelIoEx(handle, &read.overlapped)) << "the read was still pending";
        } else {
            DWORD count = 0;
            EXPECT_TRUE(GetOverlappedResult(handle, &read.overlapped, &count, FALSE));
            EXPECT_EQ(read.buffer, NumberedReport(7));
        }
        CloseHandle(stop);
    }
    CloseHandle(handle);
}

// The reader's wait has no limit: the waiting thread sleeps in the device's receive until a
// report comes, and whatever else ends the wait (another of its events set, the read cancelled
// or its handle closed by another thread, the device unplugged) must wake it. A wait that
// missed its wake-up would sleep until the next report: after a generous time the test sends
// one, so such a fault fails the case instead of hanging it.
TEST_F(HidDeviceIo, AWaitWithoutLimitEndsOnWhateverEndsTheRead) {
    enum class End { Report, OtherEvent, Cancel, Close, Unplug };
    struct Case {
        const char* name;
        End end;
        DWORD expected_wait;
        DWORD expected_error; // of the read (unasked after a close); ERROR_SUCCESS: its report
    };
    // Unplug last: the device is gone after it.
    for (const Case& c : {Case{"a report arrives", End::Report, WAIT_OBJECT_0 + 1, ERROR_SUCCESS},
                          Case{"another thread sets the stop event", End::OtherEvent, WAIT_OBJECT_0,
                               ERROR_OPERATION_ABORTED},
                          Case{"another thread cancels the read", End::Cancel, WAIT_OBJECT_0 + 1,
                               ERROR_OPERATION_ABORTED},
                          Case{"another thread closes the handle", End::Close, WAIT_OBJECT_0 + 1,
                               ERROR_OPERATION_ABORTED},
                          Case{"the device is unplugged", End::Unplug, WAIT_OBJECT_0 + 1,
                               ERROR_DEVICE_NOT_CONNECTED}}) {
        SCOPED_TRACE(c.name);
        HANDLE handle = OpenDevice(device_->path());
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        HANDLE stop = CreateEventA(NULL, FALSE, FALSE, NULL);
        OverlappedRead read(handle, 64);
        ASSERT_FALSE(read.Start());
        ASSERT_EQ(read.error, ERROR_IO_PENDING);
        std::atomic<bool> ended{false};
        DWORD woken = WAIT_FAILED;
        std::thread waiter([&] {
            HANDLE list[2] = {stop, read.overlapped.hEvent};
            woken = WaitForMultipleObjects(2, list, FALSE, INFINITE);
            ended = true;
        });
        Sleep(50); // mostly asleep in the receive by now; either order must work
        switch (c.end) {
            case End::Report:
                device_->SendReport(NumberedReport(9));
                break;
            case End::OtherEvent:
                SetEvent(stop);
                break;
            case End::Cancel:
                EXPECT_TRUE(CancelIoEx(handle, &read.overlapped));
                break;
            case End::Close:
                EXPECT_TRUE(CloseHandle(handle));
                break;
            case End::Unplug:
                device_->Unplug();
                break;
        }
        for (DWORD start = timeGetTime(); !ended && timeGetTime() - start < kGenerousWaitMs;)
            Sleep(5);
        EXPECT_TRUE(ended) << "the wait slept on; only a report ended it";
        if (!ended && c.end != End::Unplug)
            device_->SendReport(NumberedReport(1));
        waiter.join();
        EXPECT_EQ(woken, c.expected_wait);
        if (c.end == End::OtherEvent) {
            EXPECT_TRUE(CancelIoEx(handle, &read.overlapped)) << "the read was still pending";
        }
        ASSERT_TRUE(HasOverlappedIoCompleted(&read.overlapped));
        if (c.end != End::Close) {
            DWORD count = 0;
            const BOOL done = GetOverlappedResult(handle, &read.overlapped, &count, FALSE);
            EXPECT_EQ(done ? static_cast<DWORD>(ERROR_SUCCESS) : GetLastError(), c.expected_error);
            if (c.expected_error == ERROR_SUCCESS) {
                EXPECT_EQ(read.buffer, NumberedReport(9));
            }
            CloseHandle(handle);
        }
        CloseHandle(stop);
    }
}

// The device opened, and two reads of 64 bytes pending on it, in this order; closed at the end.
struct TwoPendingReads {
    explicit TwoPendingReads(const std::string& path)
        : handle(OpenDevice(path)), first(handle, 64), second(handle, 64) {}
    ~TwoPendingReads() {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    void Start(FakeVhidDevice& device) {
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        ASSERT_EQ(device.WaitForConnectionCount(1), 1);
        ASSERT_FALSE(first.Start());
        ASSERT_FALSE(second.Start());
    }
    HANDLE handle;
    OverlappedRead first;
    OverlappedRead second;
};

// Two threads that wait without limit for two reads of one device: one of them sleeps in the
// device's receive, the other in poll, and each read still gets its own report, in the order
// the reads were made.
TEST_F(HidDeviceIo, TwoThreadsWaitingWithoutLimitOnOneDeviceEachGetTheirReport) {
    TwoPendingReads reads(device_->path());
    ASSERT_NO_FATAL_FAILURE(reads.Start(*device_));
    DWORD woken[2] = {WAIT_FAILED, WAIT_FAILED};
    std::thread waiters[2] = {
        std::thread(
            [&] { woken[0] = WaitForSingleObject(reads.first.overlapped.hEvent, INFINITE); }),
        std::thread(
            [&] { woken[1] = WaitForSingleObject(reads.second.overlapped.hEvent, INFINITE); })};
    Sleep(50); // both mostly asleep by now; either order must work
    device_->SendReport(NumberedReport(1));
    device_->SendReport(NumberedReport(2));
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken[0], WAIT_OBJECT_0);
    EXPECT_EQ(woken[1], WAIT_OBJECT_0);
    EXPECT_EQ(reads.first.buffer, NumberedReport(1));
    EXPECT_EQ(reads.second.buffer, NumberedReport(2));
}

// A wait's receive has taken the first report and not handed it on yet when the second comes
// and another thread asks after the second read: that thread takes no report past the one on
// its way, so each read still gets its own, in order.
TEST_F(HidDeviceIo, AReportOnItsWayToItsReadIsNotOvertakenByALaterOne) {
    TwoPendingReads reads(device_->path());
    ASSERT_NO_FATAL_FAILURE(reads.Start(*device_));
    OverlappedRead& first = reads.first;
    OverlappedRead& second = reads.second;
    PlatformSetBlockingReceiveLag(300);
    DWORD woken = WAIT_FAILED;
    std::thread waiter([&] { woken = WaitForSingleObject(first.overlapped.hEvent, INFINITE); });
    Sleep(50); // the waiter sleeps in the receive
    device_->SendReport(NumberedReport(1));
    Sleep(50); // its receive has taken report 1 and holds it
    device_->SendReport(NumberedReport(2));
    Sleep(50);
    DWORD count = 0;
    // Report 2 has come; a look at the second read must not hand it to the first.
    (void)GetOverlappedResult(reads.handle, &second.overlapped, &count, FALSE);
    waiter.join();
    PlatformSetBlockingReceiveLag(0);
    EXPECT_EQ(woken, WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(second.overlapped.hEvent, kGenerousWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(first.buffer, NumberedReport(1));
    EXPECT_EQ(second.buffer, NumberedReport(2));
}

// Report n of a long run: the input report ID, then n in bytes 16 and 17.
std::vector<uint8_t> CountedReport(int n) {
    std::vector<uint8_t> report(64, 0);
    report[0] = 0x02;
    report[16] = static_cast<uint8_t>(n & 0xFF);
    report[17] = static_cast<uint8_t>(n >> 8);
    return report;
}

// Reports keep their order and none is lost while another thread keeps cancelling the read a
// wait without limit sleeps on: what a receive took for a read cancelled meanwhile, and the
// rest of a batch it took, go to the reads that follow. The device sends in bursts, so reads
// find reports already waiting as well as wait for them.
TEST_F(HidDeviceIo, NoReportIsLostOrReorderedWhileAnotherThreadKeepsCancellingTheRead) {
    HANDLE handle = OpenDevice(device_->path());
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_EQ(device_->WaitForConnectionCount(1), 1);
    constexpr int kReports = 3000;
    std::atomic<bool> finished{false};
    std::thread sender([&] {
        for (int i = 0; i < kReports; ++i) {
            device_->SendReport(CountedReport(i));
            if (i % 40 == 39)
                Sleep(1);
        }
    });
    std::thread canceller([&] {
        while (!finished) {
            CancelIoEx(handle, nullptr);
            Sleep(1);
        }
    });
    OverlappedRead read(handle, 64);
    int next = 0;
    int aborted = 0;
    for (DWORD start = timeGetTime(); next < kReports && timeGetTime() - start < kGenerousWaitMs;) {
        DWORD count = 0;
        if (!read.Start()) {
            ASSERT_EQ(read.error, ERROR_IO_PENDING);
            ASSERT_EQ(WaitForSingleObject(read.overlapped.hEvent, INFINITE), WAIT_OBJECT_0);
            if (!GetOverlappedResult(handle, &read.overlapped, &count, FALSE)) {
                ASSERT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
                ++aborted;
                continue;
            }
        }
        ASSERT_EQ(read.buffer, CountedReport(next)) << "report " << next;
        ++next;
    }
    finished = true;
    canceller.join();
    sender.join();
    EXPECT_EQ(next, kReports);
    EXPECT_GT(aborted, 0) << "no read was ever cancelled: the test did not test";
    CloseHandle(handle);
}

// A read that nobody waits for through its event still completes: GetOverlappedResult
// completes it, with or without waiting, once its report has arrived.
TEST_F(HidDeviceIo, GetOverlappedResultCompletesAReadThatNobodyWaitsFor) {
    HANDLE handle = OpenDevice(device_->path());
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_EQ(device_->WaitForConnectionCount(1), 1);
    for (BOOL wait : {FALSE, TRUE}) {
        SCOPED_TRACE(wait ? "waiting" : "asking again and again");
        OverlappedRead read(handle, 64);
        ASSERT_FALSE(read.Start());
        ASSERT_EQ(read.error, ERROR_IO_PENDING);
        const uint8_t n = wait ? 2 : 1;
        device_->SendReport(NumberedReport(n));
        DWORD count = 0;
        BOOL done = GetOverlappedResult(handle, &read.overlapped, &count, wait);
        for (DWORD start = timeGetTime(); !done && timeGetTime() - start < kGenerousWaitMs;) {
            ASSERT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
            Sleep(5);
            done = GetOverlappedResult(handle, &read.overlapped, &count, wait);
        }
        ASSERT_TRUE(done);
        EXPECT_EQ(count, 64u);
        EXPECT_EQ(read.buffer, NumberedReport(n));
    }
    CloseHandle(handle);
}

// A thread that already waits for an event when a read goes pending on it gets the read's
// report, as it would on Windows.
TEST_F(HidDeviceIo, AReadStartedOnAnEventAThreadAlreadyWaitsFor) {
    HANDLE handle = OpenDevice(device_->path());
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_EQ(device_->WaitForConnectionCount(1), 1);
    OverlappedRead read(handle, 64);
    DWORD woken = WAIT_FAILED;
    std::thread waiter(
        [&] { woken = WaitForSingleObject(read.overlapped.hEvent, kGenerousWaitMs); });
    Sleep(50); // mostly waiting by now; either order must work
    ASSERT_FALSE(read.Start());
    ASSERT_EQ(read.error, ERROR_IO_PENDING);
    device_->SendReport(NumberedReport(3));
    waiter.join();
    EXPECT_EQ(woken, WAIT_OBJECT_0);
    EXPECT_EQ(read.buffer, NumberedReport(3));
    CloseHandle(handle);
}

// While nobody reads, the reports wait for the reads: far more than the 512 input buffers
// that a HID class driver keeps, all of them, in order (a reader held up for 100 ms at 8000
// reports a second must lose none).
TEST_F(HidDeviceIo, ReportsThatArriveWhileNobodyReadsAllWaitForTheReads) {
    HANDLE handle = OpenDevice(device_->path());
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_EQ(device_->WaitForConnectionCount(1), 1);
    ASSERT_TRUE(HidD_SetNumInputBuffers(handle, 512));
    constexpr int kReports = 1000;
    // The device's sends block once the connection is full, until the reads below make room.
    std::thread sender([&] {
        for (int i = 0; i < kReports; ++i)
            device_->SendReport(NumberedReport(static_cast<uint8_t>(i)));
    });
    Sleep(200); // nobody reads meanwhile
    int in_order = 0;
    for (int i = 0; i < kReports; ++i) {
        OverlappedRead read(handle, 64);
        if (!Completes(read.Start(), read.overlapped.hEvent))
            break;
        if (read.buffer == NumberedReport(static_cast<uint8_t>(i)))
            ++in_order;
    }
    sender.join();
    EXPECT_EQ(in_order, kReports);
    CloseHandle(handle);
}

TEST_F(HidDeviceIo, CancelEndsAPendingReadSoItsBufferCanBeFreed) {
    HANDLE handle = OpenDevice(device_->path());
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_EQ(device_->WaitForConnectionCount(1), 1);
    auto read = std::make_unique<OverlappedRead>(handle, 64);
    ASSERT_FALSE(read->Start());
    ASSERT_EQ(read->error, ERROR_IO_PENDING);
    ASSERT_TRUE(CancelIoEx(handle, &read->overlapped));
    ASSERT_EQ(WaitForSingleObject(read->overlapped.hEvent, 0), WAIT_OBJECT_0);
    DWORD count = 1;
    EXPECT_FALSE(GetOverlappedResult(handle, &read->overlapped, &count, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(count, 0u);
    read.reset(); // buffer gone; a report arriving now must not land in it (ASan would tell)
    device_->SendReport(std::vector<uint8_t>(64, 0x02));
    EXPECT_FALSE(CancelIoEx(handle, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);

    // The report went to the queue instead and is there for the next read.
    OverlappedRead next(handle, 64);
    ASSERT_TRUE(Completes(next.Start(), next.overlapped.hEvent));
    EXPECT_EQ(next.buffer, std::vector<uint8_t>(64, 0x02));
    CloseHandle(handle);
}

TEST_F(HidDeviceIo, ClosingTheHandleEndsItsPendingRead) {
    HANDLE handle = OpenDevice(device_->path());
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    OverlappedRead read(handle, 64);
    ASSERT_FALSE(read.Start());
    ASSERT_TRUE(CloseHandle(handle));
    EXPECT_EQ(WaitForSingleObject(read.overlapped.hEvent, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(HasOverlappedIoCompleted(&read.overlapped));
}

TEST_F(HidDeviceIo, UnplugFailsThePendingReadThenEverythingFailsAtOnce) {
    HANDLE handle = OpenDevice(device_->path());
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    HANDLE stop = CreateEventA(NULL, FALSE, FALSE, NULL);
    OverlappedRead read(handle, 64);
    ASSERT_FALSE(read.Start());
    ASSERT_EQ(read.error, ERROR_IO_PENDING);

    device_->Unplug();
    HANDLE list[2] = {stop, read.overlapped.hEvent};
    ASSERT_EQ(WaitForMultipleObjects(2, list, FALSE, kGenerousWaitMs), WAIT_OBJECT_0 + 1);
    DWORD count = 0;
    EXPECT_FALSE(GetOverlappedResult(handle, &read.overlapped, &count, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);

    OverlappedRead again(handle, 64);
    EXPECT_FALSE(again.Start());
    EXPECT_EQ(again.error, ERROR_DEVICE_NOT_CONNECTED);
    std::vector<uint8_t> request(64, 0);
    request[0] = 0x01;
    OVERLAPPED write_overlapped = {};
    write_overlapped.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    EXPECT_FALSE(WriteFile(handle, request.data(), 64, &count, &write_overlapped));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);

    EXPECT_EQ(OpenDevice(device_->path()), INVALID_HANDLE_VALUE);
    CloseHandle(write_overlapped.hEvent);
    CloseHandle(stop);
    CloseHandle(handle);
}

TEST_F(HidDeviceIo, WriteSendsOneOutputReportWithItsIdFirst) {
    HANDLE handle = OpenDevice(device_->path());
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> request(64, 0);
    request[0] = 0x01;
    request[1] = 0x03;
    request[2] = 0x12;
    request[3] = 0x2D;
    request[63] = 0x5A;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    DWORD count = 0;
    BOOL done = WriteFile(handle, request.data(), 64, &count, &overlapped);
    if (!done) {
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        ASSERT_EQ(WaitForSingleObject(overlapped.hEvent, kGenerousWaitMs), WAIT_OBJECT_0);
    }
    ASSERT_TRUE(GetOverlappedResult(handle, &overlapped, &count, FALSE));
    EXPECT_EQ(count, 64u);
    auto received = device_->WaitForOutputReports(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], request);

    // Wrong length, or a report the device does not have: refused, nothing sent.
    struct Case {
        const char* name;
        uint8_t id;
        DWORD length;
    };
    for (const Case& c : {Case{"short buffer", 0x01, 63}, Case{"long buffer", 0x01, 65},
                          Case{"no such report", 0x07, 64}}) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad(65, 0);
        bad[0] = c.id;
        EXPECT_FALSE(WriteFile(handle, bad.data(), c.length, &count, &overlapped));
        EXPECT_NE(GetLastError(), ERROR_IO_PENDING);
    }
    CloseHandle(overlapped.hEvent);
    CloseHandle(handle);
    EXPECT_EQ(device_->WaitForOutputReports(1).size(), 1u);
}

// A device that greets and then never reads: once its socket is full, a write gives up with a
// timeout instead of holding the caller.
TEST(HidDeviceStalled, WriteToADeviceThatStopsReadingTimesOut) {
    ScopedRuntimeDir runtime;
    const std::string path = VhidSocketPath(runtime.device_dir(), "stalled");
    VhidHello hello;
    hello.descriptor = JoystickDescriptor(2, 63, 1, 63);
    std::vector<uint8_t> greeting;
    ASSERT_EQ(VhidEncodeHello(hello, &greeting), 1);
    const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    int accepted = -1;
    std::thread greeter([&] {
        accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0)
            send(accepted, greeting.data(), greeting.size(), MSG_NOSIGNAL);
    });
    HANDLE handle = OpenDevice(path);
    greeter.join();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);

    std::vector<uint8_t> request(64, 0);
    request[0] = 0x01;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    DWORD count = 0;
    int written = 0;
    // Far more reports than any socket buffer holds.
    while (written < 100000 && WriteFile(handle, request.data(), 64, &count, &overlapped))
        ++written;
    EXPECT_LT(written, 100000);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);

    CloseHandle(overlapped.hEvent);
    CloseHandle(handle);
    close(accepted);
    close(listener);
}

TEST_F(HidDeviceIo, ReadBufferShorterThanTheReportIsRefused) {
    HANDLE handle = OpenDevice(device_->path());
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    OverlappedRead read(handle, 63);
    EXPECT_FALSE(read.Start());
    EXPECT_EQ(read.error, ERROR_INVALID_USER_BUFFER);
    CloseHandle(handle);
}

class HidDeviceWithoutReportIds : public HidDeviceIo {
protected:
    void SetUp() override { StartDevice(JoystickDescriptor(0, 26, 0, 8)); }
};

TEST_F(HidDeviceWithoutReportIds, ReadsGetAZeroInFrontAndWritesSendIdZero) {
    HANDLE handle = OpenDevice(device_->path());
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    Caps caps;
    ASSERT_EQ(QueryCaps(handle, &caps), 1);
    EXPECT_EQ(caps.caps.InputReportByteLength, 27);
    EXPECT_EQ(caps.caps.OutputReportByteLength, 9);
    ASSERT_EQ(device_->WaitForConnectionCount(1), 1);

    OverlappedRead read(handle, 27);
    BOOL done = read.Start();
    std::vector<uint8_t> data(26);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i + 1);
    device_->SendReport(data);
    ASSERT_TRUE(Completes(done, read.overlapped.hEvent));
    std::vector<uint8_t> expected = {0};
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(read.buffer, expected);

    // A short report keeps the count it arrived with, the 0 in front included, as hidraw
    // reports it; the rest of the buffer is zeroed.
    OverlappedRead short_read(handle, 27);
    done = short_read.Start();
    device_->SendReport({0x11, 0x22});
    ASSERT_TRUE(Completes(done, short_read.overlapped.hEvent));
    std::vector<uint8_t> padded(27, 0);
    padded[1] = 0x11;
    padded[2] = 0x22;
    EXPECT_EQ(short_read.buffer, padded);
    DWORD count = 0;
    EXPECT_TRUE(GetOverlappedResult(handle, &short_read.overlapped, &count, FALSE));
    EXPECT_EQ(count, 3u);

    std::vector<uint8_t> request = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    count = 0;
    ASSERT_TRUE(
        Completes(WriteFile(handle, request.data(), 9, &count, &overlapped), overlapped.hEvent));
    auto received = device_->WaitForOutputReports(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], request);
    CloseHandle(overlapped.hEvent);
    CloseHandle(handle);
}

TEST_F(HidDeviceIo, SynchronousHandleReadsBlockUntilAReport) {
    HANDLE handle = OpenDevice(device_->path(), 0);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_EQ(device_->WaitForConnectionCount(1), 1);
    std::thread sender([&] {
        Sleep(30);
        device_->SendReport(std::vector<uint8_t>(64, 0x02));
    });
    std::vector<uint8_t> buffer(64);
    DWORD count = 0;
    EXPECT_TRUE(ReadFile(handle, buffer.data(), 64, &count, NULL));
    EXPECT_EQ(count, 64u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0x02));
    sender.join();
    CloseHandle(handle);
}

// Reports shorter than the descriptor's length read back with the count that arrived, whether
// they were queued or awaited, so a caller's length check sees what the device left out.
TEST_F(HidDeviceIo, ShortReportsReadWithTheCountTheyArrivedWith) {
    HANDLE handle = OpenDevice(device_->path(), 0);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_EQ(device_->WaitForConnectionCount(1), 1);
    device_->SendReport({0x02});
    device_->SendReport({0x02, 0xAA, 0xBB});
    device_->SendReport(std::vector<uint8_t>(64, 0x02));
    Sleep(100); // mostly queued by now; a read that comes first waits for them instead
    const struct {
        DWORD count;
        std::vector<uint8_t> start;
    } expected[] = {{1, {0x02, 0x00, 0x00}}, {3, {0x02, 0xAA, 0xBB}}, {64, {0x02, 0x02, 0x02}}};
    for (const auto& e : expected) {
        std::vector<uint8_t> buffer(64, 0xEE);
        DWORD count = 0;
        ASSERT_TRUE(ReadFile(handle, buffer.data(), 64, &count, NULL));
        EXPECT_EQ(count, e.count);
        EXPECT_TRUE(std::equal(e.start.begin(), e.start.end(), buffer.begin()));
        if (e.count < 64) {
            EXPECT_EQ(std::count(buffer.begin() + e.count, buffer.end(), 0), 64 - e.count)
                << "the rest zeroed";
        }
    }
    CloseHandle(handle);
}

TEST_F(HidDeviceIo, OpenFailsCleanlyForWhatIsNoDevice) {
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"missing socket", runtime_.device_dir() + "/absent.sock"},
        {"missing node", "/dev/hidraw-talvek-absent"},
        {"regular file", "/etc/hostname"},
        {"character device that is no HID node", "/dev/null"},
        {"empty path", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenDevice(c.path), INVALID_HANDLE_VALUE);
        EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    }
    EXPECT_EQ(CreateFileA(device_->path().c_str(), GENERIC_READ, 0, NULL, CREATE_ALWAYS, 0, NULL),
              INVALID_HANDLE_VALUE);
}

TEST_F(HidDeviceIo, ProbeStyleOpenAndCloseRepeatsWhileTheDeviceLives) {
    for (int i = 0; i < 5; ++i) {
        HANDLE handle = OpenDevice(device_->path());
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        CloseHandle(handle);
    }
    device_->Unplug();
    EXPECT_EQ(OpenDevice(device_->path()), INVALID_HANDLE_VALUE);
}

} // namespace
