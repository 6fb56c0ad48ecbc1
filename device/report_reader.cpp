// The input report reader: one thread per connection that folds every input report into the
// axis capture, holds off while a parameter memory transfer uses the device, and ends when the
// connection's stop event is set.

#include <cstring>

#include "calibration/axis_capture.h"
#include "device/eeprom_frame.h"
#include "device/overlapped_transfer.h"
#include "device/reader_pause.h"
#include "device/report_buffer.h"
#include "device/throttle_link.h"

namespace {

constexpr DWORD FAILED_READ_POLL_MS = 5;

void ProcessReport(ThrottleConnection& link, const uint8_t* report, DWORD length) {
    if (length > 0 && report[0] == EEPROM_RESPONSE_REPORT_ID) {
        // Another program's answer (ours come while the reader holds off): the next read waits
        // for quiet after it.
        link.m_dwReaderAnswerTime = timeGetTime();
        link.m_bReaderSawAnswer = true;
    }
    if (length > static_cast<DWORD>(link.m_nInBufSize)) {
        length = static_cast<DWORD>(link.m_nInBufSize);
    }
    std::memcpy(link.m_pInBuf.get(), report, length);
    // A short report leaves nothing of an earlier one behind for those who look at m_pInBuf.
    std::memset(link.m_pInBuf.get() + length, 0, static_cast<size_t>(link.m_nInBufSize) - length);
    // Only the bytes this read delivered: a short report is passed over, never folded with
    // bytes left from an earlier one.
    if (link.m_pCapture != nullptr) {
        CaptureInputReport(*link.m_pCapture, report, length);
    }
    if (link.m_Hooks.OnReport != nullptr) {
        link.m_Hooks.OnReport(link.m_Hooks.context, report, length);
    }
}

// A failed read that says the device is gone marks the link, and tells the hook the first time
// this reader sees it (*goneTold), so that the owner learns of an unplug at once rather than at
// its next transfer.
void NoteReadFailure(ThrottleConnection& link, DWORD error, bool* goneTold) {
    if (!IsDeviceGoneError(error)) {
        return;
    }
    link.m_bDeviceGone = true;
    if (!*goneTold && link.m_Hooks.OnDeviceGone != nullptr) {
        link.m_Hooks.OnDeviceGone(link.m_Hooks.context);
    }
    *goneTold = true;
}

// Ends the thread: closes what it owns, hands the stop event back and tells the close.
unsigned FinishReader(ThrottleConnection& link, HANDLE hIoEvent) {
    CloseHandle(hIoEvent);
    if (link.m_hStopEvent != nullptr) {
        CloseHandle(link.m_hStopEvent);
        link.m_hStopEvent = nullptr;
    }
    SetEvent(link.m_hReaderExited);
    return 0;
}

unsigned RunReader(ThrottleConnection& link) {
    HANDLE hIoEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED overlapped;
    std::memset(&overlapped, 0, sizeof overlapped);
    overlapped.hEvent = hIoEvent;
    HANDLE hStopEvent = link.m_hStopEvent;

    const DWORD reportSize = static_cast<DWORD>(link.m_nInBufSize);
    const std::unique_ptr<uint8_t[]> buffer = AllocateReportBuffer(reportSize);
    uint8_t* const report = buffer.get();
    if (report == nullptr || hIoEvent == nullptr) {
        if (hIoEvent != nullptr) {
            CloseHandle(hIoEvent);
        }
        return static_cast<unsigned>(-1);
    }

    if (link.m_pCapture != nullptr) {
        ResetAxisExtents(*link.m_pCapture);
    }
    link.m_bReaderPaused = 0;
    bool goneTold = false;

    for (;;) {
        if (!HoldWhilePaused(link, hStopEvent)) {
            break;
        }

        DWORD count = 0;
        if (ReadFile(link.m_hDevice, report, reportSize, &count, &overlapped)) {
            // A report that was already queued: process it and read on at once, so that a
            // throttle reporting faster than we poll never leaves us behind. Such reads may
            // never go pending while reports come faster than they are folded: look for the
            // stop here too.
            if (count > 0) {
                ProcessReport(link, report, count);
                if (WaitForSingleObject(hStopEvent, 0) != WAIT_TIMEOUT) {
                    break;
                }
                continue;
            }
        } else if (GetLastError() != ERROR_IO_PENDING) {
            NoteReadFailure(link, GetLastError(), &goneTold);
        } else {
            HANDLE waitList[3] = {hStopEvent, hIoEvent, link.m_hPauseChanged};
            const DWORD woken = WaitForMultipleObjects(3, waitList, FALSE, INFINITE);
            if (woken == WAIT_OBJECT_0 + 1) {
                if (GetOverlappedResult(link.m_hDevice, &overlapped, &count, FALSE)) {
                    if (count > 0) {
                        ProcessReport(link, report, count);
                        continue;
                    }
                } else {
                    NoteReadFailure(link, GetLastError(), &goneTold);
                }
            } else {
                // Stop, pause, or a failed wait: the read must be finished before the buffer is
                // reused or freed, or the device handed to a transfer.
                count = CancelAndComplete(link.m_hDevice, overlapped);
                if (woken == WAIT_OBJECT_0) {
                    break;
                }
                if (count > 0) {
                    ProcessReport(link, report, count);
                }
                if (woken == WAIT_OBJECT_0 + 2) {
                    continue;
                }
            }
        }
        // The read failed or brought nothing (the throttle may be gone): poll the stop event
        // rather than spin.
        link.m_nReaderPolls.fetch_add(1, std::memory_order_relaxed);
        if (WaitForSingleObject(hStopEvent, FAILED_READ_POLL_MS) != WAIT_TIMEOUT) {
            break;
        }
    }

    return FinishReader(link, hIoEvent);
}

} // namespace

unsigned __stdcall ReaderThreadProc(void* pParam) {
    // The reader's buffer goes as RunReader returns: _endthreadex does not unwind the stack on
    // every platform.
    const unsigned exitCode = RunReader(*static_cast<ThrottleConnection*>(pParam));
    _endthreadex(exitCode);
    return exitCode;
}
