#include "calibration/calibration_record.h"

namespace {

void PutWord(EepromImage& image, int offset, uint16_t value) {
    image.bytes[offset] = static_cast<uint8_t>(value >> 8);
    image.bytes[offset + 1] = static_cast<uint8_t>(value & 0xFF);
}

uint16_t GetWord(const EepromImage& image, int offset) {
    return static_cast<uint16_t>((image.bytes[offset] << 8) | image.bytes[offset + 1]);
}

} // namespace

CalibrationRecord CalibrationRecordStartState() {
    CalibrationRecord record{};
    record.nIdle_Btn_Start_Ratio = 33;
    record.nIdle_Btn_Stop_Ratio = 66;
    return record;
}

EepromImage EncodeEepromImage(const CalibrationRecord& record, uint16_t wSlewCenterX,
                              uint16_t wSlewCenterY) {
    // Bytes 0..17 (checksum, serial number, test status) are never written to the throttle,
    // and 19, 25 and 49 hold no parameter: they stay 0.
    EepromImage image{};
    image.bytes[18] = record.TrimCenDZ;
    image.bytes[20] = record.Standard_DZ_SX;
    image.bytes[21] = record.Standard_DZ_SY;
    image.bytes[22] = record.Standard_DZ_T;
    image.bytes[23] = record.Standard_DZ_RT;
    image.bytes[24] = record.Standard_DZ_LT;
    PutWord(image, 26, record.Idle_Btn_Start);
    PutWord(image, 28, record.Idle_Btn_Stop);
    // The slew minimums' bytes carry the latched rest position of the slew control.
    PutWord(image, 30, wSlewCenterX);
    PutWord(image, 32, wSlewCenterY);
    PutWord(image, 34, record.Initial_Min_T);
    PutWord(image, 36, record.Initial_Min_RT);
    PutWord(image, 38, record.Initial_Min_LT);
    PutWord(image, 40, record.IdleSize_RT);
    PutWord(image, 42, record.IdleSize_LT);
    image.bytes[44] = record.MultShifts_SX;
    image.bytes[45] = record.MultShifts_SY;
    image.bytes[46] = record.MultShifts_T;
    image.bytes[47] = record.MultShifts_RT;
    image.bytes[48] = record.MultShifts_LT;
    image.bytes[50] = record.MultInit_SXP;
    image.bytes[51] = record.MultInit_SXN;
    image.bytes[52] = record.MultInit_SYP;
    image.bytes[53] = record.MultInit_SYN;
    image.bytes[54] = record.MultInit_TP;
    image.bytes[55] = record.MultInit_TN;
    image.bytes[56] = record.MultInit_RT;
    image.bytes[57] = record.MultInit_LT;
    PutWord(image, 58, record.Center_Area);
    image.bytes[60] = record.Center_Reduc;
    image.bytes[61] = record.Center_Shift;
    image.bytes[62] = record.Center_BM;
    return image;
}

void DecodeEepromImage(const EepromImage& image, CalibrationRecord& record) {
    const auto& b = image.bytes;
    // The memory holds only 24 bits of the checksum.
    record.FW_Checksum = (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | uint32_t{b[2]};
    record.SerialNum =
        (uint32_t{b[3]} << 24) | (uint32_t{b[4]} << 16) | (uint32_t{b[5]} << 8) | uint32_t{b[6]};
    record.TestPrgStatus = b[7];
    record.TrimCenDZ = b[18];
    record.Standard_DZ_SX = b[20];
    record.Standard_DZ_SY = b[21];
    record.Standard_DZ_T = b[22];
    record.Standard_DZ_RT = b[23];
    record.Standard_DZ_LT = b[24];
    record.Idle_Btn_Start = GetWord(image, 26);
    record.Idle_Btn_Stop = GetWord(image, 28);
    record.Initial_Min_SX = GetWord(image, 30);
    record.Initial_Min_SY = GetWord(image, 32);
    record.Initial_Min_T = GetWord(image, 34);
    record.Initial_Min_RT = GetWord(image, 36);
    record.Initial_Min_LT = GetWord(image, 38);
    record.IdleSize_RT = GetWord(image, 40);
    record.IdleSize_LT = GetWord(image, 42);
    record.MultShifts_SX = b[44];
    record.MultShifts_SY = b[45];
    record.MultShifts_T = b[46];
    record.MultShifts_RT = b[47];
    record.MultShifts_LT = b[48];
    record.MultInit_SXP = b[50];
    record.MultInit_SXN = b[51];
    record.MultInit_SYP = b[52];
    record.MultInit_SYN = b[53];
    record.MultInit_TP = b[54];
    record.MultInit_TN = b[55];
    record.MultInit_RT = b[56];
    record.MultInit_LT = b[57];
    record.Center_Area = GetWord(image, 58);
    record.Center_Reduc = b[60];
    record.Center_Shift = b[61];
    record.Center_BM = b[62];
}
