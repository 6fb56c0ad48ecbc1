#include "calibration/calibration_compute.h"

#include <cstdio>
#include <optional>

#include "calibration/calibration_terms.h"

// The calibration arithmetic is defined on signed 32-bit intermediates. It is carried out in
// 64 bits here: for every capture where the 32-bit form stays in range the results are the
// same, and a capture no throttle can produce cannot overflow. Results keep their low bits.

namespace {

constexpr int64_t MINIMUM_OFFSET = 832; // 0x340
constexpr uint16_t MULTIPLIER_LIMIT = 256;

uint16_t Low16(int64_t value) {
    return static_cast<uint16_t>(value);
}
uint8_t Low8(int64_t value) {
    return static_cast<uint8_t>(value);
}

// A multiplier whose divisor is zero is left out: its field keeps its value.
std::optional<int64_t> MultiplierQuotient(int64_t numerator, int64_t divisor) {
    if (divisor == 0)
        return std::nullopt;
    return numerator / divisor + MULTIPLIER_ADDEND;
}

void ComputeLever(const AxisValues& lever, uint8_t standardDz, uint16_t& initialMin,
                  uint16_t& idleSize, uint8_t& multInit) {
    const int64_t dz = DeadZone(standardDz);
    const int64_t min = lever.wMin, max = lever.wMax, cur = lever.wCur;
    initialMin = Low16(min + dz + MINIMUM_OFFSET);

    const int64_t span = max - min - dz - AXIS_CENTRE_MARGIN;
    const int64_t idle = cur - min - dz - IDLE_MARGIN;
    if (idle != 0)
        idleSize = Low16(span * FULL_SCALE / idle - FULL_SCALE);

    // Uses the stored idle size, which is the previous one when it could not be computed.
    const int64_t halfSpan = span / 2;
    if (halfSpan != 0)
        multInit =
            Low8((int64_t{idleSize} + FULL_SCALE) * 128 / halfSpan + LEVER_MULTIPLIER_ADDEND);
}

struct RawSlewPair {
    std::optional<uint16_t> positive, negative;
};

RawSlewPair RawSlewMultipliers(const AxisValues& slew, uint8_t standardDz) {
    const int64_t dz = DeadZone(standardDz);
    const int64_t n = MultiplierNumerator(standardDz);
    const int64_t centre = slew.wCur;
    RawSlewPair pair;
    if (auto p = MultiplierQuotient(n, slew.wMax - centre - dz - AXIS_CENTRE_MARGIN))
        pair.positive = Low16(*p);
    if (auto m = MultiplierQuotient(n, centre - slew.wMin - dz - AXIS_CENTRE_MARGIN))
        pair.negative = Low16(*m);
    return pair;
}

// Halves both multipliers together until each fits a byte; every halving takes one from the
// shift count so that multiplier / 2^shifts keeps its value.
void NormaliseSlewPair(const RawSlewPair& pair, uint8_t& shifts, uint8_t& positiveField,
                       uint8_t& negativeField) {
    uint16_t positive = pair.positive.value_or(0);
    uint16_t negative = pair.negative.value_or(0);
    while (positive >= MULTIPLIER_LIMIT || negative >= MULTIPLIER_LIMIT) {
        shifts = static_cast<uint8_t>(shifts - 1);
        positive >>= 1;
        negative >>= 1;
    }
    if (pair.positive)
        positiveField = static_cast<uint8_t>(positive);
    if (pair.negative)
        negativeField = static_cast<uint8_t>(negative);
}

void ComputeTrim(const AxisValues& trim, uint8_t standardDz, uint8_t& positiveField,
                 uint8_t& negativeField) {
    const int64_t dz = DeadZone(standardDz);
    const int64_t n = MultiplierNumerator(standardDz);
    const int64_t centre = trim.wCur;
    if (auto p = MultiplierQuotient(n, trim.wMax - centre - dz - AXIS_CENTRE_MARGIN))
        positiveField = Low8(*p);
    if (auto m = MultiplierQuotient(n, centre - trim.wMin - dz - AXIS_CENTRE_MARGIN))
        negativeField = Low8(*m);
}

// The product is taken as an unsigned 32-bit number and divided unsigned, so a negative ratio
// wraps instead of rounding toward zero.
uint16_t IdleButtonThreshold(int32_t ratio, uint16_t idleSize) {
    const uint32_t product = static_cast<uint32_t>(ratio) * uint32_t{idleSize};
    return static_cast<uint16_t>(product / 100u + 32767u);
}

bool HoldsReport(const AxisValues& axis) {
    return axis.wMin <= axis.wMax;
}

} // namespace

