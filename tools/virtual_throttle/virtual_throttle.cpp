// The throttle stand-in: its state, the socket it listens on and the thread that serves it.

#include "tools/virtual_throttle/virtual_throttle.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "platform/linux/vhid_protocol.h"
#include "tools/virtual_throttle/rate_schedule.h"

namespace {

using Clock = std::chrono::steady_clock;
using Report = std::vector<uint8_t>;

// Reports queued for one connection beyond this are dropped, as a full hidraw buffer drops
// them, so a host that stops reading cannot make the device grow without bound.
constexpr size_t OUTGOING_LIMIT = 16384;
// One byte longer than the longest report allowed. A message that is too long then arrives with a
// length no option can match and is ignored, where a buffer of the exact size would cut it down to
// something that looks valid.
constexpr size_t RECEIVE_BUFFER_SIZE = VIRTUAL_THROTTLE_MAX_REPORT_LENGTH + 1;

// One host's end of the socket. Copying or dropping a Connection does not close its fd: a failure
// only sets `closed`, and ServeLoop or CloseAllConnections closes the descriptor later.
struct Connection {
    int fd = -1;
    // Until this is set, QueueForAll passes the connection over and it is not counted as
    // connected.
    bool hello_sent = false;
    bool closed = false;
    std::deque<Report> outgoing;
};

// Holds the finished report, built when the request came in, so a write stored while it waits does
// not show in it.
struct DelayedAnswer {
    Clock::time_point due;
    Report report;
};

// Holds the whole request. The memory stays as it was until the write falls due, so reads in
// between still return the old bytes.
struct DelayedWrite {
    Clock::time_point due;
    Report request;
};

} // namespace

// The state shared by the callers' threads and the server thread, which runs ServeLoop while
// plugged. Callers change fields or queue reports under `mutex` and then call Wake; the server
// thread does the sending, receiving and closing. Axes, memory, mode, delays and the log belong to
// the device and not to the plug, so they outlast an unplug, while connections and waiting answers
// do not.
struct VirtualThrottle {
    // This and the two fields after it are set by VirtualThrottleCreate before the server thread
    // can exist and are not changed later, so they are read without a lock.
    VirtualThrottleOptions options;
    std::string socket_path;
    Report hello;

    // Taken before `mutex`, never while holding it, and kept until the server thread has been
    // joined, so a plug cannot start a second thread while the first is still ending.
    std::mutex plug_mutex; // serialises plug and unplug
    std::mutex mutex;      // guards everything below
    bool plugged = false;
    bool stopping = false;
    int accepted = 0; // connections accepted since creation
    int listen_fd = -1;
    // Device and inode number identify the socket file this device made, so that RemoveSocketFile
    // can tell it from a later file at the same path.
    dev_t socket_device = 0;
    ino_t socket_inode = 0;
    // A pipe that wakes the server thread from its poll; it lives as long as the device, across
    // unplugs.
    int wake_read_fd = -1;
    int wake_write_fd = -1;
    std::thread server;
    std::vector<Connection> connections;

    VirtualAxes axes;
    VirtualThrottleMode mode = VirtualThrottleMode::Normal;
    RateSchedule rate_schedule; // the steady rate; rate 0: off
    int answer_delay_ms = 0;
    bool answers_held = false; // answers wait in delayed_answers until released
    std::deque<DelayedAnswer> delayed_answers;
    int commit_delay_ms = 0;
    std::deque<DelayedWrite> delayed_writes;
    bool has_previous_read = false; // Lagging: the offset of the read request before
    uint8_t previous_read_offset = 0;
    ParameterMemory memory = {};
    // Goes up with every stored change, so a viewer can notice one without comparing the bytes.
    uint64_t memory_version = 0;
    std::deque<ReceivedReport> received;
};

