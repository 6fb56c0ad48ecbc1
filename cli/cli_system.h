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
