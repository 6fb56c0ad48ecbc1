#pragma once
// Report buffers for the connection, the reader and the transfers.

#include <cstddef>
#include <cstdint>
#include <memory>

// A zero-filled buffer of `length` bytes (at least one), or null when memory is short: callers
// report that rather than end the program.
std::unique_ptr<uint8_t[]> AllocateReportBuffer(size_t length);
