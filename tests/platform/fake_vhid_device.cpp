/*
 * Plays a virtual device over a Unix socket and gives tests a descriptor and a temporary runtime
 * directory to go with it. Start() binds the socket and launches one thread running Serve(), which
 * accepts connections, sends the hello and stores what clients write. The test's thread injects
 * reports and waits on the results; both sides meet in connections_ and output_reports_ under
 * mutex_, with changed_ notified after updates by the server. A byte in the wake pipe is what ends
 * the thread, so Unplug() can join it before closing descriptors.
 */
#include "tests/platform/fake_vhid_device.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
constexpr auto kGenerousWait = std::chrono::seconds(20);
}

FakeVhidDevice::FakeVhidDevice(std::string dir, std::string name, VhidHello hello)
    : dir_(std::move(dir)), path_(VhidSocketPath(dir_, name)) {
    VhidEncodeHello(hello, &hello_message_);
}

FakeVhidDevice::~FakeVhidDevice() {
    Unplug();
}

// Returns 0 at the first step that fails and leaves the descriptors opened so far in their
// members, where Unplug() closes them.
int FakeVhidDevice::Start() {
    if (pipe(wake_pipe_) != 0)
        return 0;
    listen_fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    struct sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // Strictly shorter than sun_path, because the copy below also takes the terminating zero.
    if (listen_fd_ < 0 || path_.empty() || path_.size() >= sizeof(address.sun_path))
        return 0;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    // bind() fails if something already exists at the path; nothing is removed beforehand.
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listen_fd_, 8) != 0)
        return 0;
    server_ = std::thread(&FakeVhidDevice::Serve, this);
    return 1;
}

void FakeVhidDevice::Serve() {
    for (;;) {
        // Rebuilt on each pass with fixed places: 0 is the wake pipe, 1 the listener, 2 and up the
        // connections. A connection accepted in this pass is first polled in the next.
        std::vector<pollfd> watch = {{wake_pipe_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int fd : connections_)
                watch.push_back({fd, POLLIN, 0});
        }
        // -1 blocks until a descriptor is ready, which is right while no hello is owed.
        int timeout_ms = -1;
        const auto now = std::chrono::steady_clock::now();
        for (const auto& [fd, due] : hello_due_) {
            // Rounded up so poll() does not wake just short of the due time and spin. With hellos
            // due in 12.3 ms and 40 ms the waits are 13 and 40, and the timeout becomes 13.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
            int wait = left > 0 ? static_cast<int>(left) : 0;
            timeout_ms = timeout_ms < 0 ? wait : std::min(timeout_ms, wait);
        }
        if (poll(watch.data(), watch.size(), timeout_ms) < 0)
            continue;
        if (watch[0].revents)
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto after = std::chrono::steady_clock::now();
            for (auto it = hello_due_.begin(); it != hello_due_.end();) {
                if (it->second <= after) {
                    send(it->first, hello_message_.data(), hello_message_.size(), MSG_NOSIGNAL);
                    it = hello_due_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        if (watch[1].revents & POLLIN) {
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                // A negative delay matches neither branch, so that connection never gets a hello.
                // With no delay the hello goes out before the descriptor joins connections_, so
                // SendReport() cannot get ahead of it.
                if (hello_delay_ms_ == 0)
                    send(fd, hello_message_.data(), hello_message_.size(), MSG_NOSIGNAL);
                else if (hello_delay_ms_ > 0)
                    hello_due_.emplace_back(fd, std::chrono::steady_clock::now() +
                                                    std::chrono::milliseconds(hello_delay_ms_));
                connections_.push_back(fd);
                changed_.notify_all();
            }
        }
        for (size_t i = 2; i < watch.size(); ++i) {
            if (!watch[i].revents)
                continue;
            uint8_t buffer[VHID_MAX_MESSAGE_SIZE];
            // SOCK_SEQPACKET keeps message boundaries, so one recv() yields one whole report.
            ssize_t size = recv(watch[i].fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            std::lock_guard<std::mutex> lock(mutex_);
            if (size > 0) {
                output_reports_.emplace_back(buffer, buffer + size);
            } else if (size == 0 || (errno != EAGAIN && errno != EINTR)) {
                auto found = std::find(connections_.begin(), connections_.end(), watch[i].fd);
                // An owed hello must go before the descriptor is closed: the number can be reused
                // by a later accept, which would then receive it.
                hello_due_.erase(
                    std::remove_if(hello_due_.begin(), hello_due_.end(),
                                   [&](const auto& d) { return d.first == watch[i].fd; }),
                    hello_due_.end());
                if (found != connections_.end()) {
                    close(*found);
                    connections_.erase(found);
                }
            }
            changed_.notify_all();
        }
    }
}

void FakeVhidDevice::SendReport(const std::vector<uint8_t>& report) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : connections_)
        send(fd, report.data(), report.size(), MSG_NOSIGNAL);
}

