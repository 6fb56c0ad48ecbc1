#pragma once
// The default extension of a save dialog, for front ends whose file chooser does not add it.

#include <string>

// `path` with ".<extension>" added when its file name holds no dot at all; a name with any
// dot in it is taken as the user typed it.
std::string WithDefaultExtension(const std::string& path, const char* extension);
