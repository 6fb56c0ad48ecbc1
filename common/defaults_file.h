#pragma once
// Where the dialog and talvek-cli find the defaults file, in one place, so that both take the
// same parameters and idle button ratios from the same file.

#include <string>
#include <vector>

#include "calibration/calibration_record.h"

// What the lookup found: the file it took or refused, and why it refused it.
struct DefaultsFileReport {
    std::string path;                  // empty when no defaults file was there at all
    std::vector<std::string> problems; // empty when the file was loaded
    bool notAFile = false;             // a folder, a pipe or a device stands under that name
};

// The folders the defaults file is looked for in, in the order they are tried: the working
// folder, the user's configuration folder, then the folders an administrator or an installer
// fills for every user of the machine (on Linux each of $XDG_CONFIG_DIRS, /etc/xdg by default,
// with talvek-calibration below it; on Windows the program's own folder). A folder the system
// names none for is left out; the working folder is "." when it cannot be named.
std::vector<std::string> DefaultsFileFolders();

// Loads talvek_calibration.txt from the first of DefaultsFileFolders() that holds one into
// `record`, which starts from the record's start state either way. The first file that is there
// decides: it counts as loaded only when it can be read and it passes the strict reading,
// setting every parameter the calibration takes from it (PARAMETERS_FROM_DEFAULTS), once, to a
// number that fits, and the ratios, when given, to numbers from 0 up. 1 when loaded; 0 with the
// record at the start state, and, when a file was there, its path and what is wrong with it in
// *report.
int LoadDefaultsFile(CalibrationRecord& record, DefaultsFileReport* report = nullptr);
