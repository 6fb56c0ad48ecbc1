// Whether the connection's report lengths can carry the parameter memory frames.

#include "device/eeprom_frame.h"
#include "device/eeprom_read_plan.h"
#include "device/throttle_link.h"

TransferFit ReadTransferFit(const ThrottleConnection& link) {
    if (link.m_Caps.InputReportByteLength < EEPROM_FRAME_HEADER + EEPROM_READ_MIN_DATA_BYTES) {
        return TransferFit::NoInputReport;
    }
    if (link.m_Caps.OutputReportByteLength < EEPROM_FRAME_HEADER) {
        return TransferFit::NoOutputReport;
    }
    return link.m_bMemoryReports ? TransferFit::Fits : TransferFit::NoMemoryReports;
}

TransferFit WriteTransferFit(const ThrottleConnection& link) {
    const int length = link.m_Caps.OutputReportByteLength;
    if (length <= EEPROM_FRAME_HEADER) {
        return TransferFit::NoOutputReport;
    }
    // The count byte carries the chunk size modulo 256; a chunk of 0 would never end the write.
    if ((length - EEPROM_FRAME_HEADER) % 256 == 0) {
        return TransferFit::OutputReportTooLong;
    }
    return link.m_bMemoryReports ? TransferFit::Fits : TransferFit::NoMemoryReports;
}
