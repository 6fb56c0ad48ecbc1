/*
 * Holds the table that ties each record field to its text key, its bytes in the parameter memory,
 * its start value and its layout in the text file. Code that encodes, decodes, writes or compares
 * walks the rows and goes through their get and set functions, so it needs no field names of its
 * own. Row order therefore sets the order of the file's statements and of reported differences.
 */
#include "calibration/calibration_parameters.h"

#include <type_traits>

namespace {

template <auto Field> uint32_t GetField(const CalibrationRecord& record) {
    using FieldType = std::remove_cvref_t<decltype(record.*Field)>;
    using Unsigned = std::make_unsigned_t<FieldType>;
    // Going through the unsigned type of the same width first keeps a negative value from being
    // sign-extended: a ratio of -1 reads as 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<Unsigned>(record.*Field));
}

template <auto Field> void SetField(CalibrationRecord& record, uint32_t value) {
    using FieldType = std::remove_reference_t<decltype(record.*Field)>;
    // Conversion to a narrower or signed type keeps the low bits (two's complement).
    record.*Field = static_cast<FieldType>(value);
}

// Derives the digits from the field's type, not from its width in the memory: the checksum takes 3
// bytes there but prints 8 digits, as its field is 32 bits. A signed field gives 0, which makes
// the writer print a decimal.
template <auto Field> constexpr int HexDigits() {
    using FieldType = std::remove_reference_t<decltype(std::declval<CalibrationRecord&>().*Field)>;
    return std::is_signed_v<FieldType> ? 0 : static_cast<int>(2 * sizeof(FieldType));
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (AsciiLower(*a) != AsciiLower(*b))
            return false;
    }
    // True when both strings ended together; a mere prefix fails.
    return *a == *b;
}

constexpr bool GROUP_END = true;

} // namespace

// Key text, accessors and digit count all come from the one `field` token, so they cannot name
// different fields.
#define PARAMETER(field, offset, width, start, groupEnd)                                           \
    {                                                                                              \
#field, &GetField < &CalibrationRecord::field>, &SetField < &CalibrationRecord::field>,    \
            offset, width, start, HexDigits < &CalibrationRecord::field>(), groupEnd               \
    }

// Offsets must keep each row's bytes apart, since encoding writes the rows one after another into
// the same image. RT precedes LT here, unlike in CalibrationRecord. Offset -1 keeps the ratios out
// of both encoding and decoding, so decoding leaves their values in the record as they were.
const CalibrationParameter kCalibrationParameters[CALIBRATION_PARAMETER_COUNT] = {
    PARAMETER(FW_Checksum, 0, 3, 0, false),
    PARAMETER(SerialNum, 3, 4, 0, false),
    PARAMETER(TestPrgStatus, 7, 1, 0, GROUP_END),
    PARAMETER(TrimCenDZ, 18, 1, 0, GROUP_END),
    PARAMETER(Standard_DZ_SX, 20, 1, 0, false),
    PARAMETER(Standard_DZ_SY, 21, 1, 0, false),
    PARAMETER(Standard_DZ_T, 22, 1, 0, false),
    PARAMETER(Standard_DZ_RT, 23, 1, 0, false),
    PARAMETER(Standard_DZ_LT, 24, 1, 0, GROUP_END),
    PARAMETER(Idle_Btn_Start, 26, 2, 0, false),
    PARAMETER(Idle_Btn_Stop, 28, 2, 0, GROUP_END),
    // In the image these two bytes carry the latched slew centres (EncodeEepromImage).
    PARAMETER(Initial_Min_SX, 30, 2, 0, false),
    PARAMETER(Initial_Min_SY, 32, 2, 0, false),
    PARAMETER(Initial_Min_T, 34, 2, 0, false),
    PARAMETER(Initial_Min_RT, 36, 2, 0, false),
    PARAMETER(Initial_Min_LT, 38, 2, 0, GROUP_END),
    PARAMETER(IdleSize_RT, 40, 2, 0, false),
    PARAMETER(IdleSize_LT, 42, 2, 0, GROUP_END),
    PARAMETER(MultShifts_SX, 44, 1, 0, false),
    PARAMETER(MultShifts_SY, 45, 1, 0, false),
    PARAMETER(MultShifts_T, 46, 1, 0, false),
    PARAMETER(MultShifts_RT, 47, 1, 0, false),
    PARAMETER(MultShifts_LT, 48, 1, 0, GROUP_END),
    PARAMETER(MultInit_SXP, 50, 1, 0, false),
    PARAMETER(MultInit_SXN, 51, 1, 0, false),
    PARAMETER(MultInit_SYP, 52, 1, 0, false),
    PARAMETER(MultInit_SYN, 53, 1, 0, false),
    PARAMETER(MultInit_TP, 54, 1, 0, false),
    PARAMETER(MultInit_TN, 55, 1, 0, false),
    PARAMETER(MultInit_RT, 56, 1, 0, false),
    PARAMETER(MultInit_LT, 57, 1, 0, GROUP_END),
    PARAMETER(Center_Area, 58, 2, 0, GROUP_END),
    PARAMETER(Center_Reduc, 60, 1, 0, false),
    PARAMETER(Center_Shift, 61, 1, 0, false),
    PARAMETER(Center_BM, 62, 1, 0, GROUP_END),
    PARAMETER(nIdle_Btn_Start_Ratio, -1, 0, 33, false),
    PARAMETER(nIdle_Btn_Stop_Ratio, -1, 0, 66, GROUP_END),
};

#undef PARAMETER

// A linear scan that returns a pointer into the static table; `key` must not be null.
const CalibrationParameter* FindCalibrationParameter(const char* key) {
    for (const CalibrationParameter& candidate : kCalibrationParameters) {
        if (EqualsIgnoringAsciiCase(candidate.key, key))
            return &candidate;
    }
    return nullptr;
}
