#pragma once
// The link to the throttle: discovery, the connection with its input report reader, the unplug
// probe and the two parameter memory transfers. Needs no window: what it needs from the user
// interface comes in through ThrottleLinkHooks.

#include <atomic>
#include <cstdint>

#include "calibration/axis_capture.h"
#include "calibration/calibration_record.h"
#include "device/throttle_id.h"
#include "platform/throttle_platform.h"

struct ThrottleLinkHooks {
    // Shows an open failure ("Fail on CreateFile!" ...) in a modal "Debug" box; UI thread.
    void (*ShowOpenFailure)(void* context, const char* text) = nullptr;
    // Whether the step 4 text is shown; called from the reader thread, so it must not touch
    // the toolkit (the dialog answers from an atomic flag).
    bool (*IsStep4Shown)(void* context) = nullptr;
    void* context = nullptr;
};

// The connection state. The dialog owns one for its whole life.
struct ThrottleConnection {
    char m_szDevicePath[260] = {};
    IDirectInput8A* m_pDirectInput = nullptr;
    HIDD_ATTRIBUTES m_HidAttributes = {};
    PHIDP_PREPARSED_DATA m_pPreparsedData = nullptr;
    HIDP_CAPS m_Caps = {};
    HANDLE m_hDevice = INVALID_HANDLE_VALUE;
    std::atomic<int> m_bPauseReader{0};
    std::atomic<int> m_bReaderPaused{0};
    int m_bDeviceFound = 0;
    uint8_t* m_pInBuf = nullptr;
    int m_nInBufSize = 0;
    HANDLE m_hReaderThread = nullptr;
    HANDLE m_hStopEvent = nullptr;
    HANDLE m_hReaderExited = nullptr;

    AxisCapture* m_pCapture = nullptr; // owned by the dialog
    ThrottleLinkHooks m_Hooks;

    // Private to device/: the events of the pause handshake, created with the connection.
    // Set whenever m_bPauseReader changes, so that a reader waiting for a report or holding off
    // wakes at once instead of at the throttle's next report.
    HANDLE m_hPauseChanged = nullptr;
    // Set by the reader each time it raises m_bReaderPaused.
    HANDLE m_hReaderAcknowledged = nullptr;
};

void InitThrottleConnection(ThrottleConnection& link, AxisCapture* capture,
                            const ThrottleLinkHooks& hooks);

void DiscoverDevice(ThrottleConnection& link);
BOOL CALLBACK EnumDevicesCallback(LPCDIDEVICEINSTANCEA lpddi, LPVOID pvRef);
void OpenDevice(ThrottleConnection& link);
void CloseDevice(ThrottleConnection& link);
bool ProbeDevice(const ThrottleConnection& link);
inline bool IsConnectionOpen(const ThrottleConnection& link) {
    return link.m_pInBuf != nullptr;
}

unsigned __stdcall ReaderThreadProc(void* pParam);

// Reads all 63 bytes and decodes them into the record: 1, or 0 with the record unchanged. Needs
// an open connection; returns 0 at once without one, and after 1000 ms when the reader does not
// hold off.
int ReadEeprom(ThrottleConnection& link, CalibrationRecord& record);
// Sends bytes 18..62 of the record and the capture's slew centres, one request every 250 ms:
// 1 when every request went out whole, 0 otherwise (no connection, a report too short to carry
// data, or a request that failed or did not complete in 500 ms). *pAnySent (when given) tells
// whether any request may have reached the throttle: false means its memory is untouched.
int WriteCalibration(ThrottleConnection& link, const CalibrationRecord& record,
                     bool* pAnySent = nullptr);