namespace {

void SetError(std::string* error, const std::string& text) {
    if (error)
        *error = text;
}

// Makes ppoll return, so that ServeLoop works out its events and timeout again. Without it a
// report queued from another thread would wait until something else woke the loop, because POLLOUT
// is asked for only if the queue held something before the sleep.
void Wake(VirtualThrottle* device) {
    const uint8_t byte = 1;
    // A full pipe already holds a wake-up; nothing is lost by ignoring the result.
    [[maybe_unused]] ssize_t n = write(device->wake_write_fd, &byte, 1);
}

void DrainWakePipe(VirtualThrottle* device) {
    uint8_t buffer[64];
    // The pipe does not block, so the read fails once it is empty and the loop ends. Bytes left in
    // it would make every later poll return at once.
    while (read(device->wake_read_fd, buffer, sizeof buffer) > 0) {
    }
}

// The length includes the report ID byte. Short mode takes one byte off: 64 becomes 63.
int InputLengthForMode(const VirtualThrottle* device) {
    int length = device->options.input_report_length;
    return device->mode == VirtualThrottleMode::Short ? length - 1 : length;
}

// Caller holds the mutex. Each axis takes two bytes, high byte first, in the order of `values`: a
// right lever at 0xCC00 puts CC at the axes' offset + 6 and 00 at + 7.
Report MakeAxisReport(const VirtualThrottle* device) {
    Report report(InputLengthForMode(device), 0);
    report[0] = VIRTUAL_THROTTLE_AXIS_REPORT_ID;
    const uint16_t values[5] = {device->axes.sx, device->axes.sy, device->axes.t, device->axes.rt,
                                device->axes.lt};
    // Reports too short for the axes carry what fits: the host never captures from them.
    for (int axis = 0; axis < 5; ++axis) {
        size_t offset = VIRTUAL_THROTTLE_AXES_OFFSET + 2 * axis;
        if (offset < report.size())
            report[offset] = static_cast<uint8_t>(values[axis] >> 8);
        if (offset + 1 < report.size())
            report[offset + 1] = static_cast<uint8_t>(values[axis] & 0xFF);
    }
    // Without report IDs hidraw gives the data alone; the host puts a 0 in front again.
    if (!device->options.numbered_reports)
        report.erase(report.begin());
    return report;
}

// Caller holds the mutex. The answer is four header bytes (report ID, command, offset, count),
// then the data. The report keeps its full length when fewer bytes are left in the memory, with
// zeros after the last one.
Report MakeReadAnswer(const VirtualThrottle* device, uint8_t offset) {
    Report report(InputLengthForMode(device), 0);
    size_t available = offset < EEPROM_SIZE ? EEPROM_SIZE - offset : 0;
    // A 64-byte report has room for 60 bytes of data, and for 59 in Short mode. An offset past the
    // end of the memory gives a count of 0, not an error.
    size_t count = std::min(available, report.size() - 4);
    report[0] = VIRTUAL_THROTTLE_ANSWER_REPORT_ID;
    report[1] = VIRTUAL_THROTTLE_READ_COMMAND;
    report[2] = offset;
    report[3] = static_cast<uint8_t>(count);
    // The start is moved back to 0 for an offset past the end, since an iterator beyond the
    // array's end must not be formed even to copy nothing.
    std::copy_n(device->memory.begin() + (offset < EEPROM_SIZE ? offset : 0), count,
                report.begin() + 4);
    return report;
}

// Caller holds the mutex.
void QueueReport(Connection& connection, const Report& report) {
    if (connection.outgoing.size() < OUTGOING_LIMIT)
        connection.outgoing.push_back(report);
}

// Caller holds the mutex. Only queues; the bytes leave when ServeLoop next calls FlushTo. With no
// host connected the report is lost, not kept for a later one.
void QueueForAll(VirtualThrottle* device, const Report& report) {
    for (Connection& connection : device->connections) {
        if (connection.hello_sent)
            QueueReport(connection, report);
    }
}

// Caller holds the mutex. When the log is full the oldest entry goes, so it holds the latest
// reports.
void LogReceived(VirtualThrottle* device, const uint8_t* bytes, size_t length) {
    device->received.push_back(ReceivedReport{Clock::now(), Report(bytes, bytes + length)});
    while (device->received.size() > VIRTUAL_THROTTLE_LOG_LIMIT)
        device->received.pop_front();
}

// Caller holds the mutex, and length must be at least 4 or the subtraction below would wrap. A
// request with offset 30, count 4 and data 80 10 80 20 sets bytes 30 to 33, the slew centres.
void StoreWrite(VirtualThrottle* device, const uint8_t* request, size_t length) {
    size_t offset = request[2];
    // The count in the request is not taken at its word: a 64-byte request that claims 200 bytes
    // stores the 60 it can carry.
    size_t count = std::min<size_t>(request[3], length - 4);
    // Bytes beyond the end of the memory are passed over, as the memory has no room for them.
    bool changed = false;
    for (size_t i = 0; i < count && offset + i < EEPROM_SIZE; ++i) {
        device->memory[offset + i] = request[4 + i];
        changed = true;
    }
    // One step for each request that stored something, however many bytes it held and even if
    // their values were the same.
    if (changed)
        ++device->memory_version;
}

// Caller holds the mutex. A real device's answer is an input report like any other, so every
// connection gets it, not only the one that asked.
void SendAnswer(VirtualThrottle* device, const Report& report) {
    // An answer may skip the queue only when nothing waits in it. If the delay has just been set
    // to 0 while older answers wait, a new one still lines up behind them.
    if (device->answer_delay_ms <= 0 && device->delayed_answers.empty() && !device->answers_held) {
        QueueForAll(device, report);
        return;
    }
    auto delay = std::chrono::milliseconds(device->answer_delay_ms);
    device->delayed_answers.push_back(DelayedAnswer{Clock::now() + delay, report});
}

// Caller holds the mutex.
void ReleaseDueAnswers(VirtualThrottle* device) {
    if (device->answers_held)
        return;
    Clock::time_point now = Clock::now();
    // Front first: an answer never overtakes one asked for earlier.
    while (!device->delayed_answers.empty() && device->delayed_answers.front().due <= now) {
        // Goes to the hosts connected now, which may include some that joined after the request.
        QueueForAll(device, device->delayed_answers.front().report);
        device->delayed_answers.pop_front();
    }
}

// Caller holds the mutex.
void ReleaseDueWrites(VirtualThrottle* device) {
    Clock::time_point now = Clock::now();
    while (!device->delayed_writes.empty() && device->delayed_writes.front().due <= now) {
        // A reference into the front element, so the write has to be stored before the pop.
        const Report& request = device->delayed_writes.front().request;
        StoreWrite(device, request.data(), request.size());
        device->delayed_writes.pop_front();
    }
}

// Caller holds the mutex.
void AnswerReadRequest(VirtualThrottle* device, uint8_t offset) {
    switch (device->mode) {
        case VirtualThrottleMode::Silent:
            break;
        case VirtualThrottleMode::WrongId:
            // The axis report has a different ID from a read answer, so the host gets a reply that
            // is not the one it asked for.
            SendAnswer(device, MakeAxisReport(device));
            break;
        case VirtualThrottleMode::Normal:
        case VirtualThrottleMode::Short:
            SendAnswer(device, MakeReadAnswer(device, offset));
            break;
        case VirtualThrottleMode::Twice:
            SendAnswer(device, MakeReadAnswer(device, offset));
            SendAnswer(device, MakeReadAnswer(device, offset));
            break;
        case VirtualThrottleMode::Lagging:
            // The first read ever gets no answer, and each later one gets the data of the read
            // before it: reads at 0, 60 and 30 bring nothing, then 0, then 60.
            if (device->has_previous_read)
                SendAnswer(device, MakeReadAnswer(device, device->previous_read_offset));
            break;
        case VirtualThrottleMode::Foreign:
            // An answer for the next offset comes first and the right one second, so a host must
            // match the offset and not take the first answer. After 255 the offset wraps to 0.
            SendAnswer(device, MakeReadAnswer(device, static_cast<uint8_t>(offset + 1)));
            SendAnswer(device, MakeReadAnswer(device, offset));
            break;
    }
    // Recorded in every mode, so that after a switch to Lagging the very next read already has a
    // predecessor.
    device->has_previous_read = true;
    device->previous_read_offset = offset;
}

// Caller holds the mutex.
void HandleOutputReport(VirtualThrottle* device, const uint8_t* request, size_t length) {
    // Logged before any check, so the log also shows requests the device ignores.
    LogReceived(device, request, length);
    // A request is acted on only if reports are numbered and its length and ID match exactly.
    // Others are dropped without a reply.
    if (!device->options.numbered_reports ||
        length != static_cast<size_t>(device->options.output_report_length) ||
        request[0] != VIRTUAL_THROTTLE_REQUEST_REPORT_ID)
        return;
    if (request[1] == VIRTUAL_THROTTLE_WRITE_COMMAND) {
        // As with answers, a write goes straight to the memory only when no earlier one waits;
        // otherwise an older write stored later would undo it.
        if (device->commit_delay_ms <= 0 && device->delayed_writes.empty()) {
            StoreWrite(device, request, length);
            return;
        }
        auto delay = std::chrono::milliseconds(device->commit_delay_ms);
        device->delayed_writes.push_back(
            DelayedWrite{Clock::now() + delay, Report(request, request + length)});
    } else if (request[1] == VIRTUAL_THROTTLE_READ_COMMAND) {
        AnswerReadRequest(device, request[2]);
    }
}

// Caller holds the mutex. Reads every message waiting on the connection.
void ReceiveFrom(VirtualThrottle* device, Connection& connection) {
    // One recv returns one whole message, because the socket is SOCK_SEQPACKET; requests need no
    // joining or splitting.
    uint8_t buffer[RECEIVE_BUFFER_SIZE];
    for (;;) {
        ssize_t n = recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            HandleOutputReport(device, buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EINTR))
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        connection.closed = true; // end-of-file or a reset: the host has gone
        return;
    }
}

