#pragma once
// The window of the virtual throttle: axis sliders, plug button and the parameter memory.

#include "tools/virtual_throttle/virtual_throttle.h"

// Runs the window until it is closed; the device stays owned by the caller. Returns the exit
// status for main.
int RunThrottleWindow(int argc, char** argv, VirtualThrottle* device);
