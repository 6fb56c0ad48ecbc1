#include "device/reader_pause.h"

void RaiseReaderPause(ThrottleConnection& link) {
    link.m_bPauseReader = 1;
    SetEvent(link.m_hPauseChanged);
}

int WaitForReaderPaused(ThrottleConnection& link, DWORD timeoutMs) {
    if (link.m_hReaderThread == nullptr) {
        return 1; // opened without a reader: nothing else reads the device
    }
    const DWORD start = timeGetTime();
    while (!link.m_bReaderPaused) {
        const DWORD elapsed = timeGetTime() - start;
        if (elapsed >= timeoutMs) {
            return 0;
        }
        // An acknowledgement left over from an earlier pause only costs one more pass.
        WaitForSingleObject(link.m_hReaderAcknowledged, timeoutMs - elapsed);
    }
    return 1;
}

void ReleaseReaderPause(ThrottleConnection& link) {
    link.m_bPauseReader = 0;
    SetEvent(link.m_hPauseChanged);
}

int HoldWhilePaused(ThrottleConnection& link, HANDLE hStopEvent) {
    for (;;) {
        while (link.m_bPauseReader) {
            link.m_bReaderPaused = 1;
            SetEvent(link.m_hReaderAcknowledged);
            HANDLE waitList[2] = {hStopEvent, link.m_hPauseChanged};
            const DWORD woken = WaitForMultipleObjects(2, waitList, FALSE, INFINITE);
            if (woken == WAIT_OBJECT_0) {
                return 0;
            }
            if (woken != WAIT_OBJECT_0 + 1 && WaitForSingleObject(hStopEvent, 5) != WAIT_TIMEOUT) {
                return 0; // the wait itself failed: poll the stop event instead of spinning
            }
        }
        link.m_bReaderPaused = 0;
        // A transfer may have raised a new pause while the old acknowledgement still stood and
        // gone ahead on it; look again before the next read so that it is still honoured.
        if (!link.m_bPauseReader) {
            return 1;
        }
    }
}
