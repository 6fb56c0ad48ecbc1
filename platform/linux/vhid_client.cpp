#include "platform/linux/vhid_client.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int FailAndClose(int fd, int error) {
    if (fd >= 0)
        close(fd);
    errno = error;
    return 0;
}

// The directory part and the file name part of a socket path; 0 when either is empty.
int SplitSocketPath(const std::string& path, std::string* dir, std::string* file_name) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 >= path.size())
        return 0;
    *dir = path.substr(0, slash);
    *file_name = path.substr(slash + 1);
    return 1;
}

using Clock = std::chrono::steady_clock;

// At most this many connections are held open at once while probing, so a directory full of
// sockets cannot run the process out of descriptors.
constexpr size_t kMaxProbesAtOnce = 128;

// The checks and the connect, without waiting for the hello: 1 with the connected non-blocking
// socket in *fd_out, or 0 with errno set and nothing left open.
int ConnectOnly(const std::string& path, int* fd_out) {
    const unsigned uid = static_cast<unsigned>(getuid());
    std::string dir;
    std::string file_name;
    if (!SplitSocketPath(path, &dir, &file_name) || !VhidParseSocketFileName(file_name, nullptr))
        return FailAndClose(-1, ENOENT);
    if (!VhidCheckDirectory(dir, uid) || !VhidCheckSocket(path, uid))
        return FailAndClose(-1, EACCES);

    struct sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return FailAndClose(-1, ENAMETOOLONG);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return 0;
    // A Unix socket connects at once or not at all; a full backlog counts as not answering.
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0)
        return FailAndClose(fd, errno == EAGAIN ? ETIMEDOUT : errno);

    struct ucred peer;
    socklen_t peer_size = sizeof(peer);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) != 0 ||
        static_cast<unsigned>(peer.uid) != uid)
        return FailAndClose(fd, EACCES);
    *fd_out = fd;
    return 1;
}

// Takes the first message if it has arrived. 1 with *hello filled; 0 with errno EAGAIN when
// nothing has come yet; 0 with another errno when the device cannot be used (the caller closes).
int TakeHello(int fd, std::vector<uint8_t>& message, VhidHello* hello) {
    for (;;) {
        // MSG_TRUNC: the whole message is consumed even when only its start fits.
        ssize_t received = recv(fd, message.data(), message.size(), MSG_TRUNC | MSG_DONTWAIT);
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0 && errno == EWOULDBLOCK)
            errno = EAGAIN;
        if (received < 0)
            return 0;
        if (received == 0) {
            errno = ECONNRESET;
            return 0;
        }
        size_t size = std::min(static_cast<size_t>(received), message.size());
        if (!VhidParseHello(message.data(), size, hello)) {
            errno = EPROTO;
            return 0;
        }
        return 1;
    }
}

int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The answered connections of the latest listing that kept them, for the open that follows.
struct KeptConnection {
    std::string path;
    int fd;
    VhidHello hello;
};
std::mutex g_kept_mutex;
std::vector<KeptConnection> g_kept;

// Probes paths[first, last) together under one deadline; with `kept`, answered connections go
// there instead of being closed.
void CollectBatch(const std::vector<std::string>& paths, size_t first, size_t last, int timeout_ms,
                  std::vector<VhidProbeResult>& results, std::vector<KeptConnection>* kept) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::vector<int> fds(last - first, -1);
    for (size_t i = first; i < last; ++i) {
        if (!ConnectOnly(paths[i], &fds[i - first]))
            fds[i - first] = -1;
    }
    std::vector<uint8_t> message(VHID_MAX_MESSAGE_SIZE);
    std::vector<struct pollfd> waiting;
    std::vector<size_t> waiting_index;
    for (;;) {
        waiting.clear();
        waiting_index.clear();
        for (size_t k = 0; k < fds.size(); ++k) {
            if (fds[k] >= 0) {
                waiting.push_back({fds[k], POLLIN, 0});
                waiting_index.push_back(k);
            }
        }
        const int left = MillisecondsLeft(deadline);
        if (waiting.empty() || left == 0)
            break;
        int ready = poll(waiting.data(), waiting.size(), left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        for (size_t w = 0; w < waiting.size(); ++w) {
            if (waiting[w].revents == 0)
                continue;
            const size_t k = waiting_index[w];
            VhidProbeResult& result = results[first + k];
            const int taken = TakeHello(fds[k], message, &result.hello);
            if (!taken && errno == EAGAIN)
                continue;
            result.answered = taken == 1;
            if (!taken)
                result.hello = VhidHello();
            if (taken && kept != nullptr)
                kept->push_back({paths[first + k], fds[k], result.hello});
            else
                close(fds[k]);
            fds[k] = -1;
        }
    }
    for (int fd : fds) {
        if (fd >= 0)
            close(fd);
    }
}

} // namespace

int VhidConnect(const std::string& path, int timeout_ms, int* fd_out, VhidHello* hello) {
    int fd = -1;
    if (!ConnectOnly(path, &fd))
        return 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::vector<uint8_t> message(VHID_MAX_MESSAGE_SIZE);
    for (;;) {
        const int left = MillisecondsLeft(deadline);
        if (left == 0)
            return FailAndClose(fd, ETIMEDOUT);
        struct pollfd wait_for = {fd, POLLIN, 0};
        int ready = poll(&wait_for, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return FailAndClose(fd, ready == 0 ? ETIMEDOUT : errno);
        if (TakeHello(fd, message, hello)) {
            *fd_out = fd;
            return 1;
        }
        if (errno != EAGAIN)
            return FailAndClose(fd, errno);
    }
}

std::vector<VhidProbeResult> VhidCollectHellos(const std::vector<std::string>& paths,
                                               int timeout_ms, bool keep) {
    std::vector<VhidProbeResult> results(paths.size());
    std::vector<KeptConnection> kept;
    for (size_t first = 0; first < paths.size(); first += kMaxProbesAtOnce)
        CollectBatch(paths, first, std::min(paths.size(), first + kMaxProbesAtOnce), timeout_ms,
                     results, keep ? &kept : nullptr);
    if (keep) {
        VhidCloseKeptConnections();
        std::lock_guard<std::mutex> lock(g_kept_mutex);
        g_kept = std::move(kept);
    }
    return results;
}

int VhidTakeKeptConnection(const std::string& path, int* fd, VhidHello* hello) {
    KeptConnection taken{std::string(), -1, VhidHello()};
    {
        std::lock_guard<std::mutex> lock(g_kept_mutex);
        for (auto it = g_kept.begin(); it != g_kept.end(); ++it) {
            if (it->path == path) {
                taken = std::move(*it);
                g_kept.erase(it);
                break;
            }
        }
    }
    if (taken.fd < 0)
        return 0;
    // A device unplugged since the listing has hung up: the caller connects afresh and is told
    // so as it would have been at once.
    struct pollfd state = {taken.fd, POLLRDHUP, 0};
    if (poll(&state, 1, 0) != 0) {
        close(taken.fd);
        return 0;
    }
    *fd = taken.fd;
    *hello = std::move(taken.hello);
    return 1;
}

void VhidCloseKeptConnections() {
    std::vector<KeptConnection> kept;
    {
        std::lock_guard<std::mutex> lock(g_kept_mutex);
        kept.swap(g_kept);
    }
    for (const KeptConnection& connection : kept)
        close(connection.fd);
}
