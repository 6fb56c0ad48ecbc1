/*
 * Allocates report buffers without throwing when memory runs out.
 */
#include "device/report_buffer.h"

#include <new>

std::unique_ptr<uint8_t[]> AllocateReportBuffer(size_t length) {
    // The trailing () is what zeroes the bytes.
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[length > 0 ? length : 1]());
}
