#pragma once
// The device side of the virtual-HID rules: where sockets live, valid names, the hello.

#include <cstdint>
#include <string>
#include <vector>

bool IsValidVirtualHidName(const std::string& name);
// $XDG_RUNTIME_DIR/virtual-hid when that is an absolute path, else /tmp/virtual-hid-<uid>.
std::string DefaultVirtualHidDirectory();
// Creates the directory (0700) when missing; 0 with the reason when it exists but is not a
// private directory of this user, since a host would not look there.
int PrepareVirtualHidDirectory(const std::string& directory, std::string* error);
std::vector<uint8_t> EncodeVirtualHidHello(uint16_t vendor_id, uint16_t product_id,
                                           uint16_t release,
                                           const std::vector<uint8_t>& report_descriptor,
                                           const std::string& product_name);
// A socket file owned by this user that nothing listens on any more.
bool IsStaleSocket(const std::string& path);
