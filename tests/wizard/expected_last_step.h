#pragma once
// What the last step must produce after RunStepsOneToSix (test_world.h) with the defaults file
// below: the record, the seven result lines and bytes 18..62 of the throttle's memory, worked
// out by hand so that a mistake in the arithmetic or the encoding cannot pass unseen.
//
// Capture after steps 1 to 6 (the levers stay at 0 while the slew goes round, so their
// minimum is 0; the slew's current values stay 0x8000):
//   LT min 0 max 64512 (0xFC00) cur 57600 (0xE100); RT min 0 max 64512 cur 57344 (0xE000)
//   T min 1024 (0x0400) max 63488 (0xF800) cur 32768 (0x8000)
//   SX min 4096 (0x1000) max 61440 (0xF000); SY min 3072 (0x0C00) max 62464 (0xF400)
//   Slew centres latched before step 4 (RELEASED_SLEW): X 0x8100, Y 0x7F00.
// Dead zones dz = DZ x 256: LT 768, RT 768, T 512, SX 1024, SY 1024. Shift counts start at 0,
// ratios 33 and 66. Signed 32-bit steps, division toward zero, low bits kept.
//   Initial_Min_LT = 0 + 768 + 832 = 1600 = 0x0640; Initial_Min_RT the same, 0x0640
//   Initial_Min_T  = T cur = 0x8000
//   LT: span = 64512 - 0 - 768 - 128 = 63616, idle = 57600 - 0 - 768 - 1408 = 55424,
//       63616 x 32767 = 2084505472, / 55424 = 37610, - 32767 = 4843 = IdleSize_LT 0x12EB;
//       (4843 + 32767) x 128 = 4814080, / (63616 / 2 = 31808) = 151, + 3 = 154 =
//       MultInit_LT 0x9A
//   RT: span 63616, idle = 57344 - 0 - 768 - 1408 = 55168, 2084505472 / 55168 = 37784,
//       - 32767 = 5017 = IdleSize_RT 0x1399;
//       (5017 + 32767) x 128 = 4836352, / 31808 = 152, + 3 = 155 = MultInit_RT 0x9B
//   SX: n = (4 x 128 + 32767) x 128 = 4259712; divisors 61440 - 32768 - 1024 - 128 = 27520
//       and 32768 - 4096 - 1152 = 27520; 4259712 / 27520 = 154, + 6 = 160 = 0xA0 both,
//       below 256: no halving, MultShifts_SX stays 0
//   SY: divisors 62464 - 32768 - 1152 = 28544 and 32768 - 3072 - 1152 = 28544;
//       4259712 / 28544 = 149, + 6 = 155 = 0x9B both, MultShifts_SY stays 0
//   T:  n = (2 x 128 + 32767) x 128 = 4226944; divisors 63488 - 32768 - 512 - 128 = 30080
//       and 32768 - 1024 - 640 = 31104; quotients 140 and 135, + 6: MultInit_TP 146 = 0x92,
//       MultInit_TN 141 = 0x8D
//   Idle_Btn_Start = 33 x 4843 = 159819, / 100 = 1598, + 32767 = 34365 = 0x863D
//   Idle_Btn_Stop  = 66 x 4843 = 319638, / 100 = 3196, + 32767 = 35963 = 0x8C7B

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "calibration/calibration_record.h"

inline constexpr const char* LAST_STEP_DEFAULTS =
    "Standard_DZ_LT = 3; Standard_DZ_RT = 3; Standard_DZ_T = 2;"
    "Standard_DZ_SX = 4; Standard_DZ_SY = 4; TrimCenDZ = 5;"
    "MultShifts_SX = 0; MultShifts_SY = 0; MultShifts_T = 0; MultShifts_RT = 0;"
    "MultShifts_LT = 0; Center_Area = 0; Center_Reduc = 0; Center_Shift = 0; Center_BM = 0;";

// Bytes 18..62 in memory order, each two-byte value high byte first (19, 25 and 49 hold no
// parameter; the centre fields and the shift counts of T, RT and LT come from the defaults
// file, which sets them to 0).
inline constexpr std::array<uint8_t, EEPROM_WRITE_COUNT> LAST_STEP_WRITTEN_BYTES{
    0x05,                         // 18 TrimCenDZ
    0x00,                         // 19
    0x04, 0x04, 0x02, 0x03, 0x03, // 20..24 dead zones SX SY T RT LT
    0x00,                         // 25
    0x86, 0x3D,                   // 26..27 Idle_Btn_Start
    0x8C, 0x7B,                   // 28..29 Idle_Btn_Stop
    0x81, 0x00,                   // 30..31 slew X centre
    0x7F, 0x00,                   // 32..33 slew Y centre
    0x80, 0x00,                   // 34..35 Initial_Min_T
    0x06, 0x40,                   // 36..37 Initial_Min_RT
    0x06, 0x40,                   // 38..39 Initial_Min_LT
    0x13, 0x99,                   // 40..41 IdleSize_RT
    0x12, 0xEB,                   // 42..43 IdleSize_LT
    0x00, 0x00, 0x00, 0x00, 0x00, // 44..48 shift counts SX SY T RT LT
    0x00,                         // 49
    0xA0, 0xA0,                   // 50..51 MultInit_SXP, SXN
    0x9B, 0x9B,                   // 52..53 MultInit_SYP, SYN
    0x92, 0x8D,                   // 54..55 MultInit_TP, TN
    0x9B,                         // 56 MultInit_RT
    0x9A,                         // 57 MultInit_LT
    0x00, 0x00,                   // 58..59 Center_Area
    0x00, 0x00, 0x00,             // 60..62 Center_Reduc, Center_Shift, Center_BM
};

inline const std::vector<std::string> LAST_STEP_RESULT_LINES{
    "Slew X: Mul.Init+:0xA0, Mul.Init-:0xA0",
    "Slew Y: Mul.Init+:0x9B, Mul.Init-:0x9B",
    "TRIM: Mul.Init+:0x92, Mul.Init-:0x8D",
    "LEFT Throttle: Min:0x0640, IdleSize:0x12EB, Mul.Init:0x9A",
    "RIGHT Throttle: Min:0x0640, IdleSize:0x1399, Mul.Init:0x9B",
    "Idle Btn Start = 0x863D\n",
    "Idle Btn Stop  = 0x8C7B\n",
};

// The record after the last step: the defaults file's fields and the results above.
inline CalibrationRecord LastStepRecord() {
    CalibrationRecord record = CalibrationRecordStartState();
    record.TrimCenDZ = 5;
    record.Standard_DZ_SX = 4;
    record.Standard_DZ_SY = 4;
    record.Standard_DZ_T = 2;
    record.Standard_DZ_LT = 3;
    record.Standard_DZ_RT = 3;
    record.Idle_Btn_Start = 0x863D;
    record.Idle_Btn_Stop = 0x8C7B;
    record.Initial_Min_T = 0x8000;
    record.Initial_Min_LT = 0x0640;
    record.Initial_Min_RT = 0x0640;
    record.IdleSize_LT = 0x12EB;
    record.IdleSize_RT = 0x1399;
    record.MultInit_SXP = 0xA0;
    record.MultInit_SXN = 0xA0;
    record.MultInit_SYP = 0x9B;
    record.MultInit_SYN = 0x9B;
    record.MultInit_TP = 0x92;
    record.MultInit_TN = 0x8D;
    record.MultInit_LT = 0x9A;
    record.MultInit_RT = 0x9B;
    return record;
}
