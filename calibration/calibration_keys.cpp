/*
 * Maps a key name from text to a setter for the record field of that name. A lookup scans the
 * constant table, ignoring letter case, and the caller then passes the parsed value to the entry's
 * store function, which narrows it to the field's type. Nothing here changes after start-up.
 */
#include "calibration/calibration_keys.h"

#include <type_traits>

namespace {

// The member pointer is a template argument, so each field gets its own plain function to put in
// the table. For a uint8_t field 0x1234 is stored as 0x34; for a ratio 0xFFFFFFFF becomes -1.
template <auto Field> void StoreField(CalibrationRecord& record, uint32_t value) {
    using FieldType = std::remove_reference_t<decltype(record.*Field)>;
    // Conversion to a narrower or signed type keeps the low bits (two's complement).
    record.*Field = static_cast<FieldType>(value);
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (AsciiLower(*a) != AsciiLower(*b))
            return false;
    }
    // The loop also stops when just one string ends, so a prefix must fail here: "Center" against
    // "Center_BM" compares '\0' with '_'.
    return *a == *b;
}

} // namespace

#define CALIBRATION_KEY(field)                                                                     \
    { #field, &StoreField < &CalibrationRecord::field> }

// Fewer entries than CALIBRATION_KEY_COUNT would still compile and leave null names, which the
// lookup would dereference.
const CalibrationKey kCalibrationKeys[CALIBRATION_KEY_COUNT] = {
    CALIBRATION_KEY(FW_Checksum),
    CALIBRATION_KEY(SerialNum),
    CALIBRATION_KEY(TestPrgStatus),
    CALIBRATION_KEY(TrimCenDZ),
    CALIBRATION_KEY(Standard_DZ_SX),
    CALIBRATION_KEY(Standard_DZ_SY),
    CALIBRATION_KEY(Standard_DZ_T),
    CALIBRATION_KEY(Standard_DZ_LT),
    CALIBRATION_KEY(Standard_DZ_RT),
    CALIBRATION_KEY(Idle_Btn_Start),
    CALIBRATION_KEY(Idle_Btn_Stop),
    CALIBRATION_KEY(Initial_Min_SX),
    CALIBRATION_KEY(Initial_Min_SY),
    CALIBRATION_KEY(Initial_Min_T),
    CALIBRATION_KEY(Initial_Min_LT),
    CALIBRATION_KEY(Initial_Min_RT),
    CALIBRATION_KEY(IdleSize_LT),
    CALIBRATION_KEY(IdleSize_RT),
    CALIBRATION_KEY(MultShifts_SX),
    CALIBRATION_KEY(MultShifts_SY),
    CALIBRATION_KEY(MultShifts_T),
    CALIBRATION_KEY(MultShifts_LT),
    CALIBRATION_KEY(MultShifts_RT),
    CALIBRATION_KEY(MultInit_SXP),
    CALIBRATION_KEY(MultInit_SXN),
    CALIBRATION_KEY(MultInit_SYP),
    CALIBRATION_KEY(MultInit_SYN),
    CALIBRATION_KEY(MultInit_TP),
    CALIBRATION_KEY(MultInit_TN),
    CALIBRATION_KEY(MultInit_LT),
    CALIBRATION_KEY(MultInit_RT),
    CALIBRATION_KEY(Center_Area),
    CALIBRATION_KEY(Center_Reduc),
    CALIBRATION_KEY(Center_Shift),
    CALIBRATION_KEY(Center_BM),
    CALIBRATION_KEY(nIdle_Btn_Start_Ratio),
    CALIBRATION_KEY(nIdle_Btn_Stop_Ratio),
};

#undef CALIBRATION_KEY

// The result points into the static table, so the caller must not free it. `key` must not be null.
const CalibrationKey* FindCalibrationKey(const char* key) {
    for (const CalibrationKey& candidate : kCalibrationKeys) {
        if (EqualsIgnoringAsciiCase(candidate.name, key))
            return &candidate;
    }
    return nullptr;
}
