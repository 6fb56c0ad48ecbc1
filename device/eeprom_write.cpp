// The write transfer: bytes 18..62 of the parameter memory, one paced request at a time.

#include <cstring>
#include <memory>

#include "calibration/calibration_record.h"
#include "device/eeprom_frame.h"
#include "device/overlapped_transfer.h"
#include "device/reader_pause.h"
#include "device/report_buffer.h"
#include "device/throttle_link.h"

namespace {

// The throttle needs time to store each chunk before it takes the next.
constexpr DWORD WRITE_PACING_MS = 250;
constexpr DWORD WRITE_WAIT_MS = 500;

// Sends one request in a fresh event; 1 when the whole report went out. Raises *pSent once
// the device took the request, whether or not it went out whole. A failure that says the device
// is gone marks the connection so.
int SendWriteRequest(ThrottleConnection& link, uint8_t* request, DWORD requestLength, bool* pSent) {
    HANDLE hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (hEvent == nullptr) {
        return 0;
    }
    bool taken = false;
    OVERLAPPED overlapped;
    std::memset(&overlapped, 0, sizeof overlapped);
    overlapped.hEvent = hEvent;
    DWORD failure = 0;
    const DWORD sent = TransferReport(link.m_hDevice, ReportDirection::Write, request,
                                      requestLength, overlapped, WRITE_WAIT_MS, &failure, &taken);
    CloseHandle(hEvent);
    if (taken && pSent != nullptr) {
        *pSent = true;
    }
    if (IsDeviceGoneError(failure)) {
        link.m_bDeviceGone = true;
    }
    return sent == requestLength;
}

} // namespace

EepromImage CalibrationWriteImage(const ThrottleConnection& link, const CalibrationRecord& record) {
    const uint16_t wSlewCenterX =
        link.m_pCapture != nullptr ? link.m_pCapture->m_wSlewCenterX.load() : uint16_t{0x8000};
    const uint16_t wSlewCenterY =
        link.m_pCapture != nullptr ? link.m_pCapture->m_wSlewCenterY.load() : uint16_t{0x8000};
    return EncodeEepromImage(record, wSlewCenterX, wSlewCenterY);
}

int WriteCalibration(ThrottleConnection& link, const CalibrationRecord& record, bool* pAnySent) {
    if (pAnySent != nullptr) {
        *pAnySent = false;
    }
    if (!IsConnectionOpen(link) || WriteTransferFit(link) != TransferFit::Fits ||
        IsDeviceGone(link)) {
        return 0;
    }
    const DWORD requestLength = link.m_Caps.OutputReportByteLength;
    const uint8_t chunkSize = static_cast<uint8_t>(requestLength - EEPROM_FRAME_HEADER);
    const std::unique_ptr<uint8_t[]> buffer = AllocateReportBuffer(requestLength);
    uint8_t* const request = buffer.get();
    if (request == nullptr) {
        return 0;
    }

    const EepromImage image = CalibrationWriteImage(link, record);

    RaiseReaderPause(link);
    bool everyRequestWhole = true;
    int offset = EEPROM_WRITE_FIRST;
    int bytesLeft = EEPROM_WRITE_COUNT;
    while (bytesLeft > 0) {
        Sleep(WRITE_PACING_MS);
        const int count = bytesLeft < chunkSize ? bytesLeft : chunkSize;
        std::memset(request, 0, requestLength);
        request[0] = EEPROM_REQUEST_REPORT_ID;
        request[1] = EEPROM_COMMAND_WRITE;
        request[2] = static_cast<uint8_t>(offset);
        request[3] = static_cast<uint8_t>(count);
        std::memcpy(request + EEPROM_FRAME_HEADER, image.bytes.data() + offset,
                    static_cast<size_t>(count));
        if (!SendWriteRequest(link, request, requestLength, pAnySent)) {
            everyRequestWhole = false; // no retry: go on with the rest, as the throttle expects
            if (IsDeviceGone(link)) {
                break; // nothing more can reach it
            }
        }
        bytesLeft -= count;
        offset += count;
    }
    ReleaseReaderPause(link);
    return everyRequestWhole ? 1 : 0;
}
