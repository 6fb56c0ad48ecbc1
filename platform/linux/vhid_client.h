#pragma once
// The host end of a virtual HID device connection.

#include <string>
#include <vector>

#include "platform/linux/vhid_protocol.h"

// Checks the socket's directory and the socket as the protocol asks, connects, checks that the
// peer runs as this user, and receives the hello within timeout_ms. 1 with the connected
// (non-blocking) socket in *fd, or 0 with errno set and nothing left open.
int VhidConnect(const std::string& path, int timeout_ms, int* fd, VhidHello* hello);

// What one device of VhidCollectHellos gave.
struct VhidProbeResult {
    bool answered = false; // a valid hello came in time
    VhidHello hello;
};

// Connects to every path at once and waits for all their hellos together, with one deadline of
// timeout_ms shared by all: devices that never answer cost that deadline once, not each.
// Every connection is closed again. One result per path, in the same order.
std::vector<VhidProbeResult> VhidCollectHellos(const std::vector<std::string>& paths,
                                               int timeout_ms);
