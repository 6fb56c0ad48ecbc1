#pragma once
// What talvek-cli does differently on Linux and on Windows: the terminal, device paths and the
// advice when a throttle cannot be opened for want of permission.

#include <cstdio>
#include <string>

// True when `out` is a terminal that takes cursor movements (on Windows, a console with
// virtual terminal processing, which this turns on when it can); false for files and pipes.
bool CanRedrawInPlace(FILE* out);

// The errno with which the current user is refused read and write access to the device at
// `path`, or 0. Windows tells this through the open's own error, so there it is always 0.
int DeviceAccessErrno(const std::string& path);

// What to do when the system refused to open the throttle for want of permission.
const char* DevicePermissionAdvice();

// Writes `content` to `out` byte for byte and flushes it: 1, or 0 when not all of it was
// written. On Windows a text-mode stream such as standard output would write each line feed as
// CR LF, and a line that already ends in CR LF would get a second CR; here it is written as it is.
int WriteBytesAsTheyAre(FILE* out, const std::string& content);

// Writes `content` to a new file beside `path` and puts it in place of `path` only once it is
// written whole, so a write that fails (full disk, a file size limit) leaves the old file as it
// was. A name that is not a regular file (a terminal, a pipe) is written in place. 1, or 0 with
// a one-line message in *error.
int ReplaceFileContent(const std::string& path, const std::string& content, std::string* error);