std::vector<std::vector<uint8_t>> FakeVhidDevice::WaitForOutputReports(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // On timeout the result simply holds fewer than count reports, so callers need to check its
    // size.
    changed_.wait_for(lock, kGenerousWait, [&] { return output_reports_.size() >= count; });
    return output_reports_;
}

size_t FakeVhidDevice::OutputReportCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_reports_.size();
}

size_t FakeVhidDevice::ConnectionCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_.size();
}

int FakeVhidDevice::WaitForConnectionCount(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Tests for equality, so it can also wait for connections to drop, for example to 0.
    return changed_.wait_for(lock, kGenerousWait, [&] { return connections_.size() == count; }) ? 1
                                                                                                : 0;
}

void FakeVhidDevice::Unplug() {
    if (!path_.empty())
        unlink(path_.c_str());
    if (server_.joinable()) {
        char one = 1;
        (void)!write(wake_pipe_[1], &one, 1);
        // Joined before mutex_ is taken, since Serve() needs that mutex to finish its pass and
        // would otherwise deadlock.
        server_.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : connections_)
        close(fd);
    connections_.clear();
    auto close_once = [](int& fd) {
        if (fd >= 0)
            close(fd);
        // Marks the descriptor as gone, so the destructor's call after an explicit Unplug() does
        // not close it twice.
        fd = -1;
    };
    close_once(listen_fd_);
    close_once(wake_pipe_[0]);
    close_once(wake_pipe_[1]);
}

// ID items are added only for nonzero IDs, and output_bytes of 0 drops the whole output part, its
// ID included. Arguments (1, 8, 2, 4) give 6+2+8+2+8+1 = 27 bytes; (0, 8, 0, 0) give 6+8+1 = 15.
std::vector<uint8_t> JoystickDescriptor(uint8_t input_id, uint8_t input_bytes, uint8_t output_id,
                                        uint8_t output_bytes) {
    std::vector<uint8_t> d = {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01}; // Generic Desktop, Joystick
    if (input_id != 0)
        d.insert(d.end(), {0x85, input_id});
    d.insert(d.end(), {0x75, 0x08, 0x95, input_bytes, 0x09, 0x30, 0x81, 0x02});
    if (output_bytes != 0) {
        if (output_id != 0)
            d.insert(d.end(), {0x85, output_id});
        d.insert(d.end(), {0x75, 0x08, 0x95, output_bytes, 0x09, 0x31, 0x91, 0x02});
    }
    d.push_back(0xC0);
    return d;
}

ScopedRuntimeDir::ScopedRuntimeDir() {
    char pattern[] = "/tmp/talvek-platform-test-XXXXXX";
    char* made = mkdtemp(pattern); // mode 0700
    runtime_dir_ = made != nullptr ? made : "";
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
        // Kept apart from the value so that a variable set to an empty string is restored as such,
        // not unset.
        had_old_value_ = true;
        old_value_ = old;
    }
    setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
    device_dir_ = VhidDirectory();
    VhidCreateDirectory(device_dir_);
}

ScopedRuntimeDir::~ScopedRuntimeDir() {
    if (had_old_value_)
        setenv("XDG_RUNTIME_DIR", old_value_.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    // With an error code, remove_all() reports a failed deletion there instead of throwing out of
    // the destructor.
    std::error_code ignored;
    if (!runtime_dir_.empty())
        std::filesystem::remove_all(runtime_dir_, ignored);
}
