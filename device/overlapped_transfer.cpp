#include "device/overlapped_transfer.h"

namespace {

// What a completed transfer moved. A read returns the count the driver gave. An output report
// goes to the device whole or not at all (the class driver takes WriteFile's buffer as one
// report of OutputReportByteLength bytes), so a completed write sent all `length` bytes whatever
// count comes with it: Wine's HID class driver, for one, leaves the report ID byte out of it.
DWORD CompletedCount(ReportDirection direction, DWORD count, DWORD length) {
    return direction == ReportDirection::Write ? length : count;
}

// Takes back a pending operation and waits for it to finish: true when it completed before it
// could be cancelled, with its byte count in `count`.
bool CancelAndFinish(HANDLE hDevice, OVERLAPPED& overlapped, DWORD& count) {
    CancelIoEx(hDevice, &overlapped);
    count = 0;
    // Waiting here is bounded: a cancelled operation completes promptly.
    return GetOverlappedResult(hDevice, &overlapped, &count, TRUE) != FALSE;
}

} // namespace

DWORD CancelAndComplete(HANDLE hDevice, OVERLAPPED& overlapped) {
    DWORD count = 0;
    return CancelAndFinish(hDevice, overlapped, count) ? count : 0;
}

bool IsDeviceGoneError(DWORD error) {
    // ERROR_DEVICE_NOT_CONNECTED is what a read or write of an unplugged HID device gives;
    // some drivers answer ERROR_BAD_COMMAND instead, and a handle whose device was removed can
    // turn invalid. A device object being removed fails its I/O with STATUS_DELETE_PENDING,
    // which reaches the caller as ERROR_ACCESS_DENIED (Wine's HID class driver does so after
    // every unplug); on a handle that was opened for reading and writing nothing else denies it.
    return error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_BAD_COMMAND ||
           error == ERROR_INVALID_HANDLE || error == ERROR_ACCESS_DENIED;
}

DWORD TransferReport(HANDLE hDevice, ReportDirection direction, void* buffer, DWORD length,
                     OVERLAPPED& overlapped, DWORD waitMs, DWORD* failure, bool* pTaken) {
    DWORD ignored = 0;
    DWORD& error = failure != nullptr ? *failure : ignored;
    error = 0;
    DWORD count = 0;
    if (pTaken != nullptr) {
        *pTaken = true;
    }
    const BOOL done = direction == ReportDirection::Write
                          ? WriteFile(hDevice, buffer, length, &count, &overlapped)
                          : ReadFile(hDevice, buffer, length, &count, &overlapped);
    if (done) {
        return CompletedCount(direction, count, length);
    }
    if (GetLastError() != ERROR_IO_PENDING) {
        error = GetLastError();
        if (pTaken != nullptr) {
            *pTaken = false;
        }
        return 0;
    }
    if (WaitForSingleObject(overlapped.hEvent, waitMs) != WAIT_OBJECT_0) {
        // An operation that completed before it could be cancelled counts as any completed one:
        // a late write went out whole.
        if (!CancelAndFinish(hDevice, overlapped, count)) {
            error = ERROR_TIMEOUT;
            return 0;
        }
        return CompletedCount(direction, count, length);
    }
    if (!GetOverlappedResult(hDevice, &overlapped, &count, FALSE)) {
        error = GetLastError();
        return 0;
    }
    return CompletedCount(direction, count, length);
}
