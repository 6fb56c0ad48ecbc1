#pragma once
// Finding and opening a throttle for one talvek-cli command, with the same discovery,
// connection and reader as the dialog, and messages that say what to do when it fails.

#include <cstdint>
#include <string>
#include <vector>

#include "calibration/axis_capture.h"
#include "common/printable_text.h"
#include "device/throttle_link.h"

// The path with symbolic links and relative parts resolved, or as given when it cannot be;
// on Windows, with its letters in lower case, as device paths there ignore case.
std::string CanonicalPath(const std::string& path);

// What to say when no throttle is attached.
extern const char NO_THROTTLE_MESSAGE[];
// What to say when the game controllers cannot be listed at all.
extern const char NO_CONTROLLER_LIST_MESSAGE[];

struct ThrottleSession {
    AxisCapture capture;
    ThrottleConnection link;
    std::string devicePath; // the throttle's path once ConnectThrottle has chosen it
    // Called on the reader thread with every input report; set before ConnectThrottle (which
    // must then start the reader).
    void (*tap)(void* context, const uint8_t* report, size_t length) = nullptr;
    void* tapContext = nullptr;

    ThrottleSession();
    ~ThrottleSession(); // closes the connection
    ThrottleSession(const ThrottleSession&) = delete;
    ThrottleSession& operator=(const ThrottleSession&) = delete;
};

// Opens the throttle at `devicePath`, or the only attached one when it is empty. 1 with the
// connection open, its reader running unless `reader` says None (a command that only runs
// memory transfers needs no reports); 0 with a one-line message in *error. The listing's
// connection to the throttle is the one opened: a device is connected to once.
int ConnectThrottle(ThrottleSession& session, const std::string& devicePath, std::string* error,
                    ReportReader reader = ReportReader::Run);

// The message for an open that failed at the given path.
std::string DescribeOpenFailure(const std::string& path, ThrottleOpenResult failure,
                                DWORD platformError, int accessErrno);
