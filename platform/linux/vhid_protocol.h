#pragma once
// The virtual HID device protocol, shared by the host side (the platform layer) and any
// device program: where device sockets live, which names are allowed, the hello message that
// opens every connection, and the ownership checks on the directory and its sockets.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr uint8_t VHID_MAGIC[4] = {'V', 'H', 'I', 'D'};
constexpr uint8_t VHID_PROTOCOL_VERSION = 1;
constexpr uint8_t VHID_BUS_USB = 3;
constexpr size_t VHID_HELLO_HEADER_SIZE = 14;
constexpr size_t VHID_MAX_DESCRIPTOR_SIZE = 4096;
constexpr size_t VHID_MAX_NAME_LENGTH = 64;
// Longest product name a host keeps from a hello; the rest of a longer one is dropped.
constexpr size_t VHID_MAX_PRODUCT_NAME = 1024;
// Room for the largest hello a host keeps, and for any report either side sends.
constexpr size_t VHID_MAX_MESSAGE_SIZE =
    VHID_HELLO_HEADER_SIZE + VHID_MAX_DESCRIPTOR_SIZE + VHID_MAX_PRODUCT_NAME;
constexpr int VHID_HELLO_TIMEOUT_MS = 1000;
constexpr const char* VHID_SOCKET_SUFFIX = ".sock";

struct VhidHello {
    uint8_t version = VHID_PROTOCOL_VERSION;
    uint8_t bus_type = VHID_BUS_USB;
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    uint16_t release = 0;
    std::vector<uint8_t> descriptor; // 1 to VHID_MAX_DESCRIPTOR_SIZE bytes
    std::string product_name;        // UTF-8, may be empty
};

// ---- Directory and names ----

// The device directory for the given XDG_RUNTIME_DIR value (null or relative: not used) and
// user id: "<xdg>/virtual-hid" or "/tmp/virtual-hid-<uid>". No trailing slash.
std::string VhidDirectoryFor(const char* xdg_runtime_dir, unsigned uid);
// The device directory of this process (its environment and real user id).
std::string VhidDirectory();

// 1 to 64 characters of A-Z a-z 0-9 . _ -
bool VhidIsValidName(std::string_view name);
// "<name>.sock" with a valid name: stores the name and returns 1; anything else: 0.
int VhidParseSocketFileName(std::string_view file_name, std::string* name);
// "<dir>/<name>.sock", or "" when the name is not valid.
std::string VhidSocketPath(const std::string& dir, std::string_view name);

// ---- Hello ----

// Builds the hello. 0 when the descriptor is empty or longer than 4096 bytes, or the
// product name is longer than VHID_MAX_PRODUCT_NAME.
int VhidEncodeHello(const VhidHello& hello, std::vector<uint8_t>* message);
// Parses a received first message. 0 unless it is a complete hello of protocol version 1
// with a descriptor of 1 to 4096 bytes; the product name is what follows the descriptor.
int VhidParseHello(const uint8_t* message, size_t size, VhidHello* hello);

// ---- Ownership checks ----

// Host side: 1 when dir is a real directory (not a symbolic link) owned by uid that gives no
// permission to group or others.
int VhidCheckDirectory(const std::string& dir, unsigned uid);
// Host side: 1 when path is a socket (not a symbolic link) owned by uid.
int VhidCheckSocket(const std::string& path, unsigned uid);
// Device side: creates the directory with mode 0700 when missing, then checks it as a host
// would. 0 (errno set) when it cannot be created or is not safe to use.
int VhidCreateDirectory(const std::string& dir);
