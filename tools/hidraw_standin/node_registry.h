#pragma once
// The hidraw nodes the stand-in shows: one per virtual HID device socket in the device
// directory. A device gets the lowest free number when its socket appears and keeps it until
// the socket goes away, as the kernel hands out hidraw minors; a device plugged in again is a
// new node.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>
#include <time.h>

#include "platform/linux/vhid_protocol.h"

// A character device major no real driver is given on an ordinary system.
constexpr unsigned kStandinMajor = 3839;

struct StandinNode {
    unsigned number = 0;
    std::string socket_path;
    std::string socket_name; // file name, "<name>.sock"
    ino_t inode = 0;
    struct timespec changed = {};
    bool have_hello = false;
    VhidHello hello;
};

// Lists the device directory again and updates the nodes; returns a copy of them, by number.
std::vector<StandinNode> RescanNodes();
// The node with this number after a fresh listing, with its hello fetched (connecting once);
// 0 when there is no such node or the device does not greet.
int FindNodeWithHello(unsigned number, StandinNode* node);
// The number the socket file name was last given (its node may be gone); 0 when none.
int NumberOfSocketName(const std::string& socket_name, unsigned* number);

// "/dev/hidrawN" parsed; 0 for any other path.
int ParseNodePath(const char* path, unsigned* number);
std::string NodePath(unsigned number);
