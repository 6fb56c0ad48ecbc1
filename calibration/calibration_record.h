#pragma once
// The calibration parameters, named as their keys in the calibration text file, and the
// throttle's 63-byte parameter memory image with the conversions between the two.

#include <array>
#include <cstdint>

struct CalibrationRecord {
    uint32_t FW_Checksum;
    uint32_t SerialNum;
    uint8_t TestPrgStatus;
    uint8_t TrimCenDZ;
    uint8_t Standard_DZ_SX;
    uint8_t Standard_DZ_SY;
    uint8_t Standard_DZ_T;
    uint8_t Standard_DZ_LT;
    uint8_t Standard_DZ_RT;
    uint16_t Idle_Btn_Start;
    uint16_t Idle_Btn_Stop;
    uint16_t Initial_Min_SX;
    uint16_t Initial_Min_SY;
    uint16_t Initial_Min_T;
    uint16_t Initial_Min_LT;
    uint16_t Initial_Min_RT;
    uint16_t IdleSize_LT;
    uint16_t IdleSize_RT;
    uint8_t MultShifts_SX;
    uint8_t MultShifts_SY;
    uint8_t MultShifts_T;
    uint8_t MultShifts_LT;
    uint8_t MultShifts_RT;
    uint8_t MultInit_SXP;
    uint8_t MultInit_SXN;
    uint8_t MultInit_SYP;
    uint8_t MultInit_SYN;
    uint8_t MultInit_TP;
    uint8_t MultInit_TN;
    uint8_t MultInit_LT;
    uint8_t MultInit_RT;
    uint16_t Center_Area;
    uint8_t Center_Reduc;
    uint8_t Center_Shift;
    uint8_t Center_BM;
    int32_t nIdle_Btn_Start_Ratio;
    int32_t nIdle_Btn_Stop_Ratio;

    bool operator==(const CalibrationRecord&) const = default;
};

constexpr int EEPROM_SIZE = 63;
constexpr int EEPROM_WRITE_FIRST = 18; // the write covers bytes 18..62
constexpr int EEPROM_WRITE_COUNT = 45;

struct EepromImage {
    std::array<uint8_t, EEPROM_SIZE> bytes{};
};

// Every field 0, then the idle button ratios 33 and 66.
CalibrationRecord CalibrationRecordStartState();

EepromImage EncodeEepromImage(const CalibrationRecord& record, uint16_t wSlewCenterX,
                              uint16_t wSlewCenterY);
void DecodeEepromImage(const EepromImage& image, CalibrationRecord& record);

// The big-endian value of `width` bytes (1 to 4) from `offset`, and its store; the range must
// lie within the image.
uint32_t GetImageValue(const EepromImage& image, int offset, int width);
void PutImageValue(EepromImage& image, int offset, int width, uint32_t value);
