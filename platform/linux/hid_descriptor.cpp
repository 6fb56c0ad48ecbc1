/*
 * Works out from a raw HID report descriptor how many data bits each input, output and feature
 * report carries under each report ID, and which usage the device declares for itself.
 * ParseHidReportDescriptor walks the items once and passes each to a handler for its type; global
 * and local items change the parser state, and main items turn that state into entries of the
 * layout. The query functions read only the finished layout, so they need a parse that returned 1.
 * A parse that fails midway leaves the layout partly filled.
 */
#include "platform/linux/hid_descriptor.h"

#include <cstring>

namespace {

constexpr int kMaxCollectionDepth = 64;
// Sizes the array in ParserState, so the check on a push is what keeps that write in bounds.
constexpr int kMaxGlobalStackDepth = 16;

enum ItemType { ITEM_MAIN = 0, ITEM_GLOBAL = 1, ITEM_LOCAL = 2, ITEM_RESERVED = 3 };

// A tag has a meaning only together with its item type: 0x8 is an input item here but a report ID
// among the global tags.
enum MainTag {
    MAIN_INPUT = 0x8,
    MAIN_OUTPUT = 0x9,
    MAIN_COLLECTION = 0xA,
    MAIN_FEATURE = 0xB,
    MAIN_END_COLLECTION = 0xC
};

enum GlobalTag {
    GLOBAL_USAGE_PAGE = 0x0,
    GLOBAL_REPORT_SIZE = 0x7,
    GLOBAL_REPORT_ID = 0x8,
    GLOBAL_REPORT_COUNT = 0x9,
    GLOBAL_PUSH = 0xA,
    GLOBAL_POP = 0xB
};

enum LocalTag { LOCAL_USAGE = 0x0, LOCAL_USAGE_MINIMUM = 0x1 };

constexpr uint32_t kCollectionApplication = 0x01;

struct GlobalState {
    uint32_t usage_page = 0;
    uint32_t report_size = 0;
    uint32_t report_count = 0;
    uint32_t report_id = 0;
};

struct ParserState {
    GlobalState global;
    GlobalState global_stack[kMaxGlobalStackDepth];
    int global_depth = 0;
    int collection_depth = 0;
    // The first usage declared since the last main item: what a collection is named after.
    bool has_usage = false;
    uint32_t usage = 0;
    // Read only while usage_is_extended is set, so the reset after a main item can leave it alone.
    uint32_t usage_page_of_usage = 0; // from an extended (4-byte) usage, else 0
    bool usage_is_extended = false;
    bool saw_data_item = false;
};

// Items store their data low byte first: 0x34 0x12 reads as 0x1234. An item without data reads as
// 0.
uint32_t ItemData(const uint8_t* bytes, int size) {
    uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return value;
}

// Adds to what the report already holds, since one report is usually spread over several items: 6
// fields of 8 bits and then 12 of 1 bit make 48 + 12 = 60 bits.
int AddDataItem(ParserState& state, HidReportLayout* layout, HidReportKind kind) {
    uint32_t report_id = state.global.report_id;
    if (layout->uses_report_ids && report_id == 0)
        return 0; // data before the first report ID in a descriptor that numbers its reports
    // Both factors come from the descriptor and can fill 32 bits, so the product is taken in 64
    // bits and checked before it is narrowed.
    uint64_t bits = static_cast<uint64_t>(state.global.report_size) * state.global.report_count;
    uint64_t total = layout->report_bits[kind][report_id] + bits;
    if (total > static_cast<uint64_t>(HID_MAX_REPORT_DATA_BYTES) * 8)
        return 0;
    layout->report_bits[kind][report_id] = static_cast<uint32_t>(total);
    state.saw_data_item = true;
    return 1;
}

int ApplyMainItem(ParserState& state, HidReportLayout* layout, uint32_t tag, uint32_t data) {
    switch (tag) {
        case MAIN_INPUT:
            return AddDataItem(state, layout, HID_REPORT_INPUT);
        case MAIN_OUTPUT:
            return AddDataItem(state, layout, HID_REPORT_OUTPUT);
        case MAIN_FEATURE:
            return AddDataItem(state, layout, HID_REPORT_FEATURE);
        case MAIN_COLLECTION:
            if (state.collection_depth >= kMaxCollectionDepth)
                return 0;
            // Only the first top-level application collection names the device; later ones still
            // add their reports to the layout.
            if (state.collection_depth == 0 && (data & 0xFF) == kCollectionApplication &&
                !layout->has_application_collection) {
                layout->has_application_collection = 1;
                layout->application_usage_page = static_cast<uint16_t>(
                    state.usage_is_extended ? state.usage_page_of_usage : state.global.usage_page);
                layout->application_usage = static_cast<uint16_t>(state.usage);
            }
            ++state.collection_depth;
            return 1;
        case MAIN_END_COLLECTION:
            if (state.collection_depth == 0)
                return 0;
            --state.collection_depth;
            return 1;
        default:
            return 0;
    }
}

int ApplyGlobalItem(ParserState& state, HidReportLayout* layout, uint32_t tag, uint32_t data,
                    int data_size) {
    switch (tag) {
        case GLOBAL_USAGE_PAGE:
            state.global.usage_page = data;
            return 1;
        case GLOBAL_REPORT_SIZE:
            state.global.report_size = data;
            return 1;
        case GLOBAL_REPORT_COUNT:
            state.global.report_count = data;
            return 1;
        case GLOBAL_REPORT_ID:
            if (data == 0 || data > 255 || data_size == 0)
                return 0;
            // Either all data items belong to numbered reports or none do, so the first ID must
            // come before any data.
            if (!layout->uses_report_ids && state.saw_data_item)
                return 0; // data items before the first report ID
            layout->uses_report_ids = 1;
            state.global.report_id = data;
            return 1;
        case GLOBAL_PUSH:
            if (state.global_depth >= kMaxGlobalStackDepth)
                return 0;
            state.global_stack[state.global_depth++] = state.global;
            return 1;
        case GLOBAL_POP:
            if (state.global_depth == 0)
                return 0;
            // Brings the report ID back as well. If the push came before the first ID, this
            // returns it to 0 while uses_report_ids stays set, and AddDataItem then refuses data
            // until another ID is given.
            state.global = state.global_stack[--state.global_depth];
            return 1;
        default:
            return 1; // logical/physical ranges, units: no bearing on report sizes
    }
}

// Later usages are ignored until the next main item. A 4-byte usage carries its own page in the
// upper half: 0x00010005 is page 1, usage 5.
void ApplyLocalItem(ParserState& state, uint32_t tag, uint32_t data, int data_size) {
    if ((tag == LOCAL_USAGE || tag == LOCAL_USAGE_MINIMUM) && !state.has_usage) {
        state.has_usage = true;
        state.usage_is_extended = data_size == 4;
        state.usage = data & 0xFFFF;
        state.usage_page_of_usage = data >> 16;
    }
}

} // namespace

