// Reports that arrive while nobody reads: every one waits for the reads (the number of input
// buffers set is checked, but nothing is dropped for it), and a flush drops them all.

#include <cstring>
#include <string>
#include <thread>

#include "tests/device/link_test_support.h"

namespace {

using InputBufferTest = LinkTest;

// Opens the throttle directly, sets the buffer count, lets `sent` reports queue, flushes the
// queue if asked, and counts what the reads get back until none comes for a second.
int ReportsKept(VirtualThrottle* throttle, ULONG buffers, int sent, bool flush = false) {
    const std::string path = VirtualThrottleSocketPath(throttle);
    HANDLE device =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        return -1;
    }
    if (buffers != 0) {
        EXPECT_TRUE(HidD_SetNumInputBuffers(device, buffers));
    }
    EXPECT_TRUE(WaitUntil([&] { return VirtualThrottleConnectionCount(throttle) == 1; }));
    VirtualThrottleSendBurst(throttle, sent);
    // Give the burst time to arrive in full; a report lost here would only lower the count.
    std::this_thread::sleep_for(500ms);
    if (flush) {
        EXPECT_TRUE(HidD_FlushQueue(device));
    }

    uint8_t report[64];
    OVERLAPPED overlapped;
    std::memset(&overlapped, 0, sizeof overlapped);
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    int kept = 0;
    DWORD count = 0;
    for (;;) {
        if (!ReadFile(device, report, sizeof report, &count, &overlapped)) {
            EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
            if (WaitForSingleObject(overlapped.hEvent, 1000) != WAIT_OBJECT_0) {
                break;
            }
        }
        ++kept;
    }
    CancelIoEx(device, &overlapped);
    GetOverlappedResult(device, &overlapped, &count, TRUE);
    CloseHandle(overlapped.hEvent);
    CloseHandle(device);
    return kept;
}

TEST_F(InputBufferTest, KeepsEveryReportThatArrivesWhileNobodyReads) {
    VirtualThrottle* throttle = AddThrottle();
    ASSERT_NE(throttle, nullptr);

    // More than the default 32 buffers, and more than the 512 the link sets: 100 ms of a
    // throttle reporting 8000 times a second, all kept however late the reads come.
    EXPECT_EQ(ReportsKept(throttle, 0, 100), 100);
    ASSERT_TRUE(WaitUntil([&] { return VirtualThrottleConnectionCount(throttle) == 0; }));
    EXPECT_EQ(ReportsKept(throttle, 512, 800), 800);
}

TEST_F(InputBufferTest, FlushDropsEveryReportKept) {
    VirtualThrottle* throttle = AddThrottle();
    ASSERT_NE(throttle, nullptr);
    EXPECT_EQ(ReportsKept(throttle, 0, 10, true), 0);
    ASSERT_TRUE(WaitUntil([&] { return VirtualThrottleConnectionCount(throttle) == 0; }));
    EXPECT_EQ(ReportsKept(throttle, 0, 10, false), 10) << "without the flush all ten are kept";
    EXPECT_FALSE(HidD_FlushQueue(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(InputBufferTest, BufferCountOutsideTwoTo512IsRefused) {
    VirtualThrottle* throttle = AddThrottle();
    ASSERT_NE(throttle, nullptr);
    const std::string path = VirtualThrottleSocketPath(throttle);
    HANDLE device =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    for (ULONG buffers : {0u, 1u, 513u, 100000u}) {
        EXPECT_FALSE(HidD_SetNumInputBuffers(device, buffers)) << buffers;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << buffers;
    }
    for (ULONG buffers : {2u, 512u}) {
        EXPECT_TRUE(HidD_SetNumInputBuffers(device, buffers)) << buffers;
    }
    CloseHandle(device);
}

} // namespace
