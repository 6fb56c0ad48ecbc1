#pragma once
// The link to the throttle: discovery, the connection with its input report reader, the unplug
// probe and the two parameter memory transfers. Needs no window: what it needs from the user
// interface comes in through ThrottleLinkHooks.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "calibration/axis_capture.h"
#include "calibration/calibration_record.h"
#include "device/throttle_id.h"
#include "platform/throttle_platform.h"

struct ThrottleLinkHooks {
    // Shows an open failure ("Fail on CreateFile!" ...) in a modal "Debug" box; UI thread.
    void (*ShowOpenFailure)(void* context, const char* text) = nullptr;
    // Every input report the reader processes, after the capture has folded it; called on the
    // reader thread, so it must not touch the toolkit, and must return quickly.
    void (*OnReport)(void* context, const uint8_t* report, size_t length) = nullptr;
    // The reader found the device gone (a read failed as on an unplugged device): once per
    // connection, on the reader thread, with the same limits as OnReport. Nothing more comes
    // from this connection; IsDeviceGone says so from now on.
    void (*OnDeviceGone)(void* context) = nullptr;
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
    // Throttles the latest DiscoverDevice saw attached. With more than one it takes none: the
    // user must leave only the throttle to calibrate plugged in.
    int m_nThrottlesAttached = 0;
    std::unique_ptr<uint8_t[]> m_pInBuf;
    int m_nInBufSize = 0;
    HANDLE m_hReaderThread = nullptr; // null on a connection opened with ReportReader::None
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
    // From a complete open to the close; what CloseDevice decides by.
    bool m_bOpen = false;
    // The reader's stop polls after a read that brought nothing, for the tests: a reader
    // that kept up with its reports never polls.
    std::atomic<unsigned long> m_nReaderPolls{0};
    // Whether the device has the reports the parameter memory travels in: output report 0x01
    // for the requests and input report 0x02 for the answers. Set by the open; a device that
    // numbers no reports has neither.
    bool m_bMemoryReports = false;
    // When the reader last passed over a parameter memory answer (timeGetTime), and whether it
    // has since the last read began: an answer nobody asked for may have more behind it, which
    // the next read must wait out as if it had met that answer itself.
    std::atomic<DWORD> m_dwReaderAnswerTime{0};
    std::atomic<bool> m_bReaderSawAnswer{false};
    // Set by the reader or a transfer once a call on the device says it is gone (unplugged,
    // even if plugged in again since: the handle stays dead); cleared by the next open.
    std::atomic<bool> m_bDeviceGone{false};
};

// Whether an open starts the input report reader. A program that runs only parameter memory
// transfers on the connection (talvek-cli's dump, verify and restore) folds no reports and opens
// without it: its transfers then have the device to themselves and need no pause handshake.
enum class ReportReader {
    Run,  // the reader folds every report into the capture and calls OnReport
    None, // no reader: nothing reads the device between transfers
};

// Why an open did not give a connection. Each failure but NoPath also showed its box through
// ShowOpenFailure ("Fail on CreateFile!" ...).
enum class ThrottleOpenResult {
    Opened,
    NoPath,              // no device path to open (none found, or one too long to hold)
    CreateFileFailed,    // the path could not be opened: gone, or no permission
    AttributesFailed,    // the device's vendor and product could not be had
    NotAThrottle,        // the device opened has another vendor or product ID
    PreparsedDataFailed, // the device's HID description could not be had
    CapsFailed,          // ... or not understood
    OutOfMemory,         // the report buffer
    EventsFailed,        // the reader's events
    ThreadFailed,        // the reader thread
};

// The "Debug" box text of a failure; nullptr for Opened and NoPath.
const char* OpenFailureText(ThrottleOpenResult result);

// One attached game controller that reports a device path.
struct GameController {
    std::string path;
    std::string name; // the product name
    bool hasVidPid = false;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    bool isThrottle = false; // its vendor/product ID is THROTTLE_VID_PID
};

void InitThrottleConnection(ThrottleConnection& link, AxisCapture* capture,
                            const ThrottleLinkHooks& hooks);