int ParseHidReportDescriptor(const uint8_t* descriptor, size_t size, HidReportLayout* layout) {
    if (descriptor == nullptr || layout == nullptr || size == 0 || size > HID_MAX_DESCRIPTOR_BYTES)
        return 0;
    *layout = HidReportLayout();
    ParserState state;
    size_t pos = 0;
    while (pos < size) {
        uint8_t prefix = descriptor[pos++];
        if (prefix == 0xFE) { // long item: size byte, tag byte, data; defines nothing we use
            // pos never passes size, so this subtraction cannot wrap, whereas adding a length to
            // pos would need an overflow check.
            if (size - pos < 2)
                return 0;
            size_t data_size = descriptor[pos];
            pos += 2;
            if (size - pos < data_size)
                return 0;
            pos += data_size;
            continue;
        }
        // The two size bits stand for 0, 1, 2 or 4 bytes. Prefix 0x85, for example, has one data
        // byte, type 1 and tag 8: a report ID.
        int data_size = prefix & 0x3;
        if (data_size == 3)
            data_size = 4;
        if (size - pos < static_cast<size_t>(data_size))
            return 0;
        uint32_t data = ItemData(descriptor + pos, data_size);
        pos += data_size;
        uint32_t type = (prefix >> 2) & 0x3;
        uint32_t tag = prefix >> 4;

        int ok = 1;
        if (type == ITEM_MAIN) {
            ok = ApplyMainItem(state, layout, tag, data);
            state.has_usage = false; // locals end with each main item
            state.usage_is_extended = false;
            state.usage = 0;
        } else if (type == ITEM_GLOBAL) {
            ok = ApplyGlobalItem(state, layout, tag, data, data_size);
        } else if (type == ITEM_LOCAL) {
            ApplyLocalItem(state, tag, data, data_size);
        } else {
            ok = 0;
        }
        if (!ok)
            return 0;
    }
    if (state.collection_depth != 0)
        return 0;

    for (int kind = 0; kind < 3; ++kind) {
        uint32_t largest = 0;
        for (int id = 0; id < 256; ++id) {
            // Rounds up to whole bytes: 60 bits give (60 + 7) / 8 = 8.
            uint32_t bytes = (layout->report_bits[kind][id] + 7) / 8;
            if (bytes > largest)
                largest = bytes;
        }
        layout->max_data_bytes[kind] = largest;
    }
    return 1;
}

// The extra byte is for the report ID and is counted even when the device does not number its
// reports: 8 data bytes give 9. A result of 0 means there are no reports of this kind.
uint32_t HidReportByteLength(const HidReportLayout& layout, HidReportKind kind) {
    uint32_t data = layout.max_data_bytes[kind];
    return data == 0 ? 0 : data + 1;
}

uint32_t HidReportDataBytes(const HidReportLayout& layout, HidReportKind kind, uint8_t report_id) {
    return (layout.report_bits[kind][report_id] + 7) / 8;
}

bool HidHasReport(const HidReportLayout& layout, HidReportKind kind, uint8_t report_id) {
    // The parse records data under ID 0 only for a descriptor without report IDs, and under
    // other IDs only for one with them.
    return layout.report_bits[kind][report_id] > 0;
}

// Page 0x01 is Generic Desktop, where 0x04 is a joystick, 0x05 a game pad and 0x08 a multi-axis
// controller. Only the first application collection counts, so a device that declares a keyboard
// first is not a controller here.
bool HidIsGameController(const HidReportLayout& layout) {
    if (!layout.has_application_collection || layout.application_usage_page != 0x01)
        return false;
    uint16_t usage = layout.application_usage;
    return usage == 0x04 || usage == 0x05 || usage == 0x08;
}
