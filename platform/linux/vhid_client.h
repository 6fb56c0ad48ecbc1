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
// One result per path, in the same order. Every connection is closed again; with `keep`, those
// that answered are kept instead (see VhidTakeKeptConnection), in place of any kept before.
std::vector<VhidProbeResult> VhidCollectHellos(const std::vector<std::string>& paths,
                                               int timeout_ms, bool keep = false);

// The connection a listing kept for `path`, still open at the device's end, and its hello: 1
// with them in *fd and *hello, now the caller's; 0 when none is kept. An open that follows a
// listing takes it instead of connecting again.
int VhidTakeKeptConnection(const std::string& path, int* fd, VhidHello* hello);

// Closes the connections a listing kept and nobody took.
void VhidCloseKeptConnections();
