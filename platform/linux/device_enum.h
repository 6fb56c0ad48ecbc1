#pragma once
// Discovery of the attached HID devices: hidraw nodes from sysfs, then the virtual HID
// devices in this user's device directory.

#include <cstdint>
#include <string>
#include <vector>

struct HidDeviceInfo {
    std::string path; // /dev/hidrawN, or the virtual device's socket path
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    uint16_t release = 0;
    std::string product_name;
    uint16_t usage_page = 0; // first top-level application collection
    uint16_t usage = 0;
    bool is_game_controller = false;
};

// hidraw devices in number order, then virtual devices in name order. Devices whose report
// descriptor cannot be read or parsed are left out. With `keepConnections` the connections to
// the virtual devices are kept for an open that follows (see VhidTakeKeptConnection).
std::vector<HidDeviceInfo> EnumerateHidDevices(bool keepConnections = false);

// Parts of the listing, for tests.
std::vector<HidDeviceInfo> EnumerateHidrawDevices();
std::vector<HidDeviceInfo> EnumerateVirtualDevices(bool keepConnections = false);

// "HID_ID=0003:00001209:00000001" and "HID_NAME=..." lines of a hidraw device's uevent file.
int ParseHidUevent(const std::string& text, uint16_t* vendor_id, uint16_t* product_id,
                   std::string* name);
