// CreateFileA, ReadFile, WriteFile, GetOverlappedResult and cancellation over hidraw nodes and
// virtual HID devices.

#include "platform/linux/hid_device.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/linux/platform_roots.h"
#include "platform/linux/platform_testing.h"
#include "platform/linux/vhid_client.h"

namespace {

// OVERLAPPED::Internal while and after an operation: STATUS_PENDING, 0 for success, or a
// failure carrying its Win32 error code.
constexpr ULONG_PTR kFailedStatus = 0xE0000000u;
constexpr int kWriteTimeoutMs = 1000;
// At most this many reports are dropped by one flush.
constexpr size_t kFlushLimit = 65536;

void SetStatus(OVERLAPPED* overlapped, ULONG_PTR status) {
    __atomic_store_n(&overlapped->Internal, status, __ATOMIC_RELEASE);
}

ULONG_PTR GetStatus(const OVERLAPPED* overlapped) {
    return __atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE);
}

ULONG_PTR FailedStatus(DWORD error) {
    return kFailedStatus | error;
}

DWORD ErrorFromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ECONNREFUSED:
            return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        case ENODEV:
        case ENXIO:
        case EIO:
        case EPIPE:
        case ECONNRESET:
        case ENOTCONN:
        case ESHUTDOWN:
            return ERROR_DEVICE_NOT_CONNECTED;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case ETIMEDOUT:
            return ERROR_TIMEOUT;
        case EBUSY:
            return ERROR_SHARING_VIOLATION;
        default:
            return ERROR_GEN_FAILURE;
    }
}

bool IsDisconnectErrno(int error) {
    return error == ENODEV || error == ENXIO || error == EIO || error == EPIPE ||
           error == ECONNRESET || error == ENOTCONN || error == ESHUTDOWN;
}

