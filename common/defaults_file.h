#pragma once
// Where the dialog and talvek-cli find the defaults file, in one place, so that both take the
// same parameters and idle button ratios from the same file.

#include "calibration/calibration_record.h"

// Loads talvek_calibration.txt from the working folder or, failing that, from the user's
// configuration folder, into `record`, which starts from the record's start state either way.
// 1 when one of them was there and read, 0 when neither (record left at the start state).
int LoadDefaultsFile(CalibrationRecord& record);
