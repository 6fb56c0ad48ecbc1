// The device side of the virtual-HID rules.

#include "tools/virtual_throttle/virtual_hid_device.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Covers what a virtual HID device needs before and while it meets a host: a name fit for a socket
// file, a private directory to put it in, the first message to send, and a test for a socket file
// left behind. The functions share no state. The accepted characters exclude '/', so a name cannot
// lead out of the directory.
bool IsValidVirtualHidName(const std::string& name) {
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::string DefaultVirtualHidDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value falls through to /tmp, where the user's number keeps the
    // directories of different users apart.
    if (runtime && runtime[0] == '/')
        return std::string(runtime) + "/virtual-hid";
    return "/tmp/virtual-hid-" + std::to_string(getuid());
}

int PrepareVirtualHidDirectory(const std::string& directory, std::string* error) {
    // An existing directory is no failure here; the check below decides whether it will do.
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = "Cannot create the directory " + directory + ": " + std::strerror(errno) +
                     ". Check that its parent exists and is writable.";
        return 0;
    }
    struct stat info = {};
    // lstat does not follow symbolic links, so a link to a directory is refused too. Any group or
    // other permission bit fails the mask: 0700 passes, 0750 does not.
    if (lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0) {
        if (error)
            *error = directory +
                     " is not a private directory of this user (a real directory, mode 0700), "
                     "so hosts would not look there. Remove it or choose another directory.";
        return 0;
    }
    return 1;
}

std::vector<uint8_t> EncodeVirtualHidHello(uint16_t vendor_id, uint16_t product_id,
                                           uint16_t release,
                                           const std::vector<uint8_t>& report_descriptor,
                                           const std::string& product_name) {
    std::vector<uint8_t> hello = {'V', 'H', 'I', 'D', 1, 3};
    // Low byte first: 0x1234 goes out as 34 12.
    auto put16 = [&hello](uint16_t value) {
        hello.push_back(static_cast<uint8_t>(value & 0xFF));
        hello.push_back(static_cast<uint8_t>(value >> 8));
    };
    put16(vendor_id);
    put16(product_id);
    put16(release);
    put16(static_cast<uint16_t>(report_descriptor.size()));
    hello.insert(hello.end(), report_descriptor.begin(), report_descriptor.end());
    // The name has no length in front of it; it takes up the rest of the message.
    hello.insert(hello.end(), product_name.begin(), product_name.end());
    return hello;
}

bool IsStaleSocket(const std::string& path) {
    struct stat info = {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != getuid())
        return false;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, since the copy below needs room for the closing
    // null.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A refused connection means the file is there but no process listens. Any other outcome,
    // success included, counts as not stale.
    bool refused = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
                   errno == ECONNREFUSED;
    close(fd);
    return refused;
}