// Caller holds the mutex. Sends what the socket takes now; the rest waits for POLLOUT.
void FlushTo(Connection& connection) {
    while (!connection.outgoing.empty() && !connection.closed) {
        const Report& report = connection.outgoing.front();
        // A sequenced packet is sent whole or not at all, so no partly sent report has to be
        // remembered. MSG_NOSIGNAL turns a vanished host into an error return instead of a SIGPIPE
        // that would end the program.
        ssize_t n = send(connection.fd, report.data(), report.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n < 0) {
            connection.closed = true;
            return;
        }
        connection.outgoing.pop_front();
        connection.hello_sent = true; // the hello is always the first message queued
    }
}

// Caller holds the mutex.
void AcceptConnections(VirtualThrottle* device) {
    for (;;) {
        // The listening socket does not block, so this fails once no host is waiting, which ends
        // the loop.
        int fd = accept4(device->listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // ECONNABORTED means that one host gave up before it was accepted; others may still be
            // in line.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        ++device->accepted;
        Connection connection;
        connection.fd = fd;
        // Queued directly, past the hello_sent test that holds back all other reports, so it is
        // always the first in line.
        connection.outgoing.push_back(device->hello);
        device->connections.push_back(std::move(connection));
        // Tries to send the hello now. If the socket cannot take it yet, the next pass asks for
        // POLLOUT.
        FlushTo(device->connections.back());
    }
}

// Caller holds the mutex.
void KeepSteadyRate(VirtualThrottle* device) {
    // A count and not a yes or no: more than one report can be due after the thread woke late.
    int64_t due = RateScheduleTakeDue(device->rate_schedule, Clock::now());
    if (due > 0) {
        // One report serves for all of them, as the axes cannot change while the mutex is held.
        const Report report = MakeAxisReport(device);
        for (; due > 0; --due)
            QueueForAll(device, report);
    }
}

// How long poll may sleep: null for no limit, else the time until the next thing falls due,
// to the nanosecond, so that no deadline is rounded to a whole millisecond.
const timespec* PollTimeout(const VirtualThrottle* device, timespec* timeout) {
    // Caller holds the mutex. Picks the earliest of three deadlines: with a steady report due in
    // 100 ms and an answer in 30 ms, poll sleeps 30 ms. Only the front of each queue counts, since
    // nothing behind it may go first.
    bool timed = false;
    Clock::time_point wake;
    if (device->rate_schedule.rate > 0) {
        wake = RateScheduleNext(device->rate_schedule);
        timed = true;
    }
    // Held answers are left out. One past its time would make the timeout 0 on every pass, and the
    // thread would spin without being allowed to send it.
    if (!device->delayed_answers.empty() && !device->answers_held &&
        (!timed || device->delayed_answers.front().due < wake)) {
        wake = device->delayed_answers.front().due;
        timed = true;
    }
    if (!device->delayed_writes.empty() && (!timed || device->delayed_writes.front().due < wake)) {
        wake = device->delayed_writes.front().due;
        timed = true;
    }
    if (!timed)
        return nullptr;
    // A deadline already past gives 0, so poll returns at once; ppoll rejects a negative time.
    const auto wait =
        std::max(std::chrono::duration_cast<std::chrono::nanoseconds>(wake - Clock::now()),
                 std::chrono::nanoseconds::zero());
    // Split into whole seconds and the rest: 1,500,000,000 ns becomes 1 s and 500,000,000 ns.
    timeout->tv_sec = static_cast<time_t>(wait.count() / 1000000000);
    timeout->tv_nsec = static_cast<long>(wait.count() % 1000000000);
    return timeout;
}

void CloseAllConnections(VirtualThrottle* device) {
    for (Connection& connection : device->connections) {
        FlushTo(connection); // what the socket takes now still reaches the host before EOF
        close(connection.fd);
    }
    device->connections.clear();
}

// The body of the server thread. Each pass lists what to wait for, sleeps, queues what has fallen
// due, reads requests, sends, drops closed connections and then accepts new ones. It holds the
// mutex except while asleep in ppoll, which is the callers' chance to change anything.
void ServeLoop(VirtualThrottle* device) {
    std::vector<pollfd> fds;
    std::unique_lock lock(device->mutex);
    while (!device->stopping) {
        fds.clear();
        // The positions are fixed: 0 is the wake-up pipe, 1 the listening socket, and connection i
        // sits at i + 2.
        fds.push_back({device->wake_read_fd, POLLIN, 0});
        fds.push_back({device->listen_fd, POLLIN, 0});
        for (const Connection& connection : device->connections) {
            short events = POLLIN;
            // POLLOUT only with something to send: an idle socket is nearly always writable, and
            // the poll would return without end.
            if (!connection.outgoing.empty())
                events |= POLLOUT;
            fds.push_back({connection.fd, events, 0});
        }
        timespec timeout_storage;
        const timespec* timeout = PollTimeout(device, &timeout_storage);
        lock.unlock();
        int ready = ppoll(fds.data(), fds.size(), timeout, nullptr);
        lock.lock();
        // An interrupted poll leaves every revents at 0, so the pass goes on with the timed work
        // alone.
        if (ready < 0 && errno != EINTR)
            break;
        // Checked again because Unplug may have set it while the lock was released.
        if (device->stopping)
            break;
        if (fds[0].revents)
            DrainWakePipe(device);
        // The timed work comes before the reading, so a write that is due by now is in the memory
        // when a read that has just arrived is answered. All of it comes before the flush, so it
        // leaves in this same pass.
        KeepSteadyRate(device);
        ReleaseDueAnswers(device);
        ReleaseDueWrites(device);
        // Only this thread adds or removes connections, so they still match fds[2...].
        for (size_t i = 0; i + 2 < fds.size(); ++i) {
            Connection& connection = device->connections[i];
            if (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))
                ReceiveFrom(device, connection);
        }
        // Tries every connection, not just those poll found writable, because reports may have
        // been queued since the poll.
        for (Connection& connection : device->connections)
            FlushTo(connection);
        // The test also closes the descriptor; this works because remove_if applies it exactly
        // once to each element.
        auto gone = std::remove_if(device->connections.begin(), device->connections.end(),
                                   [](const Connection& connection) {
                                       if (connection.closed)
                                           close(connection.fd);
                                       return connection.closed;
                                   });
        device->connections.erase(gone, device->connections.end());
        // Accepting comes last, so that connections added here cannot upset the match between
        // connections and fds used above.
        if (fds[1].revents & POLLIN)
            AcceptConnections(device);
    }
    close(device->listen_fd);
    device->listen_fd = -1;
    // Answers still held back die with the connections, as they would on a real unplug; a
    // write the throttle has taken is still stored.
    device->delayed_answers.clear();
    // Making every waiting write due lets ReleaseDueWrites store them all, in their order.
    Clock::time_point now = Clock::now();
    for (DelayedWrite& write : device->delayed_writes)
        write.due = now;
    ReleaseDueWrites(device);
    CloseAllConnections(device);
}

