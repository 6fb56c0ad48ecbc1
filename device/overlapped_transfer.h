#pragma once
// One overlapped write or read of a whole report, with a bounded wait. Whatever happens, the
// operation is finished when the call returns, so its buffer, OVERLAPPED and event may be
// reused or freed at once.

#include "platform/throttle_platform.h"

enum class ReportDirection { Write, Read };

// Returns the number of bytes transferred: 0 when the call failed, or when the operation did
// not complete within waitMs and was cancelled (one that completed before the cancel could take
// it back counts as completed); a write that completed sent the whole report, `length`, whatever
// count the driver gave with it. overlapped.hEvent must be a manual-reset event.
// *failure, when given, receives 0 when the operation completed, ERROR_TIMEOUT when its wait ran
// out, and otherwise the error the platform gave. *pTaken (when given) tells whether the device
// took the operation at all: false only when the call failed outright, so that nothing can have
// reached the device.
DWORD TransferReport(HANDLE hDevice, ReportDirection direction, void* buffer, DWORD length,
                     OVERLAPPED& overlapped, DWORD waitMs, DWORD* failure = nullptr,
                     bool* pTaken = nullptr);

// Whether an error of a read or write says that the device is gone, as the HID stack reports an
// unplugged device: retrying it cannot help.
bool IsDeviceGoneError(DWORD error);

// Takes back an operation that is still pending on `overlapped` and returns its byte count if it
// completed before it could be cancelled, else 0.
DWORD CancelAndComplete(HANDLE hDevice, OVERLAPPED& overlapped);
