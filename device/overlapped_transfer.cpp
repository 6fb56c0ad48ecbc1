#include "device/overlapped_transfer.h"

DWORD CancelAndComplete(HANDLE hDevice, OVERLAPPED& overlapped) {
    CancelIoEx(hDevice, &overlapped);
    DWORD count = 0;
    // Waiting here is bounded: a cancelled operation completes promptly.
    if (!GetOverlappedResult(hDevice, &overlapped, &count, TRUE)) {
        return 0;
    }
    return count;
}

bool IsDeviceGoneError(DWORD error) {
    // ERROR_DEVICE_NOT_CONNECTED is what a read or write of an unplugged HID device gives;
    // some drivers answer ERROR_BAD_COMMAND instead, and a handle whose device was removed can
    // turn invalid.
    return error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_BAD_COMMAND ||
           error == ERROR_INVALID_HANDLE;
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
        return count;
    }
    if (GetLastError() != ERROR_IO_PENDING) {
        error = GetLastError();
        if (pTaken != nullptr) {
            *pTaken = false;
        }
        return 0;
    }
    if (WaitForSingleObject(overlapped.hEvent, waitMs) != WAIT_OBJECT_0) {
        error = ERROR_TIMEOUT;
        return CancelAndComplete(hDevice, overlapped);
    }
    if (!GetOverlappedResult(hDevice, &overlapped, &count, FALSE)) {
        error = GetLastError();
        return 0;
    }
    return count;
}