// A socket file of this user that nothing listens on any more: left by a device that died.
bool IsStaleSocket(const std::string& path, const sockaddr_un& address) {
    if (!VhidCheckSocket(path, static_cast<unsigned>(getuid())))
        return false;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Only a refusal proves that no one listens. A live device accepts this probe, and so counts
    // it among its accepted connections.
    bool refused = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                   errno == ECONNREFUSED;
    close(fd);
    return refused;
}

// Binds the listening socket; removes a stale socket file that nothing listens on any more.
int BindSocket(VirtualThrottle* device, std::string* error) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (device->socket_path.size() >= sizeof address.sun_path) {
        SetError(error, "The socket path " + device->socket_path +
                            " is too long for a Unix socket; use a shorter name or directory.");
        return 0;
    }
    std::memcpy(address.sun_path, device->socket_path.c_str(), device->socket_path.size() + 1);

    // Two tries at most: if the first finds a stale file, that file is removed and the second
    // binds in its place. A file that turns up again in between is reported, not removed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            SetError(error, std::string("Cannot create a socket: ") + std::strerror(errno) + ".");
            return 0;
        }
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            if (listen(fd, 16) != 0) {
                SetError(error, "Cannot listen at " + device->socket_path + ": " +
                                    std::strerror(errno) + ".");
                close(fd);
                // bind has already created the file, so a failed listen must take it away again.
                unlink(device->socket_path.c_str());
                return 0;
            }
            struct stat info = {};
            // Must follow bind, which creates the file whose identity is recorded here.
            lstat(device->socket_path.c_str(), &info);
            device->socket_device = info.st_dev;
            device->socket_inode = info.st_ino;
            device->listen_fd = fd;
            return 1;
        }
        // Kept now, because close may overwrite errno before the message is made.
        int bind_error = errno;
        close(fd);
        if (bind_error != EADDRINUSE || attempt > 0 ||
            !IsStaleSocket(device->socket_path, address)) {
            SetError(error, bind_error == EADDRINUSE
                                ? "Another device already listens at " + device->socket_path +
                                      "; unplug it first or choose another name."
                                : "Cannot listen at " + device->socket_path + ": " +
                                      std::strerror(bind_error) + ".");
            return 0;
        }
        unlink(device->socket_path.c_str());
    }
    return 0;
}

