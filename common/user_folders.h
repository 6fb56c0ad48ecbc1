#pragma once
// Where the user keeps this tool's files outside the working folder. On Windows the folders
// come in the ANSI code page, as the -A calls that open files under them take them.

#include <string>
#include <vector>

// The user's configuration folder for this tool, without a trailing separator:
// $XDG_CONFIG_HOME/talvek-calibration (default ~/.config/talvek-calibration) on Linux, the
// roaming application data folder's TalvekCalibration on Windows. Empty when the system names
// none (no absolute XDG_CONFIG_HOME and no home folder; on Windows none the code page can spell).
std::string UserConfigFolder();

// The user's folder for what this tool keeps between runs (the backups), without a trailing
// separator: $XDG_STATE_HOME/talvek-calibration (default ~/.local/state/talvek-calibration) on
// Linux, the local application data folder's TalvekCalibration on Windows. Empty as above.
std::string UserStateFolder();

// The folders where an administrator or an installer puts this tool's configuration for every
// user of the machine, in the order they are to be tried, without trailing separators: each
// absolute folder of $XDG_CONFIG_DIRS (/etc/xdg when it is unset or empty) with
// talvek-calibration below it on Linux; the folder of the running program on Windows. Empty
// when the system names none.
std::vector<std::string> MachineConfigFolders();

// The working folder, absolute; empty when the system cannot name it (removed, or on Windows
// a name the code page cannot spell).
std::string WorkingFolder();

// The folder name joined with a file name by the system's separator.
std::string JoinFolderPath(const std::string& folder, const char* name);
