#include "tools/hidraw_standin/node_registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/vhid_client.h"
#include "tools/hidraw_standin/next_call.h"

namespace {

std::mutex g_mutex;
std::vector<StandinNode> g_nodes; // sorted by number
// The number each socket file name was last given: an unplug is reported by the number the node
// had, even when a listing has already dropped it.
std::map<std::string, unsigned> g_last_numbers;

// A socket file as one listing saw it. A device plugged in again binds a new socket, which may
// reuse the inode number but not the change time as well.
struct SocketFile {
    std::string name;
    std::string path;
    ino_t inode;
    struct timespec changed;
};

bool Same(const SocketFile& file, const StandinNode& node) {
    return file.path == node.socket_path && file.inode == node.inode &&
           file.changed.tv_sec == node.changed.tv_sec &&
           file.changed.tv_nsec == node.changed.tv_nsec;
}

std::vector<SocketFile> ListSocketFiles() {
    static const auto next_opendir = NextCall<decltype(&opendir)>("opendir");
    static const auto next_readdir = NextCall<decltype(&readdir)>("readdir");
    static const auto next_closedir = NextCall<decltype(&closedir)>("closedir");
    static const auto next_lstat = NextCall<decltype(&lstat)>("lstat");
    std::vector<SocketFile> files;
    const std::string dir_path = VhidDirectory();
    const uid_t uid = getuid();
    DIR* dir = next_opendir(dir_path.c_str());
    if (dir == nullptr)
        return files;
    while (struct dirent* entry = next_readdir(dir)) {
        std::string name;
        if (!VhidParseSocketFileName(entry->d_name, &name))
            continue;
        struct stat info;
        const std::string path = dir_path + "/" + entry->d_name;
        if (next_lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == uid)
            files.push_back({entry->d_name, path, info.st_ino, info.st_ctim});
    }
    next_closedir(dir);
    return files;
}

unsigned LowestFreeNumberLocked() {
    unsigned number = 0;
    for (const StandinNode& node : g_nodes) { // sorted: the first gap is the lowest
        if (node.number != number)
            break;
        ++number;
    }
    return number;
}

void RescanLocked() {
    const std::vector<SocketFile> files = ListSocketFiles();
    g_nodes.erase(std::remove_if(g_nodes.begin(), g_nodes.end(),
                                 [&](const StandinNode& node) {
                                     return std::none_of(
                                         files.begin(), files.end(),
                                         [&](const SocketFile& file) { return Same(file, node); });
                                 }),
                  g_nodes.end());
    std::vector<SocketFile> sorted = files;
    std::sort(sorted.begin(), sorted.end(),
              [](const SocketFile& a, const SocketFile& b) { return a.name < b.name; });
    for (const SocketFile& file : sorted) {
        bool known = std::any_of(g_nodes.begin(), g_nodes.end(),
                                 [&](const StandinNode& node) { return Same(file, node); });
        if (known)
            continue;
        StandinNode node;
        node.number = LowestFreeNumberLocked();
        node.socket_name = file.name;
        node.socket_path = file.path;
        node.inode = file.inode;
        node.changed = file.changed;
        g_last_numbers[file.name] = node.number;
        g_nodes.push_back(std::move(node));
        std::sort(g_nodes.begin(), g_nodes.end(),
                  [](const StandinNode& a, const StandinNode& b) { return a.number < b.number; });
    }
}

} // namespace

std::vector<StandinNode> RescanNodes() {
    std::lock_guard<std::mutex> lock(g_mutex);
    RescanLocked();
    return g_nodes;
}

int FindNodeWithHello(unsigned number, StandinNode* found) {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        RescanLocked();
        auto node = std::find_if(g_nodes.begin(), g_nodes.end(),
                                 [&](const StandinNode& n) { return n.number == number; });
        if (node == g_nodes.end())
            return 0;
        if (node->have_hello) {
            *found = *node;
            return 1;
        }
        path = node->socket_path;
    }
    // The hello is fetched outside the lock: a slow device must not hold up every other call.
    int fd = -1;
    VhidHello hello;
    if (!VhidConnect(path, VHID_HELLO_TIMEOUT_MS, &fd, &hello))
        return 0;
    close(fd);
    std::lock_guard<std::mutex> lock(g_mutex);
    auto node = std::find_if(g_nodes.begin(), g_nodes.end(), [&](const StandinNode& n) {
        return n.number == number && n.socket_path == path;
    });
    if (node == g_nodes.end())
        return 0;
    node->have_hello = true;
    node->hello = std::move(hello);
    *found = *node;
    return 1;
}

int NumberOfSocketName(const std::string& socket_name, unsigned* number) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto found = g_last_numbers.find(socket_name);
    if (found == g_last_numbers.end())
        return 0;
    *number = found->second;
    return 1;
}

int ParseNodePath(const char* path, unsigned* number) {
    if (path == nullptr || std::strncmp(path, "/dev/hidraw", 11) != 0)
        return 0;
    const char* digits = path + 11;
    size_t count = std::strlen(digits);
    if (count == 0 || count > 6 || (count > 1 && digits[0] == '0'))
        return 0;
    for (size_t i = 0; i < count; ++i) {
        if (digits[i] < '0' || digits[i] > '9')
            return 0;
    }
    *number = static_cast<unsigned>(std::strtoul(digits, nullptr, 10));
    return 1;
}

std::string NodePath(unsigned number) {
    return "/dev/hidraw" + std::to_string(number);
}
