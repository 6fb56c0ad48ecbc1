#pragma once
// Where the user keeps this tool's files outside the working folder. On Windows the folders
// come in the ANSI code page, as the -A calls that open files under them take them.

#include <string>

// The user's configuration folder for this tool, without a trailing separator:
// $XDG_CONFIG_HOME/talvek-calibration (default ~/.config/talvek-calibration) on Linux, the
// roaming application data folder's TalvekCalibration on Windows. Empty when the system names
// none (no absolute XDG_CONFIG_HOME and no home folder; on Windows none the code page can spell).
std::string UserConfigFolder();

// The user's folder for what this tool keeps between runs (the backups), without a trailing
// separator: $XDG_STATE_HOME/talvek-calibration (default ~/.local/state/talvek-calibration) on
// Linux, the local application data folder's TalvekCalibration on Windows. Empty as above.
std::string UserStateFolder();

// The folder name joined with a file name by the system's separator.
std::string JoinFolderPath(const std::string& folder, const char* name);
