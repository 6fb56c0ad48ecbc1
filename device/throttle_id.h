#pragma once
// The throttle's USB identity as DirectInput's vendor/product property gives it: vendor ID in
// the low 16 bits, product ID in the high 16 bits.

#include <cstdint>

constexpr uint16_t THROTTLE_VENDOR_ID = 0x1209;
constexpr uint16_t THROTTLE_PRODUCT_ID = 0x0001;
constexpr uint32_t THROTTLE_VID_PID =
    (static_cast<uint32_t>(THROTTLE_PRODUCT_ID) << 16) | THROTTLE_VENDOR_ID;
