#pragma once
// Where the dialog and talvek-cli find the defaults file, in one place, so that both take the
// same parameters and idle button ratios from the same file.

#include <string>
#include <vector>

#include "calibration/calibration_record.h"

// The folders the defaults file is looked for in, in the order they are tried: the working
// folder, the user's configuration folder, then the folders an administrator or an installer
// fills for every user of the machine (on Linux each of $XDG_CONFIG_DIRS, /etc/xdg by default,
// with talvek-calibration below it; on Windows the program's own folder). A folder the system
// names none for is left out; the working folder is "." when it cannot be named.
std::vector<std::string> DefaultsFileFolders();

// Loads talvek_calibration.txt from the first of DefaultsFileFolders() that holds one into
// `record`, which starts from the record's start state either way. 1 when one was there and
// read, 0 when none (record left at the start state).
int LoadDefaultsFile(CalibrationRecord& record);
