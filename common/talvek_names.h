#pragma once
// Names that the dialog and talvek-cli must agree on.

// The defaults file, read from the folder the dialog is started in; talvek-cli takes its idle
// button ratios from it for dumps and backups, as the dialog's own dump does.
constexpr const char* DEFAULTS_FILE_NAME = "talvek_calibration.txt";
