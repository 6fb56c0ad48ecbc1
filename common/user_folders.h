#pragma once
// Where the user keeps this tool's files outside the working folder.

#include <string>

// The user's configuration folder for this tool, without a trailing separator:
// $XDG_CONFIG_HOME/talvek-calibration (default ~/.config/talvek-calibration) on Linux, the
// roaming application data folder's TalvekCalibration on Windows. Empty when the system names
// none (no absolute XDG_CONFIG_HOME and no HOME).
std::string UserConfigFolder();

// The folder name joined with a file name by the system's separator.
std::string JoinFolderPath(const std::string& folder, const char* name);
