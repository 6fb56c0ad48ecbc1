#pragma once
// For tests only: points device discovery at a fake tree, makes virtual devices' write calls
// and queue flushes behave as some HID stacks do, makes waits or event creation fail, holds a
// wait's receive up and counts open handles. The program never calls these.

#include <cstddef>

#include "platform/win32.h"

// sysfs_root replaces "/sys" and dev_root replaces "/dev"; null restores the real one.
void PlatformSetTestRoots(const char* sysfs_root, const char* dev_root);

// What a write call on a virtual device reports once its report has gone out whole.
enum class PlatformWriteReport {
    Whole,     // what happened: the call succeeds with the whole count
    Fails,     // the call fails with ERROR_GEN_FAILURE
    Short,     // the call succeeds with a count one byte short
    FailsLate, // the call stays pending for `lateMs`, then fails with ERROR_OPERATION_ABORTED, as
               // a write cancelled after the device took it; its OVERLAPPED must stay until then
    CompletesLate, // the call stays pending for `lateMs`, then succeeds with a count one byte
                   // short (a slow device; a cancel cannot take it back); as FailsLate otherwise
};
// Applies to every later write on a virtual device until it is set again (Whole to end it).
void PlatformSetVirtualWriteReport(PlatformWriteReport report, unsigned lateMs = 0);

// With true, HidD_FlushQueue on a virtual device succeeds and drops nothing, as some HID
// stacks' flush does; false (the default) drops the queued reports again.
void PlatformSetVirtualFlushDropsNothing(bool dropsNothing);

// Every later WaitForSingleObject / WaitForMultipleObjects whose handles include `event` fails at
// once with WAIT_FAILED (ERROR_GEN_FAILURE), as a wait on a broken handle would; null ends it. A
// thread already asleep in such a wait is not woken: SetEvent on `event` wakes it, and its next
// wait fails.
void PlatformSetWaitsFailOn(HANDLE event);

// With true, every later CreateEventA fails with ERROR_NOT_ENOUGH_MEMORY, as when the system has
// run out of handles; false (the default) ends it.
void PlatformSetEventCreationFails(bool fails);

// A thread that waits without limit for a virtual device's read, and sleeps in the device's
// receive, keeps what that receive took for `lagMs` before it hands it on, as a thread the
// scheduler puts aside right after its receive would; 0 (the default) ends it.
void PlatformSetBlockingReceiveLag(unsigned lagMs);

// How many handles are open (devices, events, threads), so that a test can see an operation
// leave none behind.
size_t PlatformOpenHandleCount();
