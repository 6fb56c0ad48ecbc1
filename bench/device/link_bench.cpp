// How the link's reader keeps up with a virtual throttle, side by side with the floor: a raw
// blocking read() loop on a connection of its own to the same device.
//   Fold rate:    reports per second folded at full speed (bursts that fit the input buffer)
//   Steady rate:  at 1000 and 8000 reports/s, reports lost and report-to-fold latency (p50, p99)
//   Silent:       CPU and wake-ups per second of the link's threads while the throttle is quiet
//   Dump:         a 63-byte read of a quiet throttle that answers at once

#include <fcntl.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "calibration/axis_capture.h"
#include "device/throttle_link.h"
#include "platform/linux/platform_testing.h"
#include "platform/linux/vhid_client.h"
#include "tools/virtual_throttle/virtual_throttle.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBurst = 32;      // the HID input buffer: a larger burst could overflow it by design
constexpr long kMaxLog = 65536; // one slot per left lever value

// Every fold, timed and told apart by the report's left lever value, which the generators set
// to the report's sequence number: a lost report then shows as a gap, not as a shift of every
// later latency.
struct FoldLog {
    std::atomic<long> count{0};
    std::vector<Clock::time_point> times = std::vector<Clock::time_point>(kMaxLog);

    void Record(const uint8_t* report, size_t length) {
        count.fetch_add(1);
        if (length >= 26) {
            times[static_cast<size_t>(report[24] << 8 | report[25])] = Clock::now();
        }
    }
    void Reset() {
        count = 0;
        std::fill(times.begin(), times.end(), Clock::time_point{});
    }
};

std::string TempDir(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
    const char* made = mkdtemp(pattern.data());
    return made != nullptr ? made : "";
}

std::set<std::string> ThreadIds() {
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.insert(entry.path().filename().string());
    }
    return ids;
}

struct ThreadUsage {
    double cpuSeconds = 0;
    long wakeups = 0;
};

ThreadUsage UsageOf(const std::set<std::string>& tids) {
    ThreadUsage usage;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const std::string& tid : tids) {
        std::ifstream stat("/proc/self/task/" + tid + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        // Fields after the command name: state is field 3; utime and stime are 14 and 15.
        std::vector<std::string> fields;
        std::string field;
        for (char c : text.substr(close + 2)) {
            if (c == ' ') {
                fields.push_back(field);
                field.clear();
            } else {
                field += c;
            }
        }
        if (fields.size() > 12) {
            usage.cpuSeconds += (std::stod(fields[11]) + std::stod(fields[12])) / tick;
        }
        std::ifstream status("/proc/self/task/" + tid + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                usage.wakeups += std::stol(line.substr(line.find(':') + 1));
            }
        }
    }
    return usage;
}

// One virtual throttle in a private directory, and the link opened to it.
struct Bench {
    std::string runtimeDir = TempDir("talvek-bench-run-");
    std::string fakeRoot = TempDir("talvek-bench-sys-");
    VirtualThrottle* throttle = nullptr;
    AxisCapture capture;
    FoldLog folds;
    ThrottleConnection link;
    // The reader hands each report to the hook right after the capture has folded it.
    static void RecordFold(void* context, const uint8_t* report, size_t length) {
        static_cast<Bench*>(context)->folds.Record(report, length);
    }
    std::set<std::string> linkThreads;

    Bench() {
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        PlatformSetTestRoots(fakeRoot.c_str(), fakeRoot.c_str());
        throttle = VirtualThrottleCreate(VirtualThrottleOptions{});
        ThrottleLinkHooks hooks;
        hooks.context = this;
        hooks.OnReport = RecordFold;
        InitThrottleConnection(link, &capture, hooks);
    }
    ~Bench() {
        ShutdownThrottleConnection(link);
        VirtualThrottleDestroy(throttle);
        PlatformSetTestRoots(nullptr, nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDir, ignored);
        std::filesystem::remove_all(fakeRoot, ignored);
    }

