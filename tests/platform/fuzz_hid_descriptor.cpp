// Any bytes as a report descriptor: parsed or refused, never read out of bounds.
#include <cstddef>
#include <cstdint>

#include "platform/linux/hid_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HidReportLayout layout;
    if (ParseHidReportDescriptor(data, size, &layout)) {
        for (int kind = HID_REPORT_INPUT; kind <= HID_REPORT_FEATURE; ++kind) {
            uint32_t length = HidReportByteLength(layout, static_cast<HidReportKind>(kind));
            if (length > HID_MAX_REPORT_DATA_BYTES + 1)
                __builtin_trap();
        }
        (void)HidIsGameController(layout);
    }
    return 0;
}
