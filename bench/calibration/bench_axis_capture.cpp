// Time to fold one input report into the capture: the reader thread does this for every report.
#include "calibration/axis_capture.h"

#include <benchmark/benchmark.h>

#include <array>

static void BM_CaptureInputReport(benchmark::State& state) {
    // A small cycle of reports whose values move, so both extents and current values change.
    std::array<std::array<uint8_t, 64>, 16> reports{};
    for (size_t r = 0; r < reports.size(); ++r) {
        for (size_t offset = 16; offset < 26; offset += 2) {
            const uint16_t value = static_cast<uint16_t>(0x1000 * r + 0x0101 * offset);
            reports[r][offset] = static_cast<uint8_t>(value >> 8);
            reports[r][offset + 1] = static_cast<uint8_t>(value);
        }
    }
    AxisCapture capture;
    size_t next = 0;
    for (auto _ : state) {
        const auto& report = reports[next++ % reports.size()];
        if (next == 8)
            StopSlewCenterLatch(capture);
        CaptureInputReport(capture, report.data(), report.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CaptureInputReport);
