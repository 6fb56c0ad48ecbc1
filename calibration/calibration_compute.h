#pragma once
// The calibration parameters derived from the axis extremes, and the seven result lines.

#include <array>
#include <string>

#include "calibration/axis_capture.h"
#include "calibration/calibration_record.h"

// Computes from one snapshot of the capture into the record. Returns 1 when computed, 0 when
// the capture holds no report (a lever or trim minimum above its maximum): the record is then
// unchanged.
int ComputeCalibration(const AxisCapture& capture, CalibrationRecord& record);
int ComputeCalibration(const AxisCaptureSnapshot& capture, CalibrationRecord& record);

using CalibrationResultLines = std::array<std::string, 7>;
CalibrationResultLines FormatCalibrationResults(const CalibrationRecord& record);
