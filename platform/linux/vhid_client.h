#pragma once
// The host end of a virtual HID device connection.

#include <string>

#include "platform/linux/vhid_protocol.h"

// Checks the socket's directory and the socket as the protocol asks, connects, checks that the
// peer runs as this user, and receives the hello within timeout_ms. 1 with the connected
// (non-blocking) socket in *fd, or 0 with errno set and nothing left open.
int VhidConnect(const std::string& path, int timeout_ms, int* fd, VhidHello* hello);
