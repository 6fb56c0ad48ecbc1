#pragma once
// An open HID device: a hidraw node or a connection to a virtual HID device. A background
// thread receives its input reports; reads take them from a short queue or wait for the next
// one, as the Windows HID class driver hands them out.

#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/hid.h"
#include "platform/linux/handle_table.h"
#include "platform/linux/hid_descriptor.h"

enum class HidTransport { Hidraw, Virtual };

struct PendingRead {
    OVERLAPPED* overlapped;
    uint8_t* buffer;
    std::shared_ptr<Waitable> event; // the OVERLAPPED's event, or the device's own
};

// Reports kept while nobody reads, as the Windows driver's default input buffer count; the
// oldest is dropped when it is full. HidD_SetNumInputBuffers takes 2 to 512, as on Windows.
constexpr size_t HID_INPUT_QUEUE_LENGTH = 32;
constexpr size_t HID_MIN_INPUT_QUEUE_LENGTH = 2;
constexpr size_t HID_MAX_INPUT_QUEUE_LENGTH = 512;

struct HidDeviceObject : HandleObject {
    HidDeviceObject() : HandleObject(HandleKind::Device) {}
    ~HidDeviceObject() override;
    void OnClose() override;
    void StopReceiving();

    // Fixed once open.
    HidTransport transport = HidTransport::Hidraw;
    int fd = -1;
    int wake_fd = -1; // eventfd that ends the receiving thread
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

    std::mutex mutex; // guards what follows and every completion
    std::deque<std::vector<uint8_t>> queued_reports;
    size_t input_queue_length = HID_INPUT_QUEUE_LENGTH; // HidD_SetNumInputBuffers changes it
    std::deque<PendingRead> pending_reads;
    bool gone = false;
    bool closed = false;
    std::thread receiver;

    std::mutex write_mutex; // one output report at a time
};

// Converts what hidraw (or a virtual device) delivers into what a read returns: the report ID
// byte first (a 0 put in front when the device uses no IDs), cut to out_size bytes, the rest of
// out zeroed. Returns the count of bytes the device delivered, that 0 included, as hidraw does:
// a report shorter than the descriptor's stays short, so a caller's length check sees it.
size_t FrameInputReport(const uint8_t* raw, size_t raw_size, bool uses_report_ids, uint8_t* out,
                        size_t out_size);
