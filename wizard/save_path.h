#pragma once
// The rules of the dump's save path, the same whichever save dialog the front end shows: the
// default extension, and what the replace question names.

#include <string>

// `path` with ".<extension>" added when its file name holds no dot at all; a name with any
// dot in it is taken as the user typed it.
std::string WithDefaultExtension(const std::string& path, const char* extension);

// The file name of `path`, without its folder.
std::string FileNameOf(const std::string& path);

// Whether anything (a file, a folder, a link) is there under that name.
bool PathExists(const std::string& path);
