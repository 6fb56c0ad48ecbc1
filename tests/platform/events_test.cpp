// Events, waits, threads and the clock behave as the Win32 calls they stand in for.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/throttle_platform.h"
#ifndef _WIN32
#include "platform/linux/platform_testing.h"
#endif

namespace {

// Long enough that a loaded machine still sees "not signalled" as a timeout, never a hang.
constexpr DWORD kShortWaitMs = 50;
constexpr DWORD kGenerousWaitMs = 20000;

struct EventPair {
    EventPair(BOOL manual_first, BOOL manual_second)
        : first(CreateEventA(NULL, manual_first, FALSE, NULL)),
          second(CreateEventA(NULL, manual_second, FALSE, NULL)) {}
    ~EventPair() {
        CloseHandle(first);
        CloseHandle(second);
    }
    HANDLE first;
    HANDLE second;
};

TEST(Events, ManualResetStaysSignalledAutoResetReleasesOneWait) {
    struct Case {
        BOOL manual_reset;
        DWORD second_wait;
    };
    const Case cases[] = {{TRUE, WAIT_OBJECT_0}, {FALSE, WAIT_TIMEOUT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manual_reset ? "manual reset" : "auto reset");
        HANDLE event = CreateEventA(NULL, c.manual_reset, FALSE, NULL);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        ASSERT_TRUE(SetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.second_wait);
        ASSERT_TRUE(SetEvent(event));
        ASSERT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(CloseHandle(event));
    }
}

TEST(Events, InitialStateIsHonoured) {
    HANDLE event = CreateEventA(NULL, TRUE, TRUE, NULL);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(event);
}

TEST(Events, AutoResetSetReleasesExactlyOneOfTwoWaiters) {
    HANDLE event = CreateEventA(NULL, FALSE, FALSE, NULL);
    std::atomic<int> released{0};
    auto waiter = [&] {
        if (WaitForSingleObject(event, 2000) == WAIT_OBJECT_0)
            ++released;
    };
    std::thread a(waiter), b(waiter);
    Sleep(100); // let both block; a late waiter just finds the event already consumed
    SetEvent(event);
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 1);
    CloseHandle(event);
}

TEST(Waits, AnyOfTwoReturnsLowestSignalledIndexAndConsumesOnlyIt) {
    EventPair events(FALSE, FALSE);
    HANDLE list[2] = {events.first, events.second};
    EXPECT_EQ(WaitForMultipleObjects(2, list, FALSE, 0), WAIT_TIMEOUT);

    SetEvent(events.second);
    EXPECT_EQ(WaitForMultipleObjects(2, list, FALSE, 0), WAIT_OBJECT_0 + 1);

    SetEvent(events.first);
    SetEvent(events.second);
    EXPECT_EQ(WaitForMultipleObjects(2, list, FALSE, 0), WAIT_OBJECT_0);
    // The second event was not consumed by the wait that returned the first.
    EXPECT_EQ(WaitForMultipleObjects(2, list, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, list, FALSE, 0), WAIT_TIMEOUT);
}