// Removes the socket file, but only the one this device made.
void RemoveSocketFile(VirtualThrottle* device) {
    // Compares the file's identity, since someone may have deleted the socket file and another
    // device put its own at the same path.
    struct stat info = {};
    if (lstat(device->socket_path.c_str(), &info) == 0 && info.st_dev == device->socket_device &&
        info.st_ino == device->socket_inode)
        unlink(device->socket_path.c_str());
}

// Runs before anything is allocated or opened, so a refusal leaves nothing to undo.
int CheckOptions(const VirtualThrottleOptions& options, std::string* error) {
    if (!VhidIsValidName(options.name)) {
        // The name is cut to 80 characters so that a very long one does not swamp the message.
        SetError(error, "The device name \"" + options.name.substr(0, 80) +
                            "\" is not valid; use 1 to 64 characters of A-Z a-z 0-9 . _ -");
        return 0;
    }
    auto length_ok = [](int length) {
        return length >= VIRTUAL_THROTTLE_MIN_REPORT_LENGTH &&
               length <= VIRTUAL_THROTTLE_MAX_REPORT_LENGTH;
    };
    if (!length_ok(options.input_report_length) || !length_ok(options.output_report_length)) {
        SetError(error, "Report lengths must be " +
                            std::to_string(VIRTUAL_THROTTLE_MIN_REPORT_LENGTH) + " to " +
                            std::to_string(VIRTUAL_THROTTLE_MAX_REPORT_LENGTH) +
                            " bytes; the throttle uses 64.");
        return 0;
    }
    return 1;
}

} // namespace

