#pragma once
// A raw host-side client of a virtual HID device, written from the contract alone, for tests.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Generous: tests share a slow, loaded machine.
constexpr int TEST_WAIT_MS = 5000;

// Connects to the socket; -1 when the connect fails.
int ConnectVirtualHid(const std::string& path);

enum class ReceiveStatus { Message, Timeout, Closed };
struct Received {
    ReceiveStatus status = ReceiveStatus::Timeout;
    std::vector<uint8_t> bytes;
};
Received ReceiveMessage(int fd, int timeout_ms = TEST_WAIT_MS);
bool SendMessage(int fd, const std::vector<uint8_t>& bytes);

struct ParsedHello {
    uint8_t version = 0;
    uint8_t bus = 0;
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    uint16_t release = 0;
    std::vector<uint8_t> descriptor;
    std::string product_name;
};
// Parses the hello as the contract lays it out; nullopt when it is not one.
std::optional<ParsedHello> ParseHello(const std::vector<uint8_t>& message);
