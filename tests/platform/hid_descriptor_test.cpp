// Report lengths and the application collection from report descriptors, as the HID class
// driver derives them; malformed descriptors are refused.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/hid_descriptor.h"

namespace {

// Feeds hand-written report descriptors to ParseHidReportDescriptor and checks the HidReportLayout
// it fills. The macros spell out descriptor items as bytes, kCases joins them into descriptors
// with the expected results, and one looping test runs each row through the parser and then
// through the length and game controller queries. Those queries read the layout, so they run only
// after a parse that succeeded. Two further tests cover data sizes of single report IDs and input
// that must be refused for its nesting, its length or a null pointer.
struct DescriptorCase {
    std::string name;
    std::vector<uint8_t> descriptor;
    int parses;
    // The largest report of the type counts, not the sum: inputs of 63 and 25 data bytes give 63 +
    // 1 = 64. A type without any report gives 0, not 1.
    uint32_t input_length; // with the report ID byte, also without IDs
    uint32_t output_length;
    uint32_t feature_length;
    int uses_report_ids;
    uint16_t usage_page;
    uint16_t usage;
    bool game_controller;
};

// Pieces of descriptors.
#define GD_JOYSTICK 0x05, 0x01, 0x09, 0x04
// Opens a collection, so each use needs its own END, or the descriptor is refused as unclosed.
#define APPLICATION 0xA1, 0x01
#define END 0xC0
// Report size is in bits and stays in force until another size item replaces it, so one SIZE8 can
// serve several reports of a row.
#define SIZE8 0x75, 0x08
// Takes one data byte, so n ends at 255; the oversize row writes its four-byte count out by hand.
#define COUNT(n) 0x95, (n)
// Adds size times count bits to the current report: 5 fields of 16 bits and 8 of 1 bit make 88
// bits, 11 bytes, and 12 with the ID.
#define INPUT 0x81, 0x02
#define OUTPUT 0x91, 0x02
#define FEATURE 0xB1, 0x02
// Moves the items that follow to report n, while size and count carry over from before.
#define ID(n) 0x85, (n)

// In the push and pop row, the pop brings back 8 bits after a 16-bit field: 2 + 1 data bytes and
// the ID make 4, where a size left at 16 would give 5. In the oversize row, 0xFFFFFFFF times
// 0xFFFFFFFF wraps to 1 in 32 bits, so a product kept that narrow would pass for a tiny report.
const DescriptorCase kCases[] = {
    {"no report IDs, 26-byte input, no output",
     {GD_JOYSTICK, APPLICATION, SIZE8, COUNT(26), INPUT, END},
     1,
     27,
     0,
     0,
     0,
     0x01,
     0x04,
     true},
    {"throttle-like: input IDs 2 and 3, output ID 1",
     {GD_JOYSTICK, APPLICATION, ID(2), SIZE8, COUNT(63), INPUT, ID(3), COUNT(25), INPUT, ID(1),
      COUNT(63), OUTPUT, END},
     1,
     64,
     64,
     0,
     1,
     0x01,
     0x04,
     true},
    {"several outputs: the largest counts",
     {GD_JOYSTICK, APPLICATION, ID(1), SIZE8, COUNT(10), OUTPUT, ID(2), COUNT(32), OUTPUT, ID(3),
      COUNT(4), INPUT, END},
     1,
     5,
     33,
     0,
     1,
     0x01,
     0x04,
     true},
    {"bits are rounded up per report",
     {GD_JOYSTICK, APPLICATION, 0x75, 0x01, COUNT(9), INPUT, 0x75, 0x01, COUNT(3), OUTPUT, END},
     1,
     3,
     2,
     0,
     0,
     0x01,
     0x04,
     true},
    {"items of one report add up",
     {GD_JOYSTICK, APPLICATION, ID(5), 0x75, 0x10, COUNT(5), INPUT, 0x75, 0x01, COUNT(8), INPUT,
      SIZE8, COUNT(2), FEATURE, END},
     1,
     12,
     0,
     3,
     1,
     0x01,
     0x04,
     true},
    {"game pad",
     {0x05, 0x01, 0x09, 0x05, APPLICATION, SIZE8, COUNT(4), INPUT, END},
     1,
     5,
     0,
     0,
     0,
     0x01,
     0x05,
     true},
    {"multi-axis controller",
     {0x05, 0x01, 0x09, 0x08, APPLICATION, SIZE8, COUNT(4), INPUT, END},
     1,
     5,
     0,
     0,
     0,
     0x01,
     0x08,
     true},
    {"mouse is no game controller",
     {0x05, 0x01, 0x09, 0x02, APPLICATION, 0x09, 0x01, 0xA1, 0x00, SIZE8, COUNT(3), INPUT, END,
      END},
     1,
     4,
     0,
     0,
     0,
     0x01,
     0x02,
     false},
    {"first top-level application collection decides",
     {0x05, 0x0C, 0x09, 0x01, APPLICATION, ID(1), SIZE8, COUNT(2), INPUT, END, GD_JOYSTICK,
      APPLICATION, ID(2), COUNT(8), INPUT, END},
     1,
     9,
     0,
     0,
     1,
     0x0C,
     0x01,
     false},
    {"extended usage carries its own page",
     {0x0B, 0x04, 0x00, 0x01, 0x00, APPLICATION, SIZE8, COUNT(1), INPUT, END},
     1,
     2,
     0,
     0,
     0,
     0x01,
     0x04,
     true},
    {"push and pop restore report size",
     {GD_JOYSTICK, APPLICATION, SIZE8, 0xA4, 0x75, 0x10, COUNT(1), INPUT, 0xB4, COUNT(1), INPUT,
      END},
     1,
     4,
     0,
     0,
     0,
     0x01,
     0x04,
     true},
    {"long item is skipped",
     {0xFE, 0x02, 0x10, 0xAA, 0xBB, GD_JOYSTICK, APPLICATION, SIZE8, COUNT(1), INPUT, END},
     1,
     2,
     0,
     0,
     0,
     0x01,
     0x04,
     true},
    {"empty descriptor", {}, 0, 0, 0, 0, 0, 0, 0, false},
    {"item data runs past the end", {GD_JOYSTICK, APPLICATION, 0x95}, 0, 0, 0, 0, 0, 0, 0, false},
    {"4-byte item cut short", {0x07, 0x01, 0x00}, 0, 0, 0, 0, 0, 0, 0, false},
    {"long item runs past the end", {0xFE, 0x10, 0x00, 0x01}, 0, 0, 0, 0, 0, 0, 0, false},
    {"unclosed collection",
     {GD_JOYSTICK, APPLICATION, SIZE8, COUNT(1), INPUT},
     0,
     0,
     0,
     0,
     0,
     0,
     0,
     false},
    {"end collection without collection", {END}, 0, 0, 0, 0, 0, 0, 0, false},
    {"report ID 0",
     {GD_JOYSTICK, APPLICATION, ID(0), SIZE8, COUNT(1), INPUT, END},
     0,
     0,
     0,
     0,
     0,
     0,
     0,
     false},
    {"data before the first report ID",
     {GD_JOYSTICK, APPLICATION, SIZE8, COUNT(1), INPUT, ID(1), COUNT(1), INPUT, END},
     0,
     0,
     0,
     0,
     0,
     0,
     0,
     false},
    {"pop without push", {0xB4}, 0, 0, 0, 0, 0, 0, 0, false},
    {"report larger than the kernel accepts",
     {GD_JOYSTICK, APPLICATION, 0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, INPUT,
      END},
     0,
     0,
     0,
     0,
     0,
     0,
     0,
     false},
    {"reserved item type", {0x0C}, 0, 0, 0, 0, 0, 0, 0, false},
};

TEST(HidDescriptor, ReportLengthsAndApplicationCollection) {
    for (const DescriptorCase& c : kCases) {
        SCOPED_TRACE(c.name);
        HidReportLayout layout;
        // A wrong parse result ends the whole test here, so the rows after it do not run.
        ASSERT_EQ(ParseHidReportDescriptor(c.descriptor.data(), c.descriptor.size(), &layout),
                  c.parses);
        // The zeros in a refused row are only filler, as the layout is not looked at after a
        // failed parse.
        if (!c.parses)
            continue;
        EXPECT_EQ(HidReportByteLength(layout, HID_REPORT_INPUT), c.input_length);
        EXPECT_EQ(HidReportByteLength(layout, HID_REPORT_OUTPUT), c.output_length);
        EXPECT_EQ(HidReportByteLength(layout, HID_REPORT_FEATURE), c.feature_length);
        EXPECT_EQ(layout.uses_report_ids, c.uses_report_ids);
        EXPECT_EQ(layout.application_usage_page, c.usage_page);
        EXPECT_EQ(layout.application_usage, c.usage);
        EXPECT_EQ(HidIsGameController(layout), c.game_controller);
    }
}

TEST(HidDescriptor, PerReportSizesForFramingWrites) {
    const std::vector<uint8_t> descriptor = {GD_JOYSTICK, APPLICATION, ID(1),     SIZE8,  COUNT(10),
                                             OUTPUT,      ID(2),       COUNT(32), OUTPUT, END};
    HidReportLayout layout;
    ASSERT_TRUE(ParseHidReportDescriptor(descriptor.data(), descriptor.size(), &layout));
    // Counts data bytes without the ID byte: 10 here, where HidReportByteLength would count 11 for
    // the same report.
    EXPECT_EQ(HidReportDataBytes(layout, HID_REPORT_OUTPUT, 1), 10u);
    EXPECT_EQ(HidReportDataBytes(layout, HID_REPORT_OUTPUT, 2), 32u);
    EXPECT_EQ(HidReportDataBytes(layout, HID_REPORT_OUTPUT, 3), 0u);
    // ID 1 exists only as an output report; sizes are kept by type as well as by ID.
    EXPECT_EQ(HidReportDataBytes(layout, HID_REPORT_INPUT, 1), 0u);
}

TEST(HidDescriptor, DeepNestingAndOversizeInputAreRefusedNotOverrun) {
    std::vector<uint8_t> deep;
    // Every opening gets its end below, so a refusal cannot come from an unclosed collection.
    for (int i = 0; i < 200; ++i)
        deep.insert(deep.end(), {0xA1, 0x00});
    for (int i = 0; i < 200; ++i)
        deep.push_back(0xC0);
    HidReportLayout layout;
    EXPECT_EQ(ParseHidReportDescriptor(deep.data(), deep.size(), &layout), 0);

    // One byte past the limit, the smallest length that must be refused.
    std::vector<uint8_t> too_long(HID_MAX_DESCRIPTOR_BYTES + 1, 0x00);
    EXPECT_EQ(ParseHidReportDescriptor(too_long.data(), too_long.size(), &layout), 0);
    EXPECT_EQ(ParseHidReportDescriptor(nullptr, 4, &layout), 0);
}

} // namespace