// Two-byte values stand high byte first: 0x04, 0x20 at 34 is 0x0420, or 1056. Bytes of the memory
// after the last one listed are 0.
ParameterMemory VirtualThrottleFactoryMemory() {
    // A calibrated unit as it leaves the factory: checksum, serial number and test status set,
    // dead zones, idle button range, centres, minimums, idle sizes and multipliers plausible.
    return ParameterMemory{
        0x3A, 0x7C, 0x15,       // 0..2 firmware checksum
        0x00, 0x01, 0x2C, 0x41, // 3..6 serial number
        0x01,                   // 7 test program status
        0,    0,    0,    0,    0,    0, 0, 0, 0, 0,
        0x10,                         // 18 trim centre dead zone
        0x00,                         //
        0x08, 0x08, 0x06, 0x05, 0x05, // 20..24 dead zones SX SY T RT LT
        0x00,                         //
        0x0A, 0x8F,                   // 26..27 idle button start
        0x15, 0x1E,                   // 28..29 idle button stop
        0x80, 0x00, 0x80, 0x00,       // 30..33 slew centres X Y
        0x04, 0x20,                   // 34..35 initial minimum T
        0x03, 0x80,                   // 36..37 initial minimum RT
        0x03, 0x90,                   // 38..39 initial minimum LT
        0x08, 0x00, 0x08, 0x10,       // 40..43 idle sizes RT LT
        0x07, 0x07, 0x06, 0x06, 0x06, // 44..48 multiplier shifts SX SY T RT LT
        0x00,                         //
        0x92, 0x94, 0x91, 0x93,       // 50..53 multipliers SX+ SX- SY+ SY-
        0x88, 0x8A, 0x86, 0x87,       // 54..57 multipliers T+ T- RT LT
        0x04, 0x00,                   // 58..59 centre area
        0x02, 0x03, 0x01,             // 60..62 centre reduction, shift, parameter
    };
}

// Returns a device the caller must give to VirtualThrottleDestroy, or null with the reason in
// `error`. Failures before the pipe exists need only a delete; after that, Destroy has to close
// the pipe as well.
VirtualThrottle* VirtualThrottleCreate(const VirtualThrottleOptions& options, std::string* error) {
    if (!CheckOptions(options, error))
        return nullptr;
    auto* device = new VirtualThrottle;
    device->options = options;
    device->memory = options.use_memory ? options.memory : VirtualThrottleFactoryMemory();
    std::string directory = options.directory.empty() ? VhidDirectory() : options.directory;
    device->socket_path = VhidSocketPath(directory, options.name);
    VhidHello hello;
    hello.vendor_id = options.vendor_id;
    hello.product_id = options.product_id;
    hello.release = options.release;
    hello.descriptor = VirtualThrottleReportDescriptor(
        options.input_report_length, options.output_report_length, options.numbered_reports);
    hello.product_name = options.product_name;
    // Encoded once here, so every connection is greeted with the same bytes.
    if (!VhidEncodeHello(hello, &device->hello)) {
        SetError(error, "The product name is longer than " + std::to_string(VHID_MAX_PRODUCT_NAME) +
                            " bytes; shorten it.");
        delete device;
        return nullptr;
    }

    int pipe_fds[2];
    // Both ends must not block: Wake must not stall a caller when the pipe is full, nor
    // DrainWakePipe the server thread when it is empty.
    if (pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        SetError(error, std::string("Cannot create the device's wake-up pipe: ") +
                            std::strerror(errno) + ".");
        delete device;
        return nullptr;
    }
    device->wake_read_fd = pipe_fds[0];
    device->wake_write_fd = pipe_fds[1];
    if (options.start_plugged && !VirtualThrottlePlug(device, error)) {
        VirtualThrottleDestroy(device);
        return nullptr;
    }
    return device;
}

