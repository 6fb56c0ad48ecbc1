// Throughput of the calibration file reader on large generated files: the scan is one pass, so
// bytes per second should hold steady as the file grows.
#include "calibration/calibration_file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Repeats a written calibration file, with extra comments and unknown keys, up to `size` bytes.
std::string GenerateCalibrationText(size_t size) {
    CalibrationRecord record = CalibrationRecordStartState();
    record.SerialNum = 0x12345678;
    record.Center_Area = 0xC0DE;
    const std::string block = FormatCalibrationFile(record) +
                              "/* a block comment; with a semicolon */\r\n"
                              "Unknown_Key = 0x1234; // a line comment\r\n";
    std::string text;
    text.reserve(size + block.size());
    while (text.size() < size)
        text += block;
    text.resize(size);
    return text;
}

void BM_LoadCalibrationFile(benchmark::State& state) {
    const std::string text = GenerateCalibrationText(static_cast<size_t>(state.range(0)));
    char path[] = "/tmp/talvek_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        state.SkipWithError("cannot write the generated file to /tmp");
        return;
    }
    close(fd);
    for (auto _ : state) {
        // Opening is part of loading; LoadCalibrationFile closes the stream.
        FILE* stream = std::fopen(path, "rb");
        CalibrationRecord record = CalibrationRecordStartState();
        benchmark::DoNotOptimize(LoadCalibrationFile(stream, record));
        benchmark::DoNotOptimize(record);
    }
    std::remove(path);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

} // namespace

BENCHMARK(BM_LoadCalibrationFile)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
