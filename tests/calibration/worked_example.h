#pragma once
// The calibration's worked example, shared by the arithmetic's tests and the travel check's:
// dead zones LT 2, RT 3, T 4, SX and SY 2; slew shift counts 5; ratios 33 and 66 (the start
// state's); and the axis extremes the user's movements left.

#include "calibration/axis_capture.h"
#include "calibration/calibration_record.h"

inline CalibrationRecord WorkedExampleRecord() {
    CalibrationRecord r = CalibrationRecordStartState();
    r.Standard_DZ_LT = 0x02;
    r.Standard_DZ_RT = 0x03;
    r.Standard_DZ_T = 0x04;
    r.Standard_DZ_SX = 0x02;
    r.Standard_DZ_SY = 0x02;
    r.MultShifts_SX = 5;
    r.MultShifts_SY = 5;
    return r;
}

inline AxisCaptureSnapshot WorkedExampleCapture() {
    AxisCaptureSnapshot c;
    c.LT = {0x0200, 0xFE00, 0xE800};
    c.RT = {0x0300, 0xFD00, 0xE600};
    c.T = {0x0400, 0xFC00, 0x8100};
    c.SX = {0x5000, 0xA800, 0x8000};
    c.SY = {0x5C00, 0xA000, 0x8000};
    return c;
}
