// hidraw's semantics on top of a virtual HID device connection.

#include "tools/hidraw_standin/node_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/linux/vhid_client.h"
#include "platform/linux/vhid_protocol.h"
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
    // The node's lock (see NodeFlock): a descriptor of its lock file, opened at the first flock.
    int lock_fd = -1;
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

// The stand-in's own folder for the nodes' lock files, beside the device folder and as private:
// made 0700, and used only when it is a folder of this user that no one else may enter.
int NodeLockFolder(std::string* folder) {
    *folder = VhidDirectory() + "-hidraw-locks";
    if (mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST)
        return 0;
    struct stat info;
    if (lstat(folder->c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0) {
        StandinLog("lock folder %s is not a private folder of this user", folder->c_str());
        return 0;
    }
    return 1;
}

// One lock file per node as the kernel has one inode per node: a device plugged in again is a
// new node (a new socket, which may get the old one's inode but not its change time), with a
// lock of its own.
int NodeLockPath(const StandinNode& node, std::string* path) {
    std::string folder;
    if (!NodeLockFolder(&folder))
        return 0;
    char name[128];
    snprintf(name, sizeof name, "/hidraw%u-%llu-%lld.%09ld.lock", node.number,
             static_cast<unsigned long long>(node.inode),
             static_cast<long long>(node.changed.tv_sec), static_cast<long>(node.changed.tv_nsec));
    *path = folder + name;
    return 1;
}

// How /proc/locks names the file with this stat: "MAJ:MIN:INODE", the numbers in hex, the
// inode in decimal.
std::string LockListName(const struct stat& info) {
    char text[64];
    snprintf(text, sizeof text, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
             static_cast<unsigned long long>(info.st_ino));
    return text;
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
    int lock_fd = -1;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto open = g_open.find(fd);
        if (open == g_open.end())
            return;
        lock_fd = open->second.lock_fd;
        g_open.erase(open);
    }
    // As the kernel drops a flock when the last descriptor of its open file closes.
    if (lock_fd >= 0) {
        STANDIN_NEXT(close);
        next(lock_fd);
    }
}

int NodeFlock(int fd, int operation, int* result) {
    std::string path;
    StandinNode node;
    bool have_lock_file = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto open = g_open.find(fd);
        if (open == g_open.end())
            return 0;
        have_lock_file = open->second.lock_fd >= 0;
        node = open->second.node;
    }
    *result = -1;
    if (!have_lock_file) {
        if (!NodeLockPath(node, &path)) {
            errno = ENOLCK;
            return 1;
        }
        STANDIN_NEXT(open);
        const int lock_fd = next(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lock_fd < 0) {
            StandinLog("flock fd %d: cannot open %s: %s", fd, path.c_str(), strerror(errno));
            errno = ENOLCK;
            return 1;
        }
        int unused = -1;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            auto open = g_open.find(fd);
            if (open != g_open.end() && open->second.lock_fd < 0)
                open->second.lock_fd = lock_fd;
            else
                unused = lock_fd; // another thread was first, or the node was closed meanwhile
        }
        if (unused >= 0) {
            STANDIN_NEXT(close);
            next(unused);
        }
    }
    int lock_fd = -1;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto open = g_open.find(fd);
        if (open != g_open.end())
            lock_fd = open->second.lock_fd;
    }
    if (lock_fd < 0) {
        errno = EBADF; // closed while the lock was being set up
        return 1;
    }
    // Outside the mutex: a blocking LOCK_EX may wait for another process.
    STANDIN_NEXT(flock);
    *result = next(lock_fd, operation);
    return 1;
}

std::string ProcLocksWithNodes() {
    std::string text;
    STANDIN_NEXT(open);
    const int fd = next("/proc/locks", O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0) {
        char buffer[4096];
        ssize_t got;
        while ((got = read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(got));
        close(fd);
    }
    std::string folder;
    if (!NodeLockFolder(&folder))
        return text;
    std::vector<std::pair<std::string, std::string>> renames; // lock file's name -> node's
    if (DIR* dir = opendir(folder.c_str())) {
        while (struct dirent* entry = readdir(dir)) {
            unsigned number;
            unsigned long long inode;
            struct stat info;
            if (sscanf(entry->d_name, "hidraw%u-%llu-", &number, &inode) == 2 &&
                lstat((folder + "/" + entry->d_name).c_str(), &info) == 0) {
                struct stat node;
                FillNodeStat(number, &node);
                renames.emplace_back(" " + LockListName(info) + " ",
                                     " " + LockListName(node) + " ");
            }
        }
        closedir(dir);
    }
    for (const auto& [from, to] : renames) {
        for (size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    return text;
}
