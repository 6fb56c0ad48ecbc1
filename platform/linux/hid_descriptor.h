#pragma once
// A bounded HID report descriptor parser: report sizes per report ID and kind, and the first
// top-level application collection. It reads only within the bytes it is given and rejects
// malformed or unreasonable descriptors instead of guessing.

#include <cstddef>
#include <cstdint>

// Reports larger than this (data bytes, report ID excluded) are refused, as the kernel does.
constexpr uint32_t HID_MAX_REPORT_DATA_BYTES = 16384;
constexpr size_t HID_MAX_DESCRIPTOR_BYTES = 4096;

enum HidReportKind { HID_REPORT_INPUT = 0, HID_REPORT_OUTPUT = 1, HID_REPORT_FEATURE = 2 };

struct HidReportLayout {
    int uses_report_ids = 0;
    // Data bits of each report, by kind and report ID (ID 0 when the device uses none).
    uint32_t report_bits[3][256] = {};
    // Largest report of each kind in whole bytes, report ID excluded; 0 when there is none.
    uint32_t max_data_bytes[3] = {};
    int has_application_collection = 0;
    uint16_t application_usage_page = 0;
    uint16_t application_usage = 0;
};

// 1 and the layout, or 0 when the descriptor is malformed.
int ParseHidReportDescriptor(const uint8_t* descriptor, size_t size, HidReportLayout* layout);

// Length of the reports of one kind as the HID class driver gives them: the largest report's
// data plus one byte for the report ID, also when the device uses none; 0 without reports.
uint32_t HidReportByteLength(const HidReportLayout& layout, HidReportKind kind);
// Data bytes of one report (ID excluded), or 0 when the layout has no such report.
uint32_t HidReportDataBytes(const HidReportLayout& layout, HidReportKind kind, uint8_t report_id);

// Whether the device has a report of this kind with this ID. A descriptor that numbers no
// reports has only ID 0; one that does never has ID 0.
bool HidHasReport(const HidReportLayout& layout, HidReportKind kind, uint8_t report_id);

// Generic Desktop joystick, game pad or multi-axis controller as the first top-level
// application collection.
bool HidIsGameController(const HidReportLayout& layout);
