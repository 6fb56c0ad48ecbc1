/*
 * Finds the one throttle a command is to use, opens it, and turns each failure into a line that
 * says what to do next. A ThrottleSession holds the connection from its constructor, which
 * installs the report hook, to its destructor, which shuts it down; ConnectThrottle does the
 * choosing and opening in between. Reports pass through ForwardReport to the session's tap, so the
 * tap has to be set before the reader starts.
 */
#include "cli/cli_session.h"

#include <cerrno>
#include <cstring>

#include "cli/cli_system.h"

namespace {

// Forwards each report to the command's tap. The capture's slew centre latch keeps running:
// only restore uses the centres, and it sets them itself after stopping it.
void ForwardReport(void* context, const uint8_t* report, size_t length) {
    ThrottleSession& session = *static_cast<ThrottleSession*>(context);
    if (session.tap != nullptr)
        session.tap(session.tapContext, report, length);
}

std::string JoinPaths(const std::vector<const GameController*>& throttles) {
    std::string text;
    for (const GameController* throttle : throttles)
        text += (text.empty() ? "" : ", ") + PrintableText(throttle->path);
    return text;
}

} // namespace

const char NO_THROTTLE_MESSAGE[] = "no Corvix Ostrel throttle found; plug it in and retry "
                                   "('talvek-cli list --all' shows every game controller)";
const char NO_CONTROLLER_LIST_MESSAGE[] = "cannot list the attached game controllers; check that "
                                          "the system's HID support is working and retry";

ThrottleSession::ThrottleSession() {
    // Open failures come back as ThrottleOpenResult: no boxes here.
    ThrottleLinkHooks hooks;
    hooks.OnReport = ForwardReport;
    // ForwardReport gets the session back from this pointer, so the session must stay at its
    // address while connected; the header deletes copying.
    hooks.context = this;
    InitThrottleConnection(link, &capture, hooks);
}

// The body runs before the members are destroyed, so `capture` still exists while the connection
// shuts down.
ThrottleSession::~ThrottleSession() {
    ShutdownThrottleConnection(link);
}

std::string DescribeOpenFailure(const std::string& path, ThrottleOpenResult failure,
                                DWORD platformError, int accessErrno) {
    const std::string shown = PrintableText(path);
    // Tested before the kind of failure, so a refused access gets the permission advice whatever
    // `failure` says. Either the open's own error or the separate access check is enough.
    if (platformError == ERROR_ACCESS_DENIED || accessErrno == EACCES || accessErrno == EPERM)
        return "no permission to open the throttle at " + shown + "; " + DevicePermissionAdvice();
    if (failure == ThrottleOpenResult::NotAThrottle)
        return "the device at " + shown +
               " is not a Corvix Ostrel throttle (its vendor or "
               "product ID differs from what the list showed); run 'talvek-cli list' and retry";
    const char* text = OpenFailureText(failure);
    if (failure == ThrottleOpenResult::CreateFileFailed || text == nullptr)
        return "cannot open the throttle at " + shown + "; unplug it, plug it in again and retry";
    return "cannot open the throttle at " + shown + " (" + text +
           "); unplug it, plug it in again and retry";
}

int ConnectThrottle(ThrottleSession& session, const std::string& devicePath, std::string* error,
                    ReportReader reader) {
    std::vector<GameController> controllers;
    if (!ListGameControllersForOpen(session.link, controllers)) {
        *error = NO_CONTROLLER_LIST_MESSAGE;
        return 0;
    }
    // Points into `controllers`, which must not be changed while these pointers are in use.
    std::vector<const GameController*> throttles;
    for (const GameController& controller : controllers)
        if (controller.isThrottle)
            throttles.push_back(&controller);

    const GameController* chosen = nullptr;
    if (!devicePath.empty()) {
        const std::string wanted = CanonicalPath(devicePath);
        // The path may be typed exactly as listed or in another form that resolves to the same
        // one, such as a symbolic link on Linux. Without a break, the last match would win.
        for (const GameController* throttle : throttles)
            if (throttle->path == devicePath || CanonicalPath(throttle->path) == wanted)
                chosen = throttle;
        if (chosen == nullptr) {
            *error = "no Corvix Ostrel throttle at " + PrintableText(devicePath) +
                     "; see 'talvek-cli list' for the attached throttles";
            return 0;
        }
    } else {
        if (throttles.empty()) {
            *error = NO_THROTTLE_MESSAGE;
            return 0;
        }
        // With two or more attached, none is picked by list order; the message names their paths
        // for --device.
        if (throttles.size() > 1) {
            *error = std::to_string(throttles.size()) + " throttles are attached (" +
                     JoinPaths(throttles) + "); pick one with --device PATH";
            return 0;
        }
        chosen = throttles.front();
    }
    // Set before the open, so it names the chosen throttle even when opening it fails.
    session.devicePath = chosen->path;
    DWORD platformError = 0;
    const ThrottleOpenResult result =
        OpenThrottle(session.link, chosen->path, &platformError, reader);
    // The access check runs only after a failed open, to help explain it; it does not decide
    // whether to try.
    if (result != ThrottleOpenResult::Opened) {
        *error = DescribeOpenFailure(chosen->path, result, platformError,
                                     DeviceAccessErrno(chosen->path));
        return 0;
    }
    return 1;
}
