// hidraw's semantics on top of a virtual HID device connection.

#include "tools/hidraw_standin/node_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/linux/vhid_client.h"
#include "tools/hidraw_standin/fake_tree.h"
#include "tools/hidraw_standin/next_call.h"
#include "tools/hidraw_standin/standin_log.h"

namespace {

// hidraw refuses writes outside these sizes (a report number and at least one byte, at most
// the largest HID report buffer).
constexpr size_t kMinWrite = 2;
constexpr size_t kMaxWrite = 4096;
// How long an open waits for a device whose socket has just appeared.
constexpr int kConnectPatienceMs = 10000;

struct OpenNodeState {
    StandinNode node;
    bool gone = false;
    bool has_feature_reports = false;
};

std::mutex g_mutex;
std::map<int, OpenNodeState> g_open;

// Whether the descriptor declares any Feature main item (tag 0xB, type main).
bool DeclaresFeatureReports(const std::vector<uint8_t>& descriptor) {
    size_t at = 0;
    while (at < descriptor.size()) {
        const uint8_t prefix = descriptor[at];
        if (prefix == 0xFE) { // long item: data size in the next byte
            if (at + 1 >= descriptor.size())
                return false;
            at += 3 + descriptor[at + 1];
            continue;
        }
        const size_t size = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
        if ((prefix & 0xFC) == 0xB0)
            return true;
        at += 1 + size;
    }
    return false;
}

void MarkGone(int fd) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto open = g_open.find(fd);
    if (open != g_open.end())
        open->second.gone = true;
}

int CopyString(const std::string& text, void* argument, unsigned length) {
    // As hidraw: at most length bytes, NUL-terminated when it fits; the count copied.
    const size_t count = std::min<size_t>(text.size() + 1, length);
    if (count > 0) {
        std::memcpy(argument, text.c_str(), count);
    }
    return static_cast<int>(count);
}

} // namespace

int OpenNode(unsigned number, int flags) {
    // A device whose socket has just appeared (the plug a watch on /dev reports) may not
    // listen or greet yet: keep trying while its socket is there.
    StandinNode node;
    int fd = -1;
    VhidHello hello;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectPatienceMs);
    for (;;) {
        if (FindNodeWithHello(number, &node) &&
            VhidConnect(node.socket_path, VHID_HELLO_TIMEOUT_MS, &fd, &hello))
            break;
        const std::vector<StandinNode> nodes = RescanNodes();
        const bool listed = std::any_of(nodes.begin(), nodes.end(),
                                        [&](const StandinNode& n) { return n.number == number; });
        if (!listed || std::chrono::steady_clock::now() > deadline) {
            StandinLog("open hidraw%u: %s", number,
                       listed ? "the device does not answer" : "no such node");
            errno = listed ? ENODEV : ENOENT;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The connection starts non-blocking; a node opened without O_NONBLOCK blocks in read().
    if ((flags & O_NONBLOCK) == 0)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if ((flags & O_CLOEXEC) == 0)
        fcntl(fd, F_SETFD, 0);
    OpenNodeState state;
    state.node = std::move(node);
    state.has_feature_reports = DeclaresFeatureReports(state.node.hello.descriptor);
    StandinLog("open hidraw%u: fd %d", number, fd);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_open[fd] = std::move(state);
    return fd;
}

bool IsNodeFd(int fd) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_open.count(fd) != 0;
}

int NodeRead(int fd, void* buffer, size_t count, ssize_t* result) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto open = g_open.find(fd);
        if (open == g_open.end())
            return 0;
        if (open->second.gone) {
            errno = EIO; // hidraw's answer once its device has gone
            *result = -1;
            return 1;
        }
    }
    STANDIN_NEXT(read);
    // One message is one report; a smaller buffer gets the report's first bytes, as hidraw.
    ssize_t size = next(fd, buffer, count);
    if (size == 0 && count > 0) {
        StandinLog("fd %d: the device closed the connection", fd);
        MarkGone(fd); // the device closed the connection: unplugged
        errno = EIO;
        size = -1;
    } else if (size < 0 && (errno == ECONNRESET || errno == ENOTCONN)) {
        MarkGone(fd);
        errno = EIO;
    }
    *result = size;
    return 1;
}

