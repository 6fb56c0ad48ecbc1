#pragma once
// The pause handshake between a parameter memory transfer (UI thread) and the input report
// reader. The transfer raises m_bPauseReader and the reader answers with m_bReaderPaused; both
// sides block on the connection's events instead of spinning.

#include "device/throttle_link.h"

// Asks the reader to hold off and wakes it if it is waiting for a report.
void RaiseReaderPause(ThrottleConnection& link);

// Waits until the reader acknowledges the pause: 1, or 0 when it has not within timeoutMs. 1 at
// once on a connection opened without a reader (ReportReader::None).
int WaitForReaderPaused(ThrottleConnection& link, DWORD timeoutMs);

// Lets the reader go back to reading.
void ReleaseReaderPause(ThrottleConnection& link);

// Reader side: holds while a pause is requested, acknowledging it. Returns 1 when the reader
// may read, 0 when the stop event was set while it held.
int HoldWhilePaused(ThrottleConnection& link, HANDLE hStopEvent);
