#include "platform/linux/vhid_client.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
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

} // namespace

int VhidConnect(const std::string& path, int timeout_ms, int* fd_out, VhidHello* hello) {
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

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::vector<uint8_t> message(VHID_MAX_MESSAGE_SIZE);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return FailAndClose(fd, ETIMEDOUT);
        struct pollfd wait_for = {fd, POLLIN, 0};
        int ready = poll(&wait_for, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return FailAndClose(fd, ready == 0 ? ETIMEDOUT : errno);
        // MSG_TRUNC: the whole message is consumed even when only its start fits.
        ssize_t received = recv(fd, message.data(), message.size(), MSG_TRUNC | MSG_DONTWAIT);
        if (received < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (received <= 0)
            return FailAndClose(fd, received == 0 ? ECONNRESET : errno);
        size_t size = std::min(static_cast<size_t>(received), message.size());
        if (!VhidParseHello(message.data(), size, hello))
            return FailAndClose(fd, EPROTO);
        *fd_out = fd;
        return 1;
    }
}
