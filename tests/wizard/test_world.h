#pragma once
// What the wizard tests and the dialog tests share: a private world for each test (its own
// working folder for the defaults file, virtual-HID folder, empty sysfs tree and backup
// folder, so that only the test's own virtual throttle is found), generous waits, and steps 1
// to 6 carried out as a user does them.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "calibration/axis_capture.h"
#include "tests/wizard/complete_defaults.h"
#include "tools/virtual_throttle/virtual_throttle.h"

struct TestWorld {
    std::string root; // with work/, runtime/, sys/, dev/, state/ and config/ below it
    std::string oldCwd;
};

// Makes the folders, enters work/ and points the environment and the platform layer at the
// world: 1, or 0 when the folders cannot be made.
int EnterTestWorld(TestWorld& world);
void LeaveTestWorld(TestWorld& world);

// Writes talvek_calibration.txt into the working folder: 1 when written.
int WriteDefaultsFile(const std::string& content);

// Polls `condition` until it holds or `limit` passes; returns its last value.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

// Whether the capture has seen the throttle at `axes`: levers and trim current, the slew within
// its extremes (the slew's current values stay at the middle).
bool CaptureShows(const AxisCapture& capture, const VirtualAxes& axes);

// The write requests (command 0x03) the throttle received.
std::vector<ReceivedReport> WriteRequestsOf(VirtualThrottle* throttle);

// {1, 2, ..., last}
std::vector<int> StepsUpTo(int last);

// The slew as released at step 3, levers nudged so that a wait sees the report arrive: the
// centres the last step writes.
constexpr VirtualAxes RELEASED_SLEW{0x8100, 0x7F00, 0x8000, 1, 2};

// Steps 1 to 6 as a user does them, the throttle moving as each instruction asks; stops at
// step 6, its instruction carried out, so the next SPACE runs the last step.
void RunStepsOneToSix(const std::function<bool()>& pressSpace,
                      const std::function<void(const VirtualAxes&)>& moveThrottle);
// The same from step 2 shown: what a user does again after the wizard went back to step 2.
void RunStepsTwoToSix(const std::function<bool()>& pressSpace,
                      const std::function<void(const VirtualAxes&)>& moveThrottle);
