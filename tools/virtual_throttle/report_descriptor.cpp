// The HID report descriptor of the throttle stand-in.

#include "tools/virtual_throttle/virtual_throttle.h"

std::vector<uint8_t> VirtualThrottleReportDescriptor(int input_report_length,
                                                     int output_report_length,
                                                     bool numbered_reports) {
    // The report data is described as vendor-defined bytes: the axes travel big-endian, which
    // HID fields (little-endian) cannot express, and the host reads them by offset anyway.
    auto report_count = [](std::vector<uint8_t>& d, int count) {
        if (count <= 0xFF) {
            d.insert(d.end(), {0x95, static_cast<uint8_t>(count)});
        } else {
            d.insert(d.end(),
                     {0x96, static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8)});
        }
    };
    std::vector<uint8_t> d = {
        0x05, 0x01,       // Usage Page (Generic Desktop)
        0x09, 0x04,       // Usage (Joystick)
        0xA1, 0x01,       // Collection (Application)
        0x06, 0x00, 0xFF, //   Usage Page (vendor-defined 0xFF00)
        0x15, 0x00,       //   Logical Minimum (0)
        0x26, 0xFF, 0x00, //   Logical Maximum (255)
        0x75, 0x08,       //   Report Size (8)
    };
    if (!numbered_reports) {
        d.insert(d.end(), {0x09, 0x01});
        report_count(d, input_report_length - 1);
        d.insert(d.end(), {0x81, 0x02, 0x09, 0x03});
        report_count(d, output_report_length - 1);
        d.insert(d.end(), {0x91, 0x02, 0xC0});
        return d;
    }
    d.insert(d.end(), {0x85, VIRTUAL_THROTTLE_AXIS_REPORT_ID, 0x09, 0x01});
    report_count(d, input_report_length - 1);
    d.insert(d.end(), {0x81, 0x02}); // Input (Data, Variable, Absolute)
    d.insert(d.end(), {0x85, VIRTUAL_THROTTLE_ANSWER_REPORT_ID, 0x09, 0x02});
    report_count(d, input_report_length - 1);
    d.insert(d.end(), {0x81, 0x02});
    d.insert(d.end(), {0x85, VIRTUAL_THROTTLE_REQUEST_REPORT_ID, 0x09, 0x03});
    report_count(d, output_report_length - 1);
    d.insert(d.end(), {0x91, 0x02}); // Output (Data, Variable, Absolute)
    d.push_back(0xC0);               // End Collection
    return d;
}