    bool OpenLink() {
        const std::set<std::string> before = ThreadIds();
        DiscoverDevice(link);
        for (const std::string& tid : ThreadIds()) {
            if (!before.count(tid)) {
                linkThreads.insert(tid);
            }
        }
        return IsConnectionOpen(link) && WaitConnections(1);
    }
    bool WaitConnections(int count) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (VirtualThrottleConnectionCount(throttle) != count) {
            if (Clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

// The floor: a connection of our own, read with plain blocking read() on its own thread.
struct RawReader {
    int fd = -1;
    FoldLog folds;
    std::thread thread;

    explicit RawReader(const std::string& path) {
        VhidHello hello;
        if (!VhidConnect(path, 1000, &fd, &hello)) {
            fd = -1;
            return;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        thread = std::thread([this] {
            uint8_t report[VIRTUAL_THROTTLE_MAX_REPORT_LENGTH];
            ssize_t length;
            while ((length = read(fd, report, sizeof report)) > 0) {
                folds.Record(report, static_cast<size_t>(length));
            }
        });
    }
    ~RawReader() {
        if (fd >= 0) {
            shutdown(fd, SHUT_RDWR);
        }
        if (thread.joinable()) {
            thread.join();
        }
        if (fd >= 0) {
            close(fd);
        }
    }
};

// Either the link or a raw connection, never both, so neither competes with the other.
bool Connect(benchmark::State& state, Bench& bench, bool raw, RawReader** rawReader) {
    if (bench.throttle == nullptr) {
        state.SkipWithError("no virtual throttle");
        return false;
    }
    if (!raw) {
        if (!bench.OpenLink()) {
            state.SkipWithError("the link did not open");
            return false;
        }
        return true;
    }
    *rawReader = new RawReader(VirtualThrottleSocketPath(bench.throttle));
    if ((*rawReader)->fd < 0 || !bench.WaitConnections(1)) {
        state.SkipWithError("raw connection failed");
        delete *rawReader;
        *rawReader = nullptr;
        return false;
    }
    return true;
}

bool SpinUntil(const std::atomic<long>& count, long target) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (count.load() < target) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// Sends bursts of distinct reports, each once the previous one has been taken.
void RunFoldRate(benchmark::State& state, bool raw) {
    Bench bench;
    RawReader* rawReader = nullptr;
    if (!Connect(state, bench, raw, &rawReader)) {
        return;
    }
    std::unique_ptr<RawReader> ownRaw(rawReader);
    FoldLog& folds = raw ? rawReader->folds : bench.folds;
    long reports = 0;
    VirtualAxes axes;
    for (auto _ : state) {
        const long start = folds.count.load();
        for (int i = 0; i < kBurst; ++i) {
            axes.lt = static_cast<uint16_t>(reports + i);
            VirtualThrottleSetAxes(bench.throttle, axes);
        }
        if (!SpinUntil(folds.count, start + kBurst)) {
            state.SkipWithError("reports lost");
            return;
        }
        reports += kBurst;
    }
    state.counters["reports_per_s"] =
        benchmark::Counter(static_cast<double>(reports), benchmark::Counter::kIsRate);
}

void BM_FoldRate_Link(benchmark::State& state) {
    RunFoldRate(state, false);
}
void BM_FoldRate_RawRead(benchmark::State& state) {
    RunFoldRate(state, true);
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t index = std::min(
        values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
    return values[index];
}

// Paces distinct reports at `rate` per second for `seconds`, then measures what arrived.
void RunSteadyRate(benchmark::State& state, bool raw) {
    const int rate = static_cast<int>(state.range(0));
    constexpr int kSeconds = 2;
    Bench bench;
    RawReader* rawReader = nullptr;
    if (!Connect(state, bench, raw, &rawReader)) {
        return;
    }
    std::unique_ptr<RawReader> ownRaw(rawReader);
    FoldLog& folds = raw ? rawReader->folds : bench.folds;
    const long total = static_cast<long>(rate) * kSeconds;
    std::vector<Clock::time_point> sent(static_cast<size_t>(total));
    for (auto _ : state) {
        folds.Reset();
        const auto period = std::chrono::nanoseconds(1000000000LL / rate);
        const auto start = Clock::now();
        VirtualAxes axes;
        // Each millisecond, the reports that have come due: the generator sleeps in between,
        // so that it leaves the cores to the threads being measured.
        for (long i = 0; i < total;) {
            std::this_thread::sleep_until(start + period * i);
            const auto now = Clock::now();
            for (; i < total && start + period * i <= now; ++i) {
                axes.lt = static_cast<uint16_t>(i);
                sent[static_cast<size_t>(i)] = Clock::now();
                VirtualThrottleSetAxes(bench.throttle, axes);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        SpinUntil(folds.count, total); // gives up after 30 s: what is missing then is lost
    }
    std::vector<double> latencies;
    for (long i = 0; i < total; ++i) {
        const Clock::time_point folded = folds.times[static_cast<size_t>(i)];
        if (folded != Clock::time_point{}) {
            latencies.push_back(
                std::chrono::duration<double, std::micro>(folded - sent[static_cast<size_t>(i)])
                    .count());
        }
    }
    state.counters["lost"] = static_cast<double>(total - static_cast<long>(latencies.size()));
    state.counters["p50_us"] = Percentile(latencies, 0.50);
    state.counters["p99_us"] = Percentile(latencies, 0.99);
}

void BM_SteadyRate_Link(benchmark::State& state) {
    RunSteadyRate(state, false);
}
void BM_SteadyRate_RawRead(benchmark::State& state) {
    RunSteadyRate(state, true);
}

// The link's own threads (the reader and the device's receiver) while nothing arrives.
void BM_Silent_Link(benchmark::State& state) {
    Bench bench;
    if (bench.throttle == nullptr || !bench.OpenLink()) {
        state.SkipWithError("no virtual throttle");
        return;
    }
    constexpr double kSeconds = 2.0;
    ThreadUsage before, after;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        before = UsageOf(bench.linkThreads);
        std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
        after = UsageOf(bench.linkThreads);
    }
    state.counters["cpu_percent"] = 100.0 * (after.cpuSeconds - before.cpuSeconds) / kSeconds;
    state.counters["wakeups_per_s"] =
        static_cast<double>(after.wakeups - before.wakeups) / kSeconds;
    state.counters["threads"] = static_cast<double>(bench.linkThreads.size());
}

void BM_Silent_RawRead(benchmark::State& state) {
    Bench bench;
    const std::set<std::string> before = ThreadIds();
    RawReader rawReader(VirtualThrottleSocketPath(bench.throttle));
    std::set<std::string> rawThreads;
    for (const std::string& tid : ThreadIds()) {
        if (!before.count(tid)) {
            rawThreads.insert(tid);
        }
    }
    if (rawReader.fd < 0) {
        state.SkipWithError("raw connection failed");
        return;
    }
    constexpr double kSeconds = 2.0;
    ThreadUsage start, end;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        start = UsageOf(rawThreads);
        std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
        end = UsageOf(rawThreads);
    }
    state.counters["cpu_percent"] = 100.0 * (end.cpuSeconds - start.cpuSeconds) / kSeconds;
    state.counters["wakeups_per_s"] = static_cast<double>(end.wakeups - start.wakeups) / kSeconds;
}

void BM_Dump_Link(benchmark::State& state) {
    Bench bench;
    if (bench.throttle == nullptr || !bench.OpenLink()) {
        state.SkipWithError("no virtual throttle");
        return;
    }
    CalibrationRecord record = CalibrationRecordStartState();
    for (auto _ : state) {
        if (!ReadEeprom(bench.link, record)) {
            state.SkipWithError("dump failed");
            return;
        }
    }
}

} // namespace

BENCHMARK(BM_FoldRate_Link)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_FoldRate_RawRead)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SteadyRate_Link)
    ->Arg(1000)
    ->Arg(8000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SteadyRate_RawRead)
    ->Arg(1000)
    ->Arg(8000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Silent_Link)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Silent_RawRead)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dump_Link)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
