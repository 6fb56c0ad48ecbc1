// Opening and closing the connection to the throttle, and the unplug probe.

#include <cstring>
#include <vector>

#include "device/eeprom_frame.h"
#include "device/report_buffer.h"
#include "device/throttle_link.h"

namespace {

// The driver keeps 32 input reports by default: 4 ms of a throttle reporting at 8 kHz, less than
// a busy machine may hold the reader off. The most it allows buys 64 ms; if it refuses, the
// default still works.
constexpr ULONG INPUT_BUFFER_REPORTS = 512;

// Both the open and the probe use exactly these arguments.
HANDLE OpenDevicePath(const char* path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// Whether the device has a report of this type and ID. Only the driver's own answer that there
// is none counts: any other failure leaves the transfers to find out for themselves.
bool HasReport(const ThrottleConnection& link, HIDP_REPORT_TYPE type, UCHAR reportId,
               USHORT reportLength) {
    if (reportLength == 0) {
        return false;
    }
    std::vector<char> report(reportLength);
    return HidP_InitializeReportForID(type, reportId, link.m_pPreparsedData, report.data(),
                                      reportLength) != HIDP_STATUS_REPORT_DOES_NOT_EXIST;
}

void ShowOpenFailure(ThrottleConnection& link, const char* text) {
    if (link.m_Hooks.ShowOpenFailure != nullptr) {
        link.m_Hooks.ShowOpenFailure(link.m_Hooks.context, text);
    }
}

void CloseHandleMember(HANDLE& handle) {
    if (handle != nullptr) {
        CloseHandle(handle);
        handle = nullptr;
    }
}

// Releases everything an open made, once no reader uses it any more. An open that fails after
// CreateFileA calls it too: nothing of it may stay behind, since the close acts only on an open
// connection.
void ReleaseConnection(ThrottleConnection& link) {
    if (link.m_hDevice != INVALID_HANDLE_VALUE) {
        CloseHandle(link.m_hDevice);
        link.m_hDevice = INVALID_HANDLE_VALUE;
    }
    if (link.m_pPreparsedData != nullptr) {
        HidD_FreePreparsedData(link.m_pPreparsedData);
        link.m_pPreparsedData = nullptr;
    }
    CloseHandleMember(link.m_hReaderExited);
    // A reader hands its stop event back as it ends; one that never started could not.
    CloseHandleMember(link.m_hStopEvent);
    CloseHandleMember(link.m_hPauseChanged);
    CloseHandleMember(link.m_hReaderAcknowledged);
    link.m_pInBuf.reset();
    link.m_nInBufSize = 0;
    link.m_bPauseReader = 0;
    link.m_bReaderPaused = 0;
    link.m_bOpen = false;
    link.m_bMemoryReports = false;
    link.m_bReaderSawAnswer = false;
}

// Shows the failure's box and leaves nothing of the open behind. The platform's error code is
// kept across both, so the caller can still tell why.
ThrottleOpenResult FailOpen(ThrottleConnection& link, ThrottleOpenResult result) {
    const DWORD error = GetLastError();
    ShowOpenFailure(link, OpenFailureText(result));
    ReleaseConnection(link);
    SetLastError(error);
    return result;
}

int CreateConnectionEvents(ThrottleConnection& link) {
    link.m_hStopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    link.m_hReaderExited = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    link.m_hPauseChanged = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    link.m_hReaderAcknowledged = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return link.m_hStopEvent != nullptr && link.m_hReaderExited != nullptr &&
           link.m_hPauseChanged != nullptr && link.m_hReaderAcknowledged != nullptr;
}

} // namespace

void InitThrottleConnection(ThrottleConnection& link, AxisCapture* capture,
                            const ThrottleLinkHooks& hooks) {
    std::memset(link.m_szDevicePath, 0, sizeof link.m_szDevicePath);
    link.m_pDirectInput = nullptr;
    std::memset(&link.m_HidAttributes, 0, sizeof link.m_HidAttributes);
    link.m_pPreparsedData = nullptr;
    std::memset(&link.m_Caps, 0, sizeof link.m_Caps);
    link.m_hDevice = INVALID_HANDLE_VALUE;
    link.m_bPauseReader = 0;
    link.m_bReaderPaused = 0;
    link.m_bDeviceFound = 0;
    link.m_pInBuf.reset();
    link.m_nInBufSize = 0;
    link.m_hReaderThread = nullptr;
    link.m_hStopEvent = nullptr;
    link.m_hReaderExited = nullptr;
    link.m_pCapture = capture;
    link.m_Hooks = hooks;
    link.m_hPauseChanged = nullptr;
    link.m_hReaderAcknowledged = nullptr;
    link.m_bOpen = false;
    link.m_bMemoryReports = false;
    link.m_bDeviceGone = false;
    link.m_bReaderSawAnswer = false;
}

const char* OpenFailureText(ThrottleOpenResult result) {
    switch (result) {
        case ThrottleOpenResult::Opened:
        case ThrottleOpenResult::NoPath:
            return nullptr;
        case ThrottleOpenResult::CreateFileFailed:
            return "Fail on CreateFile!";
        case ThrottleOpenResult::AttributesFailed:
            return "Fail on HidD_GetAttributes!";
        case ThrottleOpenResult::NotAThrottle:
            return "The device opened is not a Corvix Ostrel throttle!";
        case ThrottleOpenResult::PreparsedDataFailed:
            return "Fail on HidD_GetPreparsedData!";
        case ThrottleOpenResult::CapsFailed:
            return "Fail on HidP_GetCaps!";
        case ThrottleOpenResult::OutOfMemory:
            return "Out of memory! Allocating m_pInBuf return NULL.";
        case ThrottleOpenResult::EventsFailed:
            return "Fail on CreateEvent!";
        case ThrottleOpenResult::ThreadFailed:
            return "Fail on _beginthreadex!";
    }
    return nullptr;
}

ThrottleOpenResult OpenDevice(ThrottleConnection& link, ReportReader reader) {
    CloseDevice(link);
    link.m_bDeviceGone = false;
    if (link.m_szDevicePath[0] == '\0') {
        return ThrottleOpenResult::NoPath;
    }

    link.m_hDevice = OpenDevicePath(link.m_szDevicePath);
    if (link.m_hDevice == INVALID_HANDLE_VALUE) {
        return FailOpen(link, ThrottleOpenResult::CreateFileFailed);
    }
    // Discovery saw the throttle's identity at the path; what the path opens now may be
    // another device (unplugged and another plugged in meanwhile, or a path given by hand).
    if (!HidD_GetAttributes(link.m_hDevice, &link.m_HidAttributes)) {
        return FailOpen(link, ThrottleOpenResult::AttributesFailed);
    }
    if (link.m_HidAttributes.VendorID != THROTTLE_VENDOR_ID ||
        link.m_HidAttributes.ProductID != THROTTLE_PRODUCT_ID) {
        return FailOpen(link, ThrottleOpenResult::NotAThrottle);
    }
    // Without preparsed data or capabilities there are no report lengths to read or write with.
    if (!HidD_GetPreparsedData(link.m_hDevice, &link.m_pPreparsedData)) {
        link.m_pPreparsedData = nullptr;
        return FailOpen(link, ThrottleOpenResult::PreparsedDataFailed);
    }
    if (HidP_GetCaps(link.m_pPreparsedData, &link.m_Caps) != HIDP_STATUS_SUCCESS) {
        return FailOpen(link, ThrottleOpenResult::CapsFailed);
    }

    // A device with the throttle's IDs need not have its reports (another device, or another
    // firmware): without them no request could go out or answer come back.
    link.m_bMemoryReports =
        HasReport(link, HidP_Output, EEPROM_REQUEST_REPORT_ID,
                  link.m_Caps.OutputReportByteLength) &&
        HasReport(link, HidP_Input, EEPROM_RESPONSE_REPORT_ID, link.m_Caps.InputReportByteLength);

    HidD_SetNumInputBuffers(link.m_hDevice, INPUT_BUFFER_REPORTS);

    link.m_nInBufSize = link.m_Caps.InputReportByteLength;
    link.m_pInBuf = AllocateReportBuffer(static_cast<size_t>(link.m_nInBufSize));
    if (link.m_pInBuf == nullptr) {
        return FailOpen(link, ThrottleOpenResult::OutOfMemory);
    }
    if (!CreateConnectionEvents(link)) {
        return FailOpen(link, ThrottleOpenResult::EventsFailed);
    }

    link.m_bOpen = true;
    if (reader == ReportReader::None) {
        return ThrottleOpenResult::Opened;
    }
    unsigned threadId = 0;
    link.m_hReaderThread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ReaderThreadProc, &link, 0, &threadId));
    if (link.m_hReaderThread == nullptr) {
        // A connection opened for its reader always has it; without one the transfers would
        // wait for an acknowledgement that never comes.
        return FailOpen(link, ThrottleOpenResult::ThreadFailed);
    }
    SetThreadPriority(link.m_hReaderThread, THREAD_PRIORITY_ABOVE_NORMAL);
    return ThrottleOpenResult::Opened;
}

void CloseDevice(ThrottleConnection& link) {
    if (!link.m_bOpen) {
        return;
    }
    // Nothing the reader uses is released until it has ended; its exit is bounded, since it
    // watches the stop event in every wait and cancels its pending read. A connection opened
    // without a reader has none to wait for.
    if (link.m_hReaderThread != nullptr) {
        SetEvent(link.m_hStopEvent);
        WaitForSingleObject(link.m_hReaderExited, 1000);
        WaitForSingleObject(link.m_hReaderThread, INFINITE);
        CloseHandleMember(link.m_hReaderThread);
    }

    ReleaseConnection(link);
}

bool ProbeDevice(const ThrottleConnection& link) {
    HANDLE hDevice = OpenDevicePath(link.m_szDevicePath);
    if (hDevice == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(hDevice);
    return true;
}
