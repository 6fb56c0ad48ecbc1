// The read transfer: all 63 bytes of the parameter memory, in exchanges of one request and
// one answer, while the reader holds off and leaves the throttle's input reports to us.

#include <cstring>
#include <memory>

#include "calibration/calibration_record.h"
#include "device/eeprom_frame.h"
#include "device/overlapped_transfer.h"
#include "device/reader_pause.h"
#include "device/report_buffer.h"
#include "device/throttle_link.h"

namespace {

constexpr int READ_EXCHANGES = 9;
constexpr DWORD READ_PHASE_MS = 500;
constexpr DWORD READ_WAIT_MS = 1000;
constexpr DWORD READER_ACK_WAIT_MS = 1000;
// A call that fails at once is tried again only after this pause, so a device that refuses
// every call costs a phase's time but not a processor's.
constexpr DWORD FAILED_CALL_RETRY_MS = 5;

struct ReadTransfer {
    ThrottleConnection* link;
    HANDLE hDevice;
    OVERLAPPED overlapped;
    uint8_t* request;
    DWORD requestLength;
    uint8_t* response;
    DWORD responseLength;
    DWORD responseCount;
    EepromImage image;
    int offset;
};

bool DeadlineAhead(DWORD start, DWORD span) {
    return timeGetTime() - start < span;
}

// After an attempt that brought nothing: false when the device is gone, else true once a call
// that failed at once has had its pause before the next attempt.
bool MayRetry(ReadTransfer& t, DWORD failure) {
    if (IsDeviceGoneError(failure)) {
        t.link->m_bDeviceGone = true;
        return false;
    }
    if (failure != 0 && failure != ERROR_TIMEOUT) {
        Sleep(FAILED_CALL_RETRY_MS);
    }
    return true;
}

void SendReadRequest(ReadTransfer& t) {
    const DWORD start = timeGetTime();
    do {
        t.request[0] = EEPROM_REQUEST_REPORT_ID;
        t.request[1] = EEPROM_COMMAND_READ;
        t.request[2] = static_cast<uint8_t>(t.offset);
        t.request[3] = EEPROM_READ_MARKER;
        DWORD failure = 0;
        const DWORD sent = TransferReport(t.hDevice, ReportDirection::Write, t.request,
                                          t.requestLength, t.overlapped, READ_WAIT_MS, &failure);
        if (sent == t.requestLength || !MayRetry(t, failure)) {
            return;
        }
    } while (DeadlineAhead(start, READ_PHASE_MS));
}

// Reads input reports until the answer comes, passing over the throttle's other reports.
void ReceiveReadResponse(ReadTransfer& t) {
    const DWORD start = timeGetTime();
    do {
        t.response[0] = 0;
        t.response[1] = 0;
        DWORD failure = 0;
        t.responseCount = TransferReport(t.hDevice, ReportDirection::Read, t.response,
                                         t.responseLength, t.overlapped, READ_WAIT_MS, &failure);
        if (t.response[0] == EEPROM_RESPONSE_REPORT_ID && t.responseCount == t.responseLength) {
            return;
        }
        if (!MayRetry(t, failure)) {
            return;
        }
    } while (DeadlineAhead(start, READ_PHASE_MS));
}

// The data lands at our own offset, whatever bytes 1..3 of the answer say.
void TakeResponseData(ReadTransfer& t) {
    if (t.response[0] != EEPROM_RESPONSE_REPORT_ID ||
        t.responseCount <= static_cast<DWORD>(EEPROM_FRAME_HEADER)) {
        return;
    }
    const DWORD count = t.responseCount < t.responseLength ? t.responseCount : t.responseLength;
    for (DWORD i = EEPROM_FRAME_HEADER; i < count && t.offset < EEPROM_SIZE; ++i) {
        t.image.bytes[static_cast<size_t>(t.offset)] = t.response[i];
        ++t.offset;
    }
}

int RunReadExchanges(ReadTransfer& t) {
    for (int exchangesLeft = READ_EXCHANGES; t.offset < EEPROM_SIZE && exchangesLeft > 0;
         --exchangesLeft) {
        SendReadRequest(t); // the answer may come even if the request seemed to fail
        if (IsDeviceGone(*t.link)) {
            return 0;
        }
        ReceiveReadResponse(t);
        TakeResponseData(t);
        if (IsDeviceGone(*t.link)) {
            return 0;
        }
    }
    return t.offset >= EEPROM_SIZE;
}

} // namespace

int ReadEeprom(ThrottleConnection& link, CalibrationRecord& record) {
    // An open connection always has its reader, whose acknowledgement we wait for; without room
    // for the header and some data there is nothing to frame.
    if (!IsConnectionOpen(link) || ReadTransferFit(link) != TransferFit::Fits ||
        IsDeviceGone(link)) {
        return 0;
    }

    RaiseReaderPause(link);
    if (!WaitForReaderPaused(link, READER_ACK_WAIT_MS)) {
        ReleaseReaderPause(link);
        return 0;
    }
    // Every connection to the throttle receives every answer, so answers to another program's
    // requests may wait in our queue; taken for ours, they would put bytes at the wrong offsets.
    // Our own programs take turns through the throttle lock, so anything queued now is not ours.
    // A flush that fails leaves the gone device to the exchanges, which end at its first call.
    HidD_FlushQueue(link.m_hDevice);

    ReadTransfer t;
    std::memset(&t.overlapped, 0, sizeof t.overlapped);
    t.link = &link;
    t.hDevice = link.m_hDevice;
    t.requestLength = link.m_Caps.OutputReportByteLength;
    t.responseLength = link.m_Caps.InputReportByteLength;
    const std::unique_ptr<uint8_t[]> request = AllocateReportBuffer(t.requestLength);
    const std::unique_ptr<uint8_t[]> response = AllocateReportBuffer(t.responseLength);
    t.request = request.get();
    t.response = response.get();
    t.overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    t.responseCount = 0;
    t.offset = 0;

    int result = 0;
    if (t.request != nullptr && t.response != nullptr && t.overlapped.hEvent != nullptr) {
        result = RunReadExchanges(t);
    }
    if (result) {
        DecodeEepromImage(t.image, record);
    }

    if (t.overlapped.hEvent != nullptr) {
        CloseHandle(t.overlapped.hEvent);
    }
    ReleaseReaderPause(link);
    return result;
}