// Finds and opens the throttle; finds none while several are attached (m_nThrottlesAttached).
void DiscoverDevice(ThrottleConnection& link);
BOOL CALLBACK EnumDevicesCallback(LPCDIDEVICEINSTANCEA lpddi, LPVOID pvRef);
ThrottleOpenResult OpenDevice(ThrottleConnection& link, ReportReader reader = ReportReader::Run);
void CloseDevice(ThrottleConnection& link);
bool ProbeDevice(const ThrottleConnection& link);
inline bool IsConnectionOpen(const ThrottleConnection& link) {
    return link.m_bOpen;
}
// Whether the device of the open connection went away: nothing more will come from it.
inline bool IsDeviceGone(const ThrottleConnection& link) {
    return link.m_bDeviceGone.load();
}

// Every attached game controller that reports a path, in discovery order; isThrottle marks the
// throttles. 1, or 0 when the game controller interface cannot be created.
int ListGameControllers(std::vector<GameController>& controllers);
// The same listing, kept in `link` until its next OpenThrottle, which then takes the connection
// the listing made to that device instead of connecting again (a virtual device is connected to
// and waited on for each connection). The open lets the rest go; so does the shutdown.
int ListGameControllersForOpen(ThrottleConnection& link, std::vector<GameController>& controllers);

// Closes any connection and opens the throttle at `path` (as discovery would have found it),
// counting it as found whatever the open achieved. *platformError, when given, receives the
// platform's error code right after a failure, 0 after a success.
ThrottleOpenResult OpenThrottle(ThrottleConnection& link, const std::string& path,
                                DWORD* platformError = nullptr,
                                ReportReader reader = ReportReader::Run);

// The path of the latest discovery or OpenThrottle, empty when none was found.
inline const char* ConnectionDevicePath(const ThrottleConnection& link) {
    return link.m_szDevicePath;
}

// Closes the connection and lets the discovery's game controller interface go: what an owner
// does as it ends.
void ShutdownThrottleConnection(ThrottleConnection& link);

unsigned __stdcall ReaderThreadProc(void* pParam);

// Whether the connection's reports can carry a transfer's frames. The read needs an output
// report with room for the 4-byte request header and an input report with at least two data
// bytes past it (answers are checked against each other where their ranges overlap); the
// write needs an output report whose data part is 1 to 255 bytes long (its count byte). Both
// need the device to have output report 0x01 and input report 0x02.
enum class TransferFit {
    Fits,
    NoInputReport,       // none, or none with two data bytes past the header
    NoOutputReport,      // none, or none with room for the header (and data, for the write)
    OutputReportTooLong, // write only: a data part of 256 bytes or a multiple, which the count
                         // byte cannot carry
    NoMemoryReports,     // no output report 0x01 or no input report 0x02 (m_bMemoryReports)
};
TransferFit ReadTransferFit(const ThrottleConnection& link);
TransferFit WriteTransferFit(const ThrottleConnection& link);

// Reads all 63 bytes and decodes them into the record: 1, or 0 with the record unchanged. Needs
// an open connection; returns 0 at once without one, when the reports do not fit
// (ReadTransferFit) or the device is gone, and after 1000 ms when the reader does not hold off.
// A call that says the device is gone ends the read at once. An answer that came late, twice,
// out of order or for another program's request never puts its bytes into the record: the read
// then asks again, and fails when it cannot get answers that agree.
int ReadEeprom(ThrottleConnection& link, CalibrationRecord& record);
// Sends bytes 18..62 of the record and the capture's slew centres, one request every 250 ms:
// 1 when every request went out whole, 0 otherwise (no connection, reports that do not fit
// (WriteTransferFit), a device that is gone, or a request that failed or did not complete in
// 500 ms). A request that says the device is gone ends the write at once. *pAnySent (when given)
// tells whether any request may have reached the throttle: false means its memory is untouched.
int WriteCalibration(ThrottleConnection& link, const CalibrationRecord& record,
                     bool* pAnySent = nullptr);
// The image whose bytes 18..62 WriteCalibration sends for `record` on this connection.
EepromImage CalibrationWriteImage(const ThrottleConnection& link, const CalibrationRecord& record);
