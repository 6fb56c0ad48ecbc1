#pragma once
// An open HID device: a hidraw node or a connection to a virtual HID device. There is no
// thread of our own between the device and its reader: while no read is pending the kernel
// keeps the device's input reports (hidraw's buffer, or the connection's socket), a read takes
// the next one at once when there is one, and a read that goes pending is completed by the
// thread that waits for its event (or asks GetOverlappedResult for it), straight from the
// descriptor, as the Windows HID class driver completes it. A thread that waits without limit
// for a virtual device's read sleeps in one blocking receive on the connection, as a plain
// blocking read would; a signal of anything else it waits for interrupts that receive.

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/types.h>

#include "platform/hid.h"
#include "platform/linux/handle_table.h"
#include "platform/linux/hid_descriptor.h"

enum class HidTransport { Hidraw, Virtual };

struct PendingRead {
    OVERLAPPED* overlapped;
    uint8_t* buffer;
    std::shared_ptr<Waitable> event; // the OVERLAPPED's event, or the device's own
};

// HidD_SetNumInputBuffers takes 2 to 512, as on Windows. The count is checked and kept for
// what asks, but reports waiting while nobody reads are held by the kernel, which keeps more
// than that on a virtual device (a reader stalled for 100 ms at 8000 reports a second loses
// none) and up to hidraw's own buffer on a hidraw node.
constexpr size_t HID_INPUT_QUEUE_LENGTH = 32;
constexpr size_t HID_MIN_INPUT_QUEUE_LENGTH = 2;
constexpr size_t HID_MAX_INPUT_QUEUE_LENGTH = 512;

// A virtual device's receive takes up to this many waiting reports with one call; the reads
// that follow take the rest without a call of their own.
constexpr size_t HID_RECEIVE_BATCH = 8;

struct HidDeviceObject : HandleObject, WaitSource {
    HidDeviceObject() : HandleObject(HandleKind::Device) {}
    ~HidDeviceObject() override;
    void OnClose() override;
    int WaitDescriptor() const override { return fd; }
    void Serve(short revents) override;
    int ClaimBlockingReceive() override;
    int ReceiveBlocking() override;
    void ReleaseBlockingReceive(bool interrupted) override;

    // Fixed once open.
    HidTransport transport = HidTransport::Hidraw;
    int fd = -1;
    bool can_read = false;
    bool can_write = false;
    bool overlapped_io = false;
    HIDD_ATTRIBUTES attributes = {};
    std::vector<uint8_t> descriptor;
    HidReportLayout layout;
    uint32_t input_report_length = 0;  // as a read returns it, report ID byte included
    uint32_t output_report_length = 0; // as a write takes it, report ID byte included
    uint32_t feature_report_length = 0;
    // Signalled as an operation completes on an OVERLAPPED without event.
    std::shared_ptr<Waitable> own_completion =
        std::make_shared<Waitable>(HandleKind::Event, true, false);

    std::mutex mutex; // guards what follows, every receive and every completion
    size_t input_queue_length = HID_INPUT_QUEUE_LENGTH; // as HidD_SetNumInputBuffers set it
    std::deque<PendingRead> pending_reads;              // completed in the order they were made
    std::vector<uint8_t> received; // messages as the device sent them, the first one current
    // Reports received but not read yet (the rest of a batch, or what a blocking receive took
    // after the read it was for had been cancelled): the next reads take them first.
    std::deque<std::vector<uint8_t>> held;
    // The last blocking receive found nothing behind the report it brought.
    bool connection_drained = false;
    bool gone = false;
    bool closed = false;

    std::mutex write_mutex; // one output report at a time

    // The one thread in a blocking receive, and what that receive brought (only that thread
    // touches these until it releases the claim).
    std::atomic<bool> blocking_claimed{false};
    // Held by the blocking receive from before it receives until it holds `mutex`. Reports
    // leave the connection in the order they came only if no other receive takes one while a
    // report the blocking receive took is still on its way to its read; the other receives
    // only try it, and leave the reports to the blocking receive when it is held.
    std::mutex receive_order;
    std::vector<uint8_t> blocking_received; // HID_RECEIVE_BATCH messages
    size_t blocking_sizes[HID_RECEIVE_BATCH] = {};
    ssize_t blocking_got = 0;
    int blocking_error = 0;
};

// Drops every input report waiting to be read (HidD_FlushQueue), unless `dropReports` is false
// (a test's device whose flush keeps them, as Wine's does). Reads already pending take theirs
// first, as they would have had them on arrival. 1, or 0 with the Win32 error in *error
// when the device is gone.
int FlushInputReports(HidDeviceObject& device, bool dropReports, DWORD* error);

// Converts what hidraw (or a virtual device) delivers into what a read returns: the report ID
// byte first (a 0 put in front when the device uses no IDs), cut to out_size bytes, the rest of
// out zeroed. Returns the count of bytes the device delivered, that 0 included, as hidraw does:
// a report shorter than the descriptor's stays short, so a caller's length check sees it.
size_t FrameInputReport(const uint8_t* raw, size_t raw_size, bool uses_report_ids, uint8_t* out,
                        size_t out_size);