bool CaptureHoldsReport(const AxisCaptureSnapshot& capture) {
    return HoldsReport(capture.LT) && HoldsReport(capture.RT) && HoldsReport(capture.T);
}

int ComputeCalibration(const AxisCaptureSnapshot& capture, CalibrationRecord& record) {
    if (!CaptureHoldsReport(capture))
        return 0;

    ComputeLever(capture.LT, record.Standard_DZ_LT, record.Initial_Min_LT, record.IdleSize_LT,
                 record.MultInit_LT);
    ComputeLever(capture.RT, record.Standard_DZ_RT, record.Initial_Min_RT, record.IdleSize_RT,
                 record.MultInit_RT);
    record.Initial_Min_T = capture.T.wCur;

    // Both raw pairs are formed before either is normalised.
    const RawSlewPair slewX = RawSlewMultipliers(capture.SX, record.Standard_DZ_SX);
    const RawSlewPair slewY = RawSlewMultipliers(capture.SY, record.Standard_DZ_SY);
    NormaliseSlewPair(slewX, record.MultShifts_SX, record.MultInit_SXP, record.MultInit_SXN);
    NormaliseSlewPair(slewY, record.MultShifts_SY, record.MultInit_SYP, record.MultInit_SYN);

    ComputeTrim(capture.T, record.Standard_DZ_T, record.MultInit_TP, record.MultInit_TN);

    // Both thresholds follow the left lever only.
    record.Idle_Btn_Start = IdleButtonThreshold(record.nIdle_Btn_Start_Ratio, record.IdleSize_LT);
    record.Idle_Btn_Stop = IdleButtonThreshold(record.nIdle_Btn_Stop_Ratio, record.IdleSize_LT);
    return 1;
}

int ComputeCalibration(const AxisCapture& capture, CalibrationRecord& record) {
    return ComputeCalibration(SnapshotAxisCapture(capture), record);
}

CalibrationResultLines FormatCalibrationResults(const CalibrationRecord& r) {
    char line[128];
    CalibrationResultLines lines;
    std::snprintf(line, sizeof line, "Slew X: Mul.Init+:0x%.2X, Mul.Init-:0x%.2X",
                  unsigned{r.MultInit_SXP}, unsigned{r.MultInit_SXN});
    lines[0] = line;
    std::snprintf(line, sizeof line, "Slew Y: Mul.Init+:0x%.2X, Mul.Init-:0x%.2X",
                  unsigned{r.MultInit_SYP}, unsigned{r.MultInit_SYN});
    lines[1] = line;
    std::snprintf(line, sizeof line, "TRIM: Mul.Init+:0x%.2X, Mul.Init-:0x%.2X",
                  unsigned{r.MultInit_TP}, unsigned{r.MultInit_TN});
    lines[2] = line;
    std::snprintf(line, sizeof line, "LEFT Throttle: Min:0x%.4X, IdleSize:0x%.4X, Mul.Init:0x%.2X",
                  unsigned{r.Initial_Min_LT}, unsigned{r.IdleSize_LT}, unsigned{r.MultInit_LT});
    lines[3] = line;
    std::snprintf(line, sizeof line, "RIGHT Throttle: Min:0x%.4X, IdleSize:0x%.4X, Mul.Init:0x%.2X",
                  unsigned{r.Initial_Min_RT}, unsigned{r.IdleSize_RT}, unsigned{r.MultInit_RT});
    lines[4] = line;
    std::snprintf(line, sizeof line, "Idle Btn Start = 0x%.4X\n", unsigned{r.Idle_Btn_Start});
    lines[5] = line;
    std::snprintf(line, sizeof line, "Idle Btn Stop  = 0x%.4X\n", unsigned{r.Idle_Btn_Stop});
    lines[6] = line;
    return lines;
}
