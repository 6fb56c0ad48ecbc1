// Any bytes as a first message from a virtual device: a hello or refused, never overrun.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/linux/hid_descriptor.h"
#include "platform/linux/vhid_protocol.h"

// Refused input ends the run early; whatever the parser accepts must respect the size limits and
// hold a descriptor, or the trap reports a crash to the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VhidHello hello;
    if (!VhidParseHello(data, size, &hello))
        return 0;
    if (hello.descriptor.empty() || hello.descriptor.size() > VHID_MAX_DESCRIPTOR_SIZE ||
        hello.product_name.size() > VHID_MAX_PRODUCT_NAME)
        __builtin_trap();
    // An accepted hello must survive encoding and a second parse with the same descriptor and
    // product name.
    std::vector<uint8_t> again;
    VhidHello reparsed;
    if (!VhidEncodeHello(hello, &again) || !VhidParseHello(again.data(), again.size(), &reparsed) ||
        reparsed.descriptor != hello.descriptor || reparsed.product_name != hello.product_name)
        __builtin_trap();
    static HidReportLayout layout;
    (void)ParseHidReportDescriptor(hello.descriptor.data(), hello.descriptor.size(), &layout);
    return 0;
}