HANDLE Fail(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

BOOL FailCall(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Needs the device mutex. The read's event is signalled and no longer waits on the device.
void FinishReadLocked(HidDeviceObject& device, const PendingRead& read) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    DetachSourceLocked(*read.event, &device);
    SignalLocked(*read.event);
}

// Needs the device mutex. Frames a message the device sent into the read's buffer and
// completes it with the count the device delivered; the rest of the report length is zeroed.
void CompleteReadWithLocked(HidDeviceObject& device, const PendingRead& read, const uint8_t* raw,
                            size_t raw_size) {
    size_t count = FrameInputReport(raw, raw_size, device.layout.uses_report_ids != 0, read.buffer,
                                    device.input_report_length);
    read.overlapped->InternalHigh = count;
    SetStatus(read.overlapped, 0);
    FinishReadLocked(device, read);
}

// The same with the message just received into device.received.
void CompleteReadLocked(HidDeviceObject& device, const PendingRead& read, size_t raw_size) {
    CompleteReadWithLocked(device, read, device.received.data(), raw_size);
}

void FailReadLocked(HidDeviceObject& device, const PendingRead& read, DWORD error) {
    read.overlapped->InternalHigh = 0;
    SetStatus(read.overlapped, FailedStatus(error));
    FinishReadLocked(device, read);
}

void MarkGoneLocked(HidDeviceObject& device) {
    device.gone = true;
    for (const PendingRead& read : device.pending_reads)
        FailReadLocked(device, read, ERROR_DEVICE_NOT_CONNECTED);
    device.pending_reads.clear();
}

void MarkGone(HidDeviceObject& device) {
    std::lock_guard<std::mutex> lock(device.mutex);
    MarkGoneLocked(device);
}

enum class Receive { Report, Nothing, Gone };

// Receives with one call as many of the messages waiting on a virtual device's connection as
// fit in HID_RECEIVE_BATCH slots of VHID_MAX_MESSAGE_SIZE bytes in `storage` (flags as recvmmsg
// takes them), each message's size in sizes[]. The count of messages; 0 for end of file (the
// device hung up); -1 with errno.
int ReceiveBatch(int fd, uint8_t* storage, size_t* sizes, int flags) {
    struct mmsghdr messages[HID_RECEIVE_BATCH];
    struct iovec slots[HID_RECEIVE_BATCH];
    std::memset(messages, 0, sizeof(messages));
    for (size_t i = 0; i < HID_RECEIVE_BATCH; ++i) {
        slots[i].iov_base = storage + i * VHID_MAX_MESSAGE_SIZE;
        slots[i].iov_len = VHID_MAX_MESSAGE_SIZE;
        messages[i].msg_hdr.msg_iov = &slots[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    // MSG_TRUNC: a longer message is consumed whole and its whole length given; only what
    // fitted was received.
    const int got = recvmmsg(fd, messages, HID_RECEIVE_BATCH, flags | MSG_TRUNC, nullptr);
    if (got < 0)
        return -1;
    for (int i = 0; i < got; ++i) {
        // End of file reads as an empty message: the messages before it are the last ones.
        if (messages[i].msg_len == 0)
            return i;
        sizes[i] = std::min<size_t>(messages[i].msg_len, VHID_MAX_MESSAGE_SIZE);
    }
    return got;
}

// Needs the device mutex. Keeps messages 1 to count - 1 of a batch for the reads that follow.
void HoldRestLocked(HidDeviceObject& device, const uint8_t* storage, const size_t* sizes,
                    int count) {
    for (int i = 1; i < count; ++i) {
        const uint8_t* message = storage + static_cast<size_t>(i) * VHID_MAX_MESSAGE_SIZE;
        device.held.emplace_back(message, message + sizes[i]);
    }
}

// Needs the device mutex. Takes the next input report the kernel holds, without waiting, into
// device.received (its size in *size). hangup: poll said the descriptor was hung up or failed.
Receive ReceiveLocked(HidDeviceObject& device, size_t* size, bool hangup = false) {
    if (!device.held.empty()) {
        std::vector<uint8_t>& report = device.held.front();
        *size = std::min(report.size(), device.received.size());
        std::memcpy(device.received.data(), report.data(), *size);
        device.held.pop_front();
        return Receive::Report;
    }
    for (;;) {
        ssize_t got;
        if (device.transport == HidTransport::Virtual) {
            // A blocking receive is under way: it takes what comes, in order, and serves the
            // pending reads itself once it holds the device lock.
            std::unique_lock<std::mutex> order(device.receive_order, std::try_to_lock);
            if (!order.owns_lock())
                return Receive::Nothing;
            size_t sizes[HID_RECEIVE_BATCH];
            got = ReceiveBatch(device.fd, device.received.data(), sizes, MSG_DONTWAIT);
            if (got > 0) {
                *size = sizes[0];
                HoldRestLocked(device, device.received.data(), sizes, static_cast<int>(got));
                device.connection_drained = false;
                return Receive::Report;
            }
        } else {
            got = read(device.fd, device.received.data(), device.received.size());
            if (got > 0) {
                *size = std::min(static_cast<size_t>(got), device.received.size());
                return Receive::Report;
            }
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !hangup)
            return Receive::Nothing;
        // End of file on the socket, or EIO / ENODEV from hidraw: unplugged.
        return Receive::Gone;
    }
}

// Needs the device mutex. Gives the pending reads, oldest first, the reports the kernel holds.
void ServePendingLocked(HidDeviceObject& device, bool hangup) {
    while (!device.pending_reads.empty() && !device.gone && !device.closed) {
        size_t size = 0;
        const Receive got = ReceiveLocked(device, &size, hangup);
        if (got == Receive::Nothing)
            return;
        if (got == Receive::Gone) {
            MarkGoneLocked(device);
            return;
        }
        PendingRead read = device.pending_reads.front();
        device.pending_reads.pop_front();
        CompleteReadLocked(device, read, size);
    }
}

// Whether the character device is a hidraw node according to sysfs.
bool IsHidrawNode(dev_t node) {
    std::string link = SysfsRoot() + "/dev/char/" + std::to_string(major(node)) + ":" +
                       std::to_string(minor(node)) + "/subsystem";
    char target[PATH_MAX];
    ssize_t size = readlink(link.c_str(), target, sizeof(target) - 1);
    if (size <= 0)
        return false;
    target[size] = '\0';
    const char* base = std::strrchr(target, '/');
    return std::strcmp(base != nullptr ? base + 1 : target, "hidraw") == 0;
}

DWORD OpenHidraw(HidDeviceObject& device, const char* path, int open_flags) {
    struct stat before;
    if (stat(path, &before) != 0)
        return ErrorFromErrno(errno);
    // Only HID nodes: opening some other device could have effects of its own.
    if (!S_ISCHR(before.st_mode) || !IsHidrawNode(before.st_rdev))
        return ERROR_FILE_NOT_FOUND;
    int fd = open(path, open_flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return ErrorFromErrno(errno);
    device.fd = fd;
    struct stat after;
    if (fstat(fd, &after) != 0 || !S_ISCHR(after.st_mode) || after.st_rdev != before.st_rdev)
        return ERROR_FILE_NOT_FOUND;

    struct hidraw_devinfo info;
    int descriptor_size = 0;
    if (ioctl(fd, HIDIOCGRAWINFO, &info) != 0 || ioctl(fd, HIDIOCGRDESCSIZE, &descriptor_size) != 0)
        return ErrorFromErrno(errno);
    if (descriptor_size <= 0 || static_cast<size_t>(descriptor_size) > HID_MAX_DESCRIPTOR_BYTES)
        return ERROR_GEN_FAILURE;
    struct hidraw_report_descriptor descriptor;
    std::memset(&descriptor, 0, sizeof(descriptor));
    descriptor.size = static_cast<__u32>(descriptor_size);
    if (ioctl(fd, HIDIOCGRDESC, &descriptor) != 0)
        return ErrorFromErrno(errno);
    device.descriptor.assign(descriptor.value, descriptor.value + descriptor_size);
    device.attributes.VendorID = static_cast<USHORT>(info.vendor);
    device.attributes.ProductID = static_cast<USHORT>(info.product);
    device.attributes.VersionNumber = 0; // hidraw does not tell the release number
    return ERROR_SUCCESS;
}

DWORD OpenVirtual(HidDeviceObject& device, const char* path) {
    VhidHello hello;
    int fd = -1;
    if (!VhidTakeKeptConnection(path, &fd, &hello) &&
        !VhidConnect(path, VHID_HELLO_TIMEOUT_MS, &fd, &hello))
        return errno == EPROTO ? ERROR_GEN_FAILURE : ErrorFromErrno(errno);
    device.fd = fd;
    device.transport = HidTransport::Virtual;
    // Blocking, for the one blocking receive of a wait (see ReceiveBlocking); every other
    // receive and send on it passes MSG_DONTWAIT.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return ErrorFromErrno(errno);
    device.descriptor = std::move(hello.descriptor);
    device.attributes.VendorID = hello.vendor_id;
    device.attributes.ProductID = hello.product_id;
    device.attributes.VersionNumber = hello.release;
    return ERROR_SUCCESS;
}

std::shared_ptr<HidDeviceObject> LookupDevice(HANDLE handle) {
    return LookupHandleAs<HidDeviceObject>(handle, HandleKind::Device);
}

// The OVERLAPPED's event, reset as Windows does when an operation starts; the device's own
// completion signal when the OVERLAPPED has none. Null when hEvent is not an event.
std::shared_ptr<Waitable> StartOperation(HidDeviceObject& device, OVERLAPPED* overlapped) {
    std::shared_ptr<Waitable> event;
    if (overlapped->hEvent != nullptr)
        event = LookupHandleAs<Waitable>(overlapped->hEvent, HandleKind::Event);
    else
        event = device.own_completion;
    if (!event)
        return nullptr;
    ResetWaitable(*event);
    overlapped->InternalHigh = 0;
    SetStatus(overlapped, STATUS_PENDING);
    return event;
}

DWORD SendOutputReport(HidDeviceObject& device, const uint8_t* report, size_t size) {
    std::lock_guard<std::mutex> lock(device.write_mutex);
    // One deadline for the whole report: a descriptor that polls writable yet keeps refusing
    // the report must not hold the caller any longer than one that never becomes writable.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    for (;;) {
        ssize_t sent = device.transport == HidTransport::Virtual
                           ? send(device.fd, report, size, MSG_NOSIGNAL | MSG_DONTWAIT)
                           : write(device.fd, report, size);
        if (sent == static_cast<ssize_t>(size))
            return ERROR_SUCCESS;
        if (sent >= 0)
            return ERROR_GEN_FAILURE; // a report goes whole or not at all
        const int error = errno;
        if (error == EINTR)
            continue;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (error == EAGAIN && left.count() > 0) {
            struct pollfd wait_for = {device.fd, POLLOUT, 0};
            (void)poll(&wait_for, 1, static_cast<int>(left.count()));
            continue;
        }
        if (IsDisconnectErrno(error))
            MarkGone(device);
        return error == EAGAIN ? ERROR_TIMEOUT : ErrorFromErrno(error);
    }
}

// How long tests have a wait's blocking receive keep what it took (PlatformSetBlockingReceiveLag).
std::atomic<unsigned> g_blocking_receive_lag_ms{0};

// What tests have virtual devices' write calls report (PlatformSetVirtualWriteReport).
std::atomic<PlatformWriteReport> g_virtual_write_report{PlatformWriteReport::Whole};
std::atomic<unsigned> g_virtual_write_late_ms{0};

// A virtual device's write whose report went out whole, reported as `report` says.
BOOL ReportVirtualWriteForTests(PlatformWriteReport report, LPOVERLAPPED overlapped,
                                const std::shared_ptr<Waitable>& event, DWORD length,
                                LPDWORD lpNumberOfBytesWritten) {
    if (report == PlatformWriteReport::Short) {
        if (overlapped != nullptr) {
            overlapped->InternalHigh = length - 1;
            SetStatus(overlapped, 0);
            SignalWaitable(*event);
        }
        if (lpNumberOfBytesWritten != nullptr)
            *lpNumberOfBytesWritten = length - 1;
        return TRUE;
    }
    const bool completes = report == PlatformWriteReport::CompletesLate;
    if (overlapped == nullptr && completes) {
        std::this_thread::sleep_for(std::chrono::milliseconds(g_virtual_write_late_ms.load()));
        if (lpNumberOfBytesWritten != nullptr)
            *lpNumberOfBytesWritten = length - 1;
        return TRUE;
    }
    if (report == PlatformWriteReport::Fails || overlapped == nullptr) {
        const DWORD error =
            report == PlatformWriteReport::Fails ? ERROR_GEN_FAILURE : ERROR_OPERATION_ABORTED;
        if (overlapped == nullptr)
            std::this_thread::sleep_for(std::chrono::milliseconds(g_virtual_write_late_ms.load()));
        else
            SetStatus(overlapped, FailedStatus(error));
        return FailCall(error);
    }
    std::thread([overlapped, event, completes, length, lateMs = g_virtual_write_late_ms.load()] {
        std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
        if (completes)
            overlapped->InternalHigh = length - 1;
        SetStatus(overlapped, completes ? 0 : FailedStatus(ERROR_OPERATION_ABORTED));
        SignalWaitable(*event);
    }).detach();
    return FailCall(ERROR_IO_PENDING);
}

} // namespace

void PlatformSetVirtualWriteReport(PlatformWriteReport report, unsigned lateMs) {
    g_virtual_write_late_ms = lateMs;
    g_virtual_write_report = report;
}

void PlatformSetBlockingReceiveLag(unsigned lagMs) {
    g_blocking_receive_lag_ms = lagMs;
}

size_t FrameInputReport(const uint8_t* raw, size_t raw_size, bool uses_report_ids, uint8_t* out,
                        size_t out_size) {
    if (out_size == 0)
        return 0;
    std::memset(out, 0, out_size);
    if (uses_report_ids) {
        size_t count = std::min(raw_size, out_size);
        std::memcpy(out, raw, count);
        return count;
    }
    size_t count = std::min(raw_size, out_size - 1);
    std::memcpy(out + 1, raw, count);
    return count + 1;
}

HidDeviceObject::~HidDeviceObject() {
    if (fd >= 0)
        close(fd);
}

void HidDeviceObject::Serve(short revents) {
    // A hang-up with nothing left to read is the device going away; with reports still
    // waiting, those are read first.
    const bool hangup = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (revents & POLLIN) == 0;
    std::lock_guard<std::mutex> lock(mutex);
    ServePendingLocked(*this, hangup);
}

int HidDeviceObject::ClaimBlockingReceive() {
    // A hidraw node has no per-call way to read without waiting, so it keeps to poll.
    if (transport != HidTransport::Virtual || !can_read)
        return 0;
    return blocking_claimed.exchange(true, std::memory_order_acquire) ? 0 : 1;
}

int HidDeviceObject::ReceiveBlocking() {
    // The connection is blocking; only this receive waits on it (the others pass MSG_DONTWAIT).
    // It waits for the first message and takes what else has come without waiting.
    // EINTR is not retried: the interrupt is a signal of something the thread waits for.
    // The order lock stays held until ReleaseBlockingReceive holds the device lock.
    receive_order.lock();
    blocking_got = ReceiveBatch(fd, blocking_received.data(), blocking_sizes, MSG_WAITFORONE);
    blocking_error = blocking_got < 0 ? errno : 0;
    const unsigned lag_ms = g_blocking_receive_lag_ms.load();
    if (blocking_got > 0 && lag_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(lag_ms));
    return blocking_got < 0 && (blocking_error == EAGAIN || blocking_error == EWOULDBLOCK) ? 0 : 1;
}

void HidDeviceObject::ReleaseBlockingReceive(bool interrupted) {
    if (interrupted) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0)
            (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Every receive from here on is under the device lock, after this one's reports.
        receive_order.unlock();
        if (blocking_got > 0 && !closed && !gone) {
            const int count = static_cast<int>(blocking_got);
            if (held.empty() && !pending_reads.empty()) {
                PendingRead read = pending_reads.front();
                pending_reads.pop_front();
                CompleteReadWithLocked(*this, read, blocking_received.data(), blocking_sizes[0]);
                HoldRestLocked(*this, blocking_received.data(), blocking_sizes, count);
                // Nothing more had come right after this report.
                connection_drained = count == 1;
            } else {
                // The read it was for was cancelled meanwhile: the reports wait for the next.
                held.emplace_back(blocking_received.begin(),
                                  blocking_received.begin() + blocking_sizes[0]);
                HoldRestLocked(*this, blocking_received.data(), blocking_sizes, count);
                connection_drained = false;
            }
            ServePendingLocked(*this, false);
        } else if (blocking_got == 0 ||
                   (blocking_got < 0 && blocking_error != EINTR && blocking_error != EAGAIN &&
                    blocking_error != EWOULDBLOCK)) {
            // End of file: the device hung up (or the connection failed).
            if (!closed)
                MarkGoneLocked(*this);
        }
    }
    blocking_claimed.store(false, std::memory_order_release);
}

void HidDeviceObject::OnClose() {
    // Closing a handle ends its pending reads, as on Windows; every receive into a caller's
    // buffer happens under the device lock, so once this returns none is touched again.
    std::lock_guard<std::mutex> lock(mutex);
    closed = true;
    for (const PendingRead& read : pending_reads)
        FailReadLocked(*this, read, ERROR_OPERATION_ABORTED);
    pending_reads.clear();
}

int FlushInputReports(HidDeviceObject& device, bool dropReports, DWORD* error) {
    std::lock_guard<std::mutex> lock(device.mutex);
    ServePendingLocked(device, false);
    // Bounded: a device that sends faster than the loop drops must not hold the caller.
    for (size_t dropped = 0; dropReports && !device.gone && dropped < kFlushLimit; ++dropped) {
        size_t size = 0;
        const Receive got = ReceiveLocked(device, &size);
        if (got == Receive::Nothing)
            break;
        if (got == Receive::Gone)
            MarkGoneLocked(device);
    }
    if (device.gone) {
        *error = ERROR_DEVICE_NOT_CONNECTED;
        return 0;
    }
    return 1;
}

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
    if (lpFileName == nullptr || lpFileName[0] == '\0')
        return Fail(ERROR_PATH_NOT_FOUND);
    if (dwCreationDisposition != OPEN_EXISTING)
        return Fail(ERROR_INVALID_PARAMETER); // devices are opened, never created

    auto device = std::make_shared<HidDeviceObject>();
    device->can_read = (dwDesiredAccess & GENERIC_READ) != 0;
    device->can_write = (dwDesiredAccess & GENERIC_WRITE) != 0;
    device->overlapped_io = (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
    int open_flags = device->can_write ? (device->can_read ? O_RDWR : O_WRONLY) : O_RDONLY;

    struct stat entry;
    DWORD error;
    if (lstat(lpFileName, &entry) == 0 && S_ISSOCK(entry.st_mode))
        error = OpenVirtual(*device, lpFileName);
    else
        error = OpenHidraw(*device, lpFileName, open_flags);
    if (error != ERROR_SUCCESS)
        return Fail(error);

    if (!ParseHidReportDescriptor(device->descriptor.data(), device->descriptor.size(),
                                  &device->layout))
        return Fail(ERROR_GEN_FAILURE); // reports that cannot be framed cannot be served
    device->attributes.Size = sizeof(HIDD_ATTRIBUTES);
    device->input_report_length = HidReportByteLength(device->layout, HID_REPORT_INPUT);
    device->output_report_length = HidReportByteLength(device->layout, HID_REPORT_OUTPUT);
    device->feature_report_length = HidReportByteLength(device->layout, HID_REPORT_FEATURE);

    if (device->can_read) {
        device->received.resize(
            (device->transport == HidTransport::Virtual ? HID_RECEIVE_BATCH : 1) *
            VHID_MAX_MESSAGE_SIZE);
        if (device->transport == HidTransport::Virtual)
            device->blocking_received.resize(HID_RECEIVE_BATCH * VHID_MAX_MESSAGE_SIZE);
    }
    return RegisterHandle(std::move(device));
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
    std::shared_ptr<HidDeviceObject> device = LookupDevice(hFile);
    if (!device)
        return FailCall(ERROR_INVALID_HANDLE);
    if (lpNumberOfBytesRead != nullptr)
        *lpNumberOfBytesRead = 0;
    if (!device->can_read)
        return FailCall(ERROR_ACCESS_DENIED);
    if (lpBuffer == nullptr || (device->overlapped_io && lpOverlapped == nullptr))
        return FailCall(ERROR_INVALID_PARAMETER);
    if (device->input_report_length == 0)
        return FailCall(ERROR_NOT_SUPPORTED); // a device without input reports
    if (nNumberOfBytesToRead < device->input_report_length)
        return FailCall(ERROR_INVALID_USER_BUFFER);

    // A handle opened without FILE_FLAG_OVERLAPPED reads synchronously, through an
    // OVERLAPPED of its own.
    OVERLAPPED own_overlapped;
    std::memset(&own_overlapped, 0, sizeof(own_overlapped));
    std::shared_ptr<Waitable> own_event;
    OVERLAPPED* overlapped = lpOverlapped;
    std::shared_ptr<Waitable> event;
    if (device->overlapped_io) {
        event = StartOperation(*device, overlapped);
        if (!event)
            return FailCall(ERROR_INVALID_HANDLE);
    } else {
        overlapped = &own_overlapped;
        own_event = std::make_shared<Waitable>(HandleKind::Event, true, false);
        event = own_event;
        SetStatus(overlapped, STATUS_PENDING);
    }

    PendingRead read = {overlapped, static_cast<uint8_t*>(lpBuffer), event};
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        // A report the kernel already holds completes the read at once, unless earlier reads
        // still wait: they come first.
        size_t size = 0;
        Receive got = Receive::Nothing;
        if (!device->gone && !device->closed && device->pending_reads.empty()) {
            // Right after a wait's blocking receive that found the connection empty behind its
            // report, a report is seldom there yet: the read goes pending without a receive
            // that would find nothing, and the wait's receive takes the report as it comes (at
            // once if it has come meanwhile). Reports held from a batch complete it at once.
            if (device->connection_drained && device->held.empty()) {
                device->connection_drained = false;
            } else {
                got = ReceiveLocked(*device, &size);
                if (got == Receive::Gone)
                    MarkGoneLocked(*device);
            }
        }
        if (device->gone || device->closed) {
            DWORD error = device->gone ? ERROR_DEVICE_NOT_CONNECTED : ERROR_INVALID_HANDLE;
            SetStatus(overlapped, FailedStatus(error));
            return FailCall(error);
        }
        if (got == Receive::Report) {
            CompleteReadLocked(*device, read, size);
            if (lpNumberOfBytesRead != nullptr)
                *lpNumberOfBytesRead = static_cast<DWORD>(overlapped->InternalHigh);
            return TRUE;
        }
        device->pending_reads.push_back(read);
        std::lock_guard<std::mutex> wait_lock(WaitMutex());
        AttachSourceLocked(*event, device);
    }
    if (device->overlapped_io)
        return FailCall(ERROR_IO_PENDING);

    WaitForWaitables(WaitList{&own_event, 1}, false, INFINITE);
    ULONG_PTR status = GetStatus(overlapped);
    if (status != 0)
        return FailCall(static_cast<DWORD>(status & ~kFailedStatus));
    if (lpNumberOfBytesRead != nullptr)
        *lpNumberOfBytesRead = static_cast<DWORD>(overlapped->InternalHigh);
    return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
    std::shared_ptr<HidDeviceObject> device = LookupDevice(hFile);
    if (!device)
        return FailCall(ERROR_INVALID_HANDLE);
    if (lpNumberOfBytesWritten != nullptr)
        *lpNumberOfBytesWritten = 0;
    if (!device->can_write)
        return FailCall(ERROR_ACCESS_DENIED);
    if (lpBuffer == nullptr || (device->overlapped_io && lpOverlapped == nullptr))
        return FailCall(ERROR_INVALID_PARAMETER);
    if (device->output_report_length == 0)
        return FailCall(ERROR_NOT_SUPPORTED); // a device without output reports
    if (nNumberOfBytesToWrite != device->output_report_length)
        return FailCall(ERROR_INVALID_USER_BUFFER);

    // One output report: the ID byte and that report's own data, as hidraw takes it.
    const uint8_t* report = static_cast<const uint8_t*>(lpBuffer);
    uint8_t report_id = report[0];
    uint32_t data_bytes;
    if (device->layout.uses_report_ids)
        data_bytes = HidReportDataBytes(device->layout, HID_REPORT_OUTPUT, report_id);
    else
        data_bytes = report_id == 0 ? device->output_report_length - 1 : 0;
    if (data_bytes == 0)
        return FailCall(ERROR_INVALID_PARAMETER); // no such output report

    std::shared_ptr<Waitable> event;
    if (device->overlapped_io) {
        event = StartOperation(*device, lpOverlapped);
        if (!event)
            return FailCall(ERROR_INVALID_HANDLE);
    }
    DWORD error;
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        error = device->gone ? ERROR_DEVICE_NOT_CONNECTED
                             : (device->closed ? ERROR_INVALID_HANDLE : ERROR_SUCCESS);
    }
    if (error == ERROR_SUCCESS)
        error = SendOutputReport(*device, report, 1 + data_bytes);
    const PlatformWriteReport reported = g_virtual_write_report.load();
    if (error == ERROR_SUCCESS && device->transport == HidTransport::Virtual &&
        reported != PlatformWriteReport::Whole)
        return ReportVirtualWriteForTests(reported, device->overlapped_io ? lpOverlapped : nullptr,
                                          event, nNumberOfBytesToWrite, lpNumberOfBytesWritten);
    if (device->overlapped_io) {
        if (error == ERROR_SUCCESS)
            lpOverlapped->InternalHigh = nNumberOfBytesToWrite;
        SetStatus(lpOverlapped, error == ERROR_SUCCESS ? 0 : FailedStatus(error));
        if (error == ERROR_SUCCESS)
            SignalWaitable(*event);
    }
    if (error != ERROR_SUCCESS)
        return FailCall(error);
    if (lpNumberOfBytesWritten != nullptr)
        *lpNumberOfBytesWritten = nNumberOfBytesToWrite;
    return TRUE;
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                         LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
    std::shared_ptr<HidDeviceObject> device = LookupDevice(hFile);
    if (!device)
        return FailCall(ERROR_INVALID_HANDLE);
    if (lpOverlapped == nullptr || lpNumberOfBytesTransferred == nullptr)
        return FailCall(ERROR_INVALID_PARAMETER);
    ULONG_PTR status = GetStatus(lpOverlapped);
    if (status == STATUS_PENDING && !bWait) {
        // Nobody may wait for the event: a report the kernel holds completes the read now.
        device->Serve(0);
        status = GetStatus(lpOverlapped);
    }
    if (status == STATUS_PENDING) {
        if (!bWait)
            return FailCall(ERROR_IO_INCOMPLETE);
        std::shared_ptr<Waitable> event =
            lpOverlapped->hEvent != nullptr
                ? LookupHandleAs<Waitable>(lpOverlapped->hEvent, HandleKind::Event)
                : device->own_completion;
        if (!event)
            return FailCall(ERROR_INVALID_HANDLE);
        while ((status = GetStatus(lpOverlapped)) == STATUS_PENDING)
            WaitForWaitables(WaitList{&event, 1}, false, INFINITE);
    }
    *lpNumberOfBytesTransferred = static_cast<DWORD>(lpOverlapped->InternalHigh);
    if (status != 0)
        return FailCall(static_cast<DWORD>(status & ~kFailedStatus));
    return TRUE;
}

BOOL CancelIoEx(HANDLE hFile, LPOVERLAPPED lpOverlapped) {
    std::shared_ptr<HidDeviceObject> device = LookupDevice(hFile);
    if (!device)
        return FailCall(ERROR_INVALID_HANDLE);
    std::lock_guard<std::mutex> lock(device->mutex);
    bool cancelled = false;
    for (auto read = device->pending_reads.begin(); read != device->pending_reads.end();) {
        if (lpOverlapped == nullptr || read->overlapped == lpOverlapped) {
            FailReadLocked(*device, *read, ERROR_OPERATION_ABORTED);
            read = device->pending_reads.erase(read);
            cancelled = true;
        } else {
            ++read;
        }
    }
    // Done under the device lock: once this returns the read's buffer is the caller's again.
    return cancelled ? TRUE : FailCall(ERROR_NOT_FOUND);
}

BOOL CancelIo(HANDLE hFile) {
    // Every pending operation on the handle; here only reads ever wait.
    if (CancelIoEx(hFile, nullptr))
        return TRUE;
    return GetLastError() == ERROR_NOT_FOUND ? TRUE : FALSE;
}
