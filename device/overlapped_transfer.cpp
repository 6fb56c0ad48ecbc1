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

DWORD TransferReport(HANDLE hDevice, ReportDirection direction, void* buffer, DWORD length,
                     OVERLAPPED& overlapped, DWORD waitMs, bool* pTaken) {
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
        if (pTaken != nullptr) {
            *pTaken = false;
        }
        return 0;
    }
    if (WaitForSingleObject(overlapped.hEvent, waitMs) != WAIT_OBJECT_0) {
        return CancelAndComplete(hDevice, overlapped);
    }
    if (!GetOverlappedResult(hDevice, &overlapped, &count, FALSE)) {
        return 0;
    }
    return count;
}
