#include "tools/hidraw_standin/inotify_watch.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/linux/vhid_protocol.h"
#include "tools/hidraw_standin/next_call.h"
#include "tools/hidraw_standin/node_registry.h"
#include "tools/hidraw_standin/standin_log.h"

namespace {

struct Watch {
    int dev_wd = -1;
    int device_dir_wd = -1;
};

std::mutex g_mutex;
std::map<int, Watch> g_watches;

constexpr uint32_t kNameRoom = 16; // "hidrawN" with its NUL, padded as the kernel pads

// How long a plugged device may take to listen and greet before its node is given up on: a
// loaded machine may be slow to run it.
constexpr int kGreetingPatienceMs = 10000;

// Waits until the device of the socket file greets; 1 with its node number.
int AwaitGreeting(const std::string& file_name, unsigned* number) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kGreetingPatienceMs);
    for (;;) {
        RescanNodes();
        StandinNode node;
        if (NumberOfSocketName(file_name, number) && FindNodeWithHello(*number, &node) &&
            node.socket_name == file_name)
            return 1;
        if (std::chrono::steady_clock::now() > deadline)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

size_t AppendEvent(char* out, int wd, uint32_t mask, unsigned number) {
    struct inotify_event event;
    std::memset(&event, 0, sizeof(event));
    event.wd = wd;
    event.mask = mask;
    event.len = kNameRoom;
    std::memcpy(out, &event, sizeof(event));
    char name[kNameRoom] = {};
    std::snprintf(name, sizeof(name), "hidraw%u", number);
    std::memcpy(out + sizeof(event), name, kNameRoom);
    return sizeof(event) + kNameRoom;
}

// Rewrites the events in raw (size bytes) into out; events of the device directory become
// node events, others pass unchanged. Never longer than the input: every socket name takes at
// least kNameRoom bytes.
size_t Translate(const char* raw, size_t size, const Watch& watch, char* out) {
    size_t written = 0;
    size_t at = 0;
    while (at + sizeof(struct inotify_event) <= size) {
        struct inotify_event event;
        std::memcpy(&event, raw + at, sizeof(event));
        const size_t event_size = sizeof(event) + event.len;
        if (at + event_size > size)
            break;
        if (event.wd != watch.device_dir_wd) {
            std::memcpy(out + written, raw + at, event_size);
            written += event_size;
            at += event_size;
            continue;
        }
        const std::string file_name =
            event.len > 0 ? std::string(raw + at + sizeof(event),
                                        strnlen(raw + at + sizeof(event), event.len))
                          : std::string();
        at += event_size;
        std::string name;
        if (!VhidParseSocketFileName(file_name, &name))
            continue;
        unsigned number;
        StandinLog("watch: %s mask %#x", file_name.c_str(), event.mask);
        if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
            if (NumberOfSocketName(file_name, &number))
                written += AppendEvent(out + written, watch.dev_wd, IN_DELETE, number);
            RescanNodes();
        } else if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
            // The kernel makes the node once the device is set up: report it once the device
            // greets, so that whoever opens it at once finds it answering.
            if (AwaitGreeting(file_name, &number))
                written += AppendEvent(out + written, watch.dev_wd, IN_CREATE, number);
            else
                StandinLog("watch: %s never greeted", file_name.c_str());
        }
    }
    return written;
}

} // namespace

void NoteWatch(int fd, const char* path, int wd) {
    if (wd < 0 || path == nullptr ||
        (std::strcmp(path, "/dev") != 0 && std::strcmp(path, "/dev/") != 0))
        return;
    STANDIN_NEXT(inotify_add_watch);
    Watch watch;
    watch.dev_wd = wd;
    watch.device_dir_wd = next(fd, VhidDirectory().c_str(),
                               IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR);
    StandinLog("watch: /dev on inotify %d, device folder watch %d", fd, watch.device_dir_wd);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_watches[fd] = watch;
}

int WatchRead(int fd, void* buffer, size_t count, ssize_t* result) {
    Watch watch;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto found = g_watches.find(fd);
        if (found == g_watches.end())
            return 0;
        watch = found->second;
    }
    STANDIN_NEXT(read);
    std::vector<char> raw(count);
    for (;;) {
        ssize_t size = next(fd, raw.data(), count);
        if (size <= 0) {
            *result = size;
            return 1;
        }
        size_t written =
            Translate(raw.data(), static_cast<size_t>(size), watch, static_cast<char*>(buffer));
        if (written > 0) {
            *result = static_cast<ssize_t>(written);
            return 1;
        }
        // Only events nobody asked about: wait for more, or say so to a non-blocking reader.
        if (fcntl(fd, F_GETFL) & O_NONBLOCK) {
            errno = EAGAIN;
            *result = -1;
            return 1;
        }
    }
}

void ForgetWatch(int fd) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_watches.erase(fd);
}
