#pragma once
// The part of /dev and /sys the stand-in adds for its nodes, laid out as the kernel lays out a
// USB HID device's hidraw node:
//   /dev/hidrawN                                    the node
//   /sys/class/hidraw/hidrawN -> .../hidraw/hidrawN  uevent (MAJOR, MINOR, DEVNAME), dev,
//                                                   subsystem, device -> the hid device
//   /sys/dev/char/MAJOR:MINOR -> the same
//   .../0003:VVVV:PPPP.XXXX                         the hid device: uevent (HID_ID, HID_NAME,
//                                                   HID_PHYS, HID_UNIQ), report_descriptor
//   its parent N-1:1.0, the usb_interface, and N-1, the usb_device: idVendor, idProduct,
//   bcdDevice, manufacturer, product, uevent (PRODUCT=v/p/bcd)
// Link targets are given as absolute paths.

#include <string>
#include <vector>

#include "tools/hidraw_standin/node_registry.h"

enum class FakeKind { Directory, File, Link, Node };

struct FakeEntry {
    FakeKind kind = FakeKind::File;
    std::string content; // a file's bytes, or a link's absolute target
    unsigned number = 0; // the node it belongs to
};

// Whether the path lies where the stand-in adds entries; cheap, touches nothing.
bool IsFakeTreeCandidate(const char* path);
// Looks the absolute path up, following links on the way (and the last one when follow_last).
// 1 with the entry and the path it resolved to; 0 when the stand-in has no such entry.
int LookUpFakePath(const char* path, bool follow_last, FakeEntry* entry, std::string* resolved);
// The names the stand-in adds to a directory ("/dev", "/sys/class/hidraw", or one of its own).
std::vector<std::string> FakeDirectoryNames(const std::string& resolved_dir);
// The nodes that greet, by number, with their hellos.
std::vector<StandinNode> GreetingNodes();

// What sysfs shows of a node, for the ioctls that ask the same things.
std::string HidPhysOf(const StandinNode& node);
std::string HidNameOf(const StandinNode& node);
