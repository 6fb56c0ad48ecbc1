#include "calibration/calibration_record.h"

#include "calibration/calibration_parameters.h"

namespace {

constexpr int SLEW_CENTER_X_OFFSET = 30; // Initial_Min_SX's bytes
constexpr int SLEW_CENTER_Y_OFFSET = 32; // Initial_Min_SY's bytes

} // namespace

uint32_t GetImageValue(const EepromImage& image, int offset, int width) {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | image.bytes[static_cast<size_t>(offset + i)];
    return value;
}

void PutImageValue(EepromImage& image, int offset, int width, uint32_t value) {
    for (int i = width - 1; i >= 0; --i) {
        image.bytes[static_cast<size_t>(offset + i)] = static_cast<uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

CalibrationRecord CalibrationRecordStartState() {
    CalibrationRecord record{};
    for (const CalibrationParameter& parameter : kCalibrationParameters)
        parameter.set(record, parameter.startValue);
    return record;
}

EepromImage EncodeEepromImage(const CalibrationRecord& record, uint16_t wSlewCenterX,
                              uint16_t wSlewCenterY) {
    // Bytes 0..17 (checksum, serial number, test status) are never written to the throttle,
    // and 19, 25 and 49 hold no parameter: they stay 0.
    EepromImage image{};
    for (const CalibrationParameter& parameter : kCalibrationParameters) {
        if (IsWrittenParameter(parameter))
            PutImageValue(image, parameter.offset, parameter.width, parameter.get(record));
    }
    // The slew minimums' bytes carry the latched rest position of the slew control.
    PutImageValue(image, SLEW_CENTER_X_OFFSET, 2, wSlewCenterX);
    PutImageValue(image, SLEW_CENTER_Y_OFFSET, 2, wSlewCenterY);
    return image;
}

void DecodeEepromImage(const EepromImage& image, CalibrationRecord& record) {
    // Every parameter the memory holds; the checksum's table width keeps it to 24 bits.
    for (const CalibrationParameter& parameter : kCalibrationParameters) {
        if (parameter.offset >= 0)
            parameter.set(record, GetImageValue(image, parameter.offset, parameter.width));
    }
}