int NodeWrite(int fd, const void* buffer, size_t count, ssize_t* result) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto open = g_open.find(fd);
        if (open == g_open.end())
            return 0;
        if (open->second.gone) {
            errno = ENODEV;
            *result = -1;
            return 1;
        }
    }
    if (count < kMinWrite || count > kMaxWrite) {
        errno = EINVAL;
        *result = -1;
        return 1;
    }
    // The report number first, then the data: exactly what the device protocol carries.
    ssize_t sent = send(fd, buffer, count, MSG_NOSIGNAL);
    if (sent < 0 && (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN)) {
        MarkGone(fd);
        errno = ENODEV;
    }
    *result = sent;
    return 1;
}

int NodeIoctl(int fd, unsigned long request, void* argument, int* result) {
    OpenNodeState state;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto open = g_open.find(fd);
        if (open == g_open.end())
            return 0;
        state = open->second;
    }
    *result = -1;
    if (state.gone) {
        errno = ENODEV;
        return 1;
    }
    const VhidHello& hello = state.node.hello;
    const unsigned length = _IOC_SIZE(request);
    if (request == HIDIOCGRDESCSIZE) {
        *static_cast<int*>(argument) = static_cast<int>(hello.descriptor.size());
        *result = 0;
    } else if (request == HIDIOCGRDESC) {
        auto* descriptor = static_cast<struct hidraw_report_descriptor*>(argument);
        if (descriptor->size > HID_MAX_DESCRIPTOR_SIZE) {
            errno = EINVAL;
            return 1;
        }
        const size_t count = std::min<size_t>(descriptor->size, hello.descriptor.size());
        std::memcpy(descriptor->value, hello.descriptor.data(), count);
        *result = 0;
    } else if (request == HIDIOCGRAWINFO) {
        auto* info = static_cast<struct hidraw_devinfo*>(argument);
        info->bustype = hello.bus_type;
        info->vendor = static_cast<__s16>(hello.vendor_id);
        info->product = static_cast<__s16>(hello.product_id);
        *result = 0;
    } else if (_IOC_TYPE(request) == 'H' && _IOC_DIR(request) == _IOC_READ &&
               _IOC_NR(request) == _IOC_NR(HIDIOCGRAWNAME(0))) {
        *result = CopyString(HidNameOf(state.node), argument, length);
    } else if (_IOC_TYPE(request) == 'H' && _IOC_DIR(request) == _IOC_READ &&
               _IOC_NR(request) == _IOC_NR(HIDIOCGRAWPHYS(0))) {
        *result = CopyString(HidPhysOf(state.node), argument, length);
    } else if (_IOC_TYPE(request) == 'H' && _IOC_DIR(request) == _IOC_READ &&
               _IOC_NR(request) == _IOC_NR(HIDIOCGRAWUNIQ(0))) {
        *result = CopyString("", argument, length); // no serial number
    } else if (_IOC_TYPE(request) == 'H' && _IOC_DIR(request) == (_IOC_READ | _IOC_WRITE) &&
               _IOC_NR(request) >= _IOC_NR(HIDIOCSFEATURE(0)) &&
               _IOC_NR(request) <= _IOC_NR(HIDIOCGOUTPUT(0)) &&
               _IOC_NR(request) != _IOC_NR(HIDIOCGRAWUNIQ(0))) {
        // Feature (and input or output) reports by request: a device without them stalls
        // the request, which hidraw reports as EPIPE; the device protocol carries none, so a
        // device that declares them cannot be asked either.
        errno = state.has_feature_reports ? EOPNOTSUPP : EPIPE;
    } else {
        errno = ENOTTY; // not a hidraw request (an input device's EVIOCGBIT, say)
    }
    return 1;
}

void FillNodeStat(unsigned number, struct stat* info) {
    std::memset(info, 0, sizeof(*info));
    info->st_mode = S_IFCHR | 0600;
    info->st_rdev = makedev(kStandinMajor, number);
    info->st_dev = makedev(0, 5);
    info->st_ino = 0x7A000000u + number;
    info->st_nlink = 1;
    info->st_uid = getuid();
    info->st_gid = getgid();
    info->st_blksize = 4096;
}

int NodeFstat(int fd, struct stat* info) {
    unsigned number;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto open = g_open.find(fd);
        if (open == g_open.end())
            return 0;
        number = open->second.node.number;
    }
    FillNodeStat(number, info);
    return 1;
}

void ForgetFd(int fd) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_open.erase(fd);
}
