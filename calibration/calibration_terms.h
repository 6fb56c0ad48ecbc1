#pragma once
// The terms the calibration arithmetic is built from, shared by the computation and by the check
// that the axes travelled far enough for it.

#include <cstdint>

constexpr int64_t FULL_SCALE = 32767; // 0x7FFF
constexpr int64_t AXIS_CENTRE_MARGIN = 128;
constexpr int64_t IDLE_MARGIN = 1408; // 0x580
// Added to the quotient of a slew or trim multiplier, and of a lever's multiplier.
constexpr int64_t MULTIPLIER_ADDEND = 6;
constexpr int64_t LEVER_MULTIPLIER_ADDEND = 3;

constexpr int64_t DeadZone(uint8_t standardDz) {
    return int64_t{standardDz} * 256;
}

// The numerator shared by the slew and trim multipliers.
constexpr int64_t MultiplierNumerator(uint8_t standardDz) {
    return (int64_t{standardDz} * 128 + FULL_SCALE) * 128;
}
