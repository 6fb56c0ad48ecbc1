#pragma once
// The calibration parameters derived from the axis extremes, and the seven result lines.

#include <array>
#include <string>

#include "calibration/axis_capture.h"
#include "calibration/calibration_record.h"

// Whether the capture saw a report: a lever or trim whose minimum is still above its maximum
// never did, and there is nothing measured to compute from.
bool CaptureHoldsReport(const AxisCaptureSnapshot& capture);

// Computes from one snapshot of the capture into the record. Returns 1 when computed, 0 when
// the capture holds no report (a lever or trim minimum above its maximum): the record is then
// unchanged.
int ComputeCalibration(const AxisCapture& capture, CalibrationRecord& record);
int ComputeCalibration(const AxisCaptureSnapshot& capture, CalibrationRecord& record);

// What the computation takes from the defaults file rather than from the axes: the parameters
// it leaves as the file gave them and the write sends (TrimCenDZ, the Center fields, the shift
// counts of the trim and the levers), the dead zones it reads, and the slew shift counts it
// starts from. A defaults file must set every one of them, or the write would send zeros that
// no file gave. (The two ratios have start values of their own.)
constexpr const char* PARAMETERS_FROM_DEFAULTS[] = {
    "TrimCenDZ",      "Standard_DZ_SX", "Standard_DZ_SY", "Standard_DZ_T", "Standard_DZ_RT",
    "Standard_DZ_LT", "MultShifts_SX",  "MultShifts_SY",  "MultShifts_T",  "MultShifts_RT",
    "MultShifts_LT",  "Center_Area",    "Center_Reduc",   "Center_Shift",  "Center_BM",
};

using CalibrationResultLines = std::array<std::string, 7>;
CalibrationResultLines FormatCalibrationResults(const CalibrationRecord& record);
