/*
 * Plays the host's side of a virtual HID device over a Unix socket. A test connects, owns and
 * closes the returned descriptor, and passes it to the send and receive calls; SOCK_SEQPACKET
 * keeps message boundaries, so one receive yields one message. The hello parser works on bytes
 * already received and touches no socket.
 */
#include "tests/tools/vhid_test_client.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int ConnectVirtualHid(const std::string& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Equality is refused too, as the terminating zero needs a place.
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

Received ReceiveMessage(int fd, int timeout_ms) {
    Received result;
    pollfd p = {fd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    // A failed poll is reported as Timeout, like a real one.
    if (ready <= 0)
        return result;
    uint8_t buffer[8192];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
        result.status = ReceiveStatus::Closed;
        return result;
    }
    result.status = ReceiveStatus::Message;
    result.bytes.assign(buffer, buffer + n);
    return result;
}

bool SendMessage(int fd, const std::vector<uint8_t>& bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::optional<ParsedHello> ParseHello(const std::vector<uint8_t>& m) {
    if (m.size() < 14 || std::memcmp(m.data(), "VHID", 4) != 0)
        return std::nullopt;
    auto le16 = [&m](size_t at) { return static_cast<uint16_t>(m[at] | (m[at + 1] << 8)); };
    ParsedHello hello;
    hello.version = m[4];
    hello.bus = m[5];
    hello.vendor_id = le16(6);
    hello.product_id = le16(8);
    hello.release = le16(10);
    size_t length = le16(12);
    // The descriptor must fit in the message: length 60 needs at least 74 bytes. Whatever follows
    // is the name, which may be empty.
    if (length < 1 || length > 4096 || 14 + length > m.size())
        return std::nullopt;
    hello.descriptor.assign(m.begin() + 14, m.begin() + 14 + length);
    hello.product_name.assign(m.begin() + 14 + length, m.end());
    return hello;
}