TEST(Waits, WaitAllNeedsEverySignal) {
    EventPair events(TRUE, FALSE);
    HANDLE list[2] = {events.first, events.second};
    SetEvent(events.first);
    EXPECT_EQ(WaitForMultipleObjects(2, list, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(events.second);
    EXPECT_EQ(WaitForMultipleObjects(2, list, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(events.first, 0), WAIT_OBJECT_0); // manual: kept
    EXPECT_EQ(WaitForSingleObject(events.second, 0), WAIT_TIMEOUT); // auto: consumed
}

TEST(Waits, TimeoutElapsesAtLeastTheRequestedTime) {
    HANDLE event = CreateEventA(NULL, TRUE, FALSE, NULL);
    DWORD start = timeGetTime();
    EXPECT_EQ(WaitForSingleObject(event, kShortWaitMs), WAIT_TIMEOUT);
    EXPECT_GE(timeGetTime() - start, kShortWaitMs - 1); // clock granularity
    CloseHandle(event);
}

TEST(Waits, InfiniteWaitEndsWhenAnotherThreadSignals) {
    EventPair events(FALSE, TRUE);
    HANDLE list[2] = {events.first, events.second};
    std::thread signaller([&] {
        Sleep(30);
        SetEvent(events.second);
    });
    EXPECT_EQ(WaitForMultipleObjects(2, list, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    signaller.join();
}

TEST(Waits, BadArgumentsFailInsteadOfBlocking) {
    HANDLE event = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE closed = CreateEventA(NULL, TRUE, FALSE, NULL);
    CloseHandle(closed);
    HANDLE with_closed[2] = {event, closed};
    HANDLE with_null[2] = {event, nullptr};
    EXPECT_EQ(WaitForMultipleObjects(2, with_closed, FALSE, INFINITE), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForMultipleObjects(2, with_null, FALSE, INFINITE), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(0, with_null, FALSE, INFINITE), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetEvent(closed));
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(nullptr));
    // INVALID_HANDLE_VALUE doubles as the current process's pseudo handle: closing it is
    // accepted and does nothing.
    EXPECT_TRUE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

#ifndef _WIN32
// The test seam that breaks waits (our layer only): only waits that include the chosen event
// fail, at once and without taking its signal, and clearing it restores them.
TEST(Waits, WaitsOnTheEventTestsBreakFailUntilCleared) {
    EventPair events(FALSE, TRUE);
    ASSERT_TRUE(SetEvent(events.first));
    ASSERT_TRUE(SetEvent(events.second));
    PlatformSetWaitsFailOn(events.first);
    HANDLE both[2] = {events.second, events.first};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_EQ(WaitForSingleObject(events.first, INFINITE), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(events.second, 0), WAIT_OBJECT_0) << "other waits still work";
    PlatformSetWaitsFailOn(nullptr);
    EXPECT_EQ(WaitForSingleObject(events.first, 0), WAIT_OBJECT_0) << "the signal was kept";
    EXPECT_EQ(WaitForSingleObject(events.first, 0), WAIT_TIMEOUT);
}
#endif

TEST(Events, NamedEventsAreSharedOnWindowsAndRefusedHere) {
    HANDLE first = CreateEventA(NULL, TRUE, FALSE, "TalvekCalibrationTestEvent");
#ifdef _WIN32
    ASSERT_NE(first, nullptr);
    HANDLE second = CreateEventA(NULL, TRUE, FALSE, "TalvekCalibrationTestEvent");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_NE(second, nullptr);
    SetEvent(first);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    CloseHandle(second);
    CloseHandle(first);
#else
    // A name would share the event with other processes, which this layer cannot do, so it
    // refuses rather than hand out an event that only looks shared.
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
#endif
}

TEST(Waits, ClosingAnEventWhileAnotherThreadWaitsIsSafe) {
    HANDLE event = CreateEventA(NULL, TRUE, FALSE, NULL);
    // Which comes first on a loaded machine is up to the scheduler: a wait already under way
    // times out, a wait that starts after the close fails. Either is fine; a crash or a read of
    // freed memory (the sanitizer builds) is not.
    std::thread waiter([&] {
        DWORD result = WaitForSingleObject(event, 300);
        EXPECT_TRUE(result == WAIT_TIMEOUT || result == WAIT_FAILED) << result;
    });
    Sleep(20);
    CloseHandle(event);
    waiter.join();
}

// A closed handle is refused even right after this thread used it, while its object still lives
// on in another thread's wait.
TEST(Waits, AHandleThisThreadJustUsedIsRefusedOnceClosed) {
    HANDLE event = CreateEventA(NULL, TRUE, FALSE, NULL);
    EXPECT_TRUE(ResetEvent(event));
    std::thread waiter([&] { WaitForSingleObject(event, 300); });
    Sleep(20); // mostly waiting by now, which keeps the event itself alive
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_FALSE(SetEvent(event));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ResetEvent(event));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    waiter.join();
}

struct ThreadStart {
    HANDLE go;
    unsigned exit_code;
    bool end_explicitly;
};

unsigned __stdcall RunThread(void* parameter) {
    auto* start = static_cast<ThreadStart*>(parameter);
    WaitForSingleObject(start->go, INFINITE);
    if (start->end_explicitly)
        _endthreadex(start->exit_code);
    return start->exit_code;
}

TEST(Threads, HandleIsSignalledAtTheEndWithTheExitCode) {
    const ThreadStart cases[] = {{nullptr, 7, false}, {nullptr, 0xFFFFFFFFu, true}};
    for (ThreadStart start : cases) {
        SCOPED_TRACE(start.end_explicitly ? "_endthreadex" : "return");
        start.go = CreateEventA(NULL, TRUE, FALSE, NULL);
        unsigned id = 0;
        HANDLE thread =
            reinterpret_cast<HANDLE>(_beginthreadex(NULL, 0, RunThread, &start, 0, &id));
        ASSERT_NE(thread, nullptr);
        EXPECT_NE(id, 0u);
        // An unprivileged user may not raise priority; that is not a failure.
        EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL));
        EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_ABOVE_NORMAL);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(thread, &code));
        EXPECT_EQ(code, STILL_ACTIVE);
        EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
        SetEvent(start.go);
        ASSERT_EQ(WaitForSingleObject(thread, kGenerousWaitMs), WAIT_OBJECT_0);
        EXPECT_TRUE(GetExitCodeThread(thread, &code));
        EXPECT_EQ(code, start.exit_code);
        CloseHandle(thread);
        CloseHandle(start.go);
    }
}

struct StartAndDone {
    ThreadStart* start;
    HANDLE done;
};

// A named function: a lambda does not convert to the __stdcall pointer of 32-bit Windows.
unsigned __stdcall SignalDoneOnGo(void* parameter) {
    auto* both = static_cast<StartAndDone*>(parameter);
    WaitForSingleObject(both->start->go, INFINITE);
    SetEvent(both->done);
    return 0;
}

TEST(Threads, HandleClosedBeforeTheThreadEndsLeavesTheThreadRunning) {
    ThreadStart start = {CreateEventA(NULL, TRUE, FALSE, NULL), 0, false};
    HANDLE done = CreateEventA(NULL, TRUE, FALSE, NULL);
    StartAndDone both = {&start, done};
    HANDLE thread =
        reinterpret_cast<HANDLE>(_beginthreadex(NULL, 0, SignalDoneOnGo, &both, 0, NULL));
    ASSERT_NE(thread, nullptr);
    CloseHandle(thread);
    SetEvent(start.go);
    EXPECT_EQ(WaitForSingleObject(done, kGenerousWaitMs), WAIT_OBJECT_0);
    CloseHandle(start.go);
    CloseHandle(done);
}

TEST(Threads, PriorityOfAnInvalidThreadOrLevelIsRefused) {
    EXPECT_FALSE(SetThreadPriority(nullptr, THREAD_PRIORITY_ABOVE_NORMAL));
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 42));
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
}

TEST(Clock, TimeGetTimeAdvancesAcrossSleep) {
    DWORD start = timeGetTime();
    Sleep(30);
    EXPECT_GE(timeGetTime() - start, 29u);
}

} // namespace