// Unplugging comes first because it joins the server thread, which uses the pipe and the device
// until then. Null is allowed.
void VirtualThrottleDestroy(VirtualThrottle* device) {
    if (!device)
        return;
    VirtualThrottleUnplug(device);
    close(device->wake_read_fd);
    close(device->wake_write_fd);
    delete device;
}

// Returns 1 if the device is already plugged in. On failure it stays unplugged and can be plugged
// again later.
int VirtualThrottlePlug(VirtualThrottle* device, std::string* error) {
    std::lock_guard plug_lock(device->plug_mutex);
    if (VirtualThrottleIsPlugged(device))
        return 1;
    // Everything before the last '/': "/run/x/virtual-hid/name" gives "/run/x/virtual-hid".
    std::string directory = device->socket_path.substr(0, device->socket_path.rfind('/'));
    if (!VhidCreateDirectory(directory)) {
        // Hosts only look in a private directory of their user, so the device refuses others.
        SetError(error,
                 errno == EPERM
                     ? directory + " is not a private directory of this user (a real directory, "
                                   "mode 0700), so hosts would not look there. Remove it or "
                                   "choose another directory."
                     : "Cannot create the directory " + directory + ": " + std::strerror(errno) +
                           ". Check that its parent exists and is writable.");
        return 0;
    }
    // Sets listen_fd and the file's identity without the mutex, which is fine as no server thread
    // runs while the device is unplugged.
    if (!BindSocket(device, error))
        return 0;
    std::lock_guard lock(device->mutex);
    device->plugged = true;
    // Unplug leaves this set, and the new thread would end at once if it stayed so.
    device->stopping = false;
    // Keeps the rate chosen before but counts from now, not from the time of the last plug.
    RateScheduleStart(device->rate_schedule, device->rate_schedule.rate, Clock::now());
    // The new thread waits for the mutex, held here until the function returns, so it sees the
    // complete state.
    device->server = std::thread(ServeLoop, device);
    return 1;
}

// Returns once the thread has ended and all connections are closed; does nothing if already
// unplugged.
void VirtualThrottleUnplug(VirtualThrottle* device) {
    std::lock_guard plug_lock(device->plug_mutex);
    {
        std::lock_guard lock(device->mutex);
        if (!device->plugged)
            return;
        // The socket file goes first, so no new host can connect while the old ones are closed.
        RemoveSocketFile(device);
        // Set under the lock and before Wake, so that the woken thread is sure to see it.
        device->stopping = true;
        device->plugged = false;
    }
    Wake(device);
    // The mutex must be free by now: ServeLoop needs it to wake up and finish, and joining while
    // holding it would never return.
    device->server.join();
}

int VirtualThrottleReplug(VirtualThrottle* device, std::string* error) {
    VirtualThrottleUnplug(device);
    return VirtualThrottlePlug(device, error);
}

bool VirtualThrottleIsPlugged(VirtualThrottle* device) {
    std::lock_guard lock(device->mutex);
    return device->plugged;
}

int VirtualThrottleConnectionCount(VirtualThrottle* device) {
    std::lock_guard lock(device->mutex);
    // Counts hosts whose hello has gone out; one accepted but not yet greeted is left out.
    return static_cast<int>(std::count_if(device->connections.begin(), device->connections.end(),
                                          [](const Connection& c) { return c.hello_sent; }));
}

int VirtualThrottleAcceptedCount(VirtualThrottle* device) {
    std::lock_guard lock(device->mutex);
    // A running total that includes hosts long gone and goes on across replugs.
    return device->accepted;
}

std::string VirtualThrottleSocketPath(VirtualThrottle* device) {
    return device->socket_path;
}

// The reference is valid until the device is destroyed.
const VirtualThrottleOptions& VirtualThrottleGetOptions(VirtualThrottle* device) {
    return device->options;
}

// Each call queues one report, even if no axis has changed. While unplugged there are no
// connections, so the axes are merely stored for the next report.
void VirtualThrottleSetAxes(VirtualThrottle* device, const VirtualAxes& axes) {
    {
        std::lock_guard lock(device->mutex);
        device->axes = axes;
        QueueForAll(device, MakeAxisReport(device));
    }
    Wake(device);
}

VirtualAxes VirtualThrottleGetAxes(VirtualThrottle* device) {
    std::lock_guard lock(device->mutex);
    return device->axes;
}

// Queues all the reports under one lock, so nothing else comes between them. A count of 0 or less
// sends none, and what exceeds a connection's queue limit is dropped.
void VirtualThrottleSendBurst(VirtualThrottle* device, int count) {
    {
        std::lock_guard lock(device->mutex);
        Report report = MakeAxisReport(device);
        for (int i = 0; i < count; ++i)
            QueueForAll(device, report);
    }
    Wake(device);
}

// Returns 0 and changes nothing for a rate out of range. The wake-up matters: a thread asleep
// without a timeout would otherwise not notice the new schedule.
int VirtualThrottleSetRate(VirtualThrottle* device, int reports_per_second) {
    if (reports_per_second < 0 || reports_per_second > VIRTUAL_THROTTLE_MAX_RATE)
        return 0;
    {
        std::lock_guard lock(device->mutex);
        RateScheduleStart(device->rate_schedule, reports_per_second, Clock::now());
    }
    Wake(device);
    return 1;
}

int VirtualThrottleGetRate(VirtualThrottle* device) {
    std::lock_guard lock(device->mutex);
    return device->rate_schedule.rate;
}

// Needs no wake-up, because the mode matters only when a report is next built. Answers already
// waiting keep the form they were given.
void VirtualThrottleSetMode(VirtualThrottle* device, VirtualThrottleMode mode) {
    std::lock_guard lock(device->mutex);
    device->mode = mode;
}

VirtualThrottleMode VirtualThrottleGetMode(VirtualThrottle* device) {
    std::lock_guard lock(device->mutex);
    return device->mode;
}

// Applies to answers asked for from now on; those already waiting keep the time they were given.
int VirtualThrottleSetAnswerDelay(VirtualThrottle* device, int ms) {
    if (ms < 0 || ms > VIRTUAL_THROTTLE_MAX_ANSWER_DELAY_MS)
        return 0;
    {
        std::lock_guard lock(device->mutex);
        device->answer_delay_ms = ms;
    }
    Wake(device);
    return 1;
}

// While held, answers pile up in order. On release, those past their time go out on the thread's
// next pass and the others wait out the rest of their delay.
void VirtualThrottleHoldAnswers(VirtualThrottle* device, bool hold) {
    {
        std::lock_guard lock(device->mutex);
        device->answers_held = hold;
    }
    Wake(device);
}

int VirtualThrottleGetAnswerDelay(VirtualThrottle* device) {
    std::lock_guard lock(device->mutex);
    return device->answer_delay_ms;
}

// Writes already waiting keep their time, and a later one with a shorter delay still waits for
// them.
int VirtualThrottleSetCommitDelay(VirtualThrottle* device, int ms) {
    if (ms < 0 || ms > VIRTUAL_THROTTLE_MAX_COMMIT_DELAY_MS)
        return 0;
    {
        std::lock_guard lock(device->mutex);
        device->commit_delay_ms = ms;
    }
    Wake(device);
    return 1;
}

ParameterMemory VirtualThrottleGetMemory(VirtualThrottle* device) {
    std::lock_guard lock(device->mutex);
    return device->memory;
}

// Replaces the memory but leaves waiting writes alone, so those are still stored on top of it when
// they fall due.
void VirtualThrottleSetMemory(VirtualThrottle* device, const ParameterMemory& memory) {
    std::lock_guard lock(device->mutex);
    device->memory = memory;
    ++device->memory_version;
}

uint64_t VirtualThrottleMemoryVersion(VirtualThrottle* device) {
    std::lock_guard lock(device->mutex);
    return device->memory_version;
}

std::vector<ReceivedReport> VirtualThrottleReceived(VirtualThrottle* device) {
    std::lock_guard lock(device->mutex);
    // A copy, so the caller can go through it while the server thread goes on logging.
    return std::vector<ReceivedReport>(device->received.begin(), device->received.end());
}

void VirtualThrottleClearReceived(VirtualThrottle* device) {
    std::lock_guard lock(device->mutex);
    device->received.clear();
}
