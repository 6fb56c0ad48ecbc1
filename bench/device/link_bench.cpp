// How the link's reader keeps up with a virtual throttle, side by side with the floor: a raw
// blocking read() loop on a connection of its own to the same device.
//   Fold rate:    reports per second folded at full speed (bursts that fit the input buffer)
//   Steady rate:  at 1000 and 8000 reports/s, reports lost and report-to-fold latency (p50, p99)
//   Silent:       CPU and wake-ups per second of the link's threads while the throttle is quiet
//   Dump:         a 63-byte read of a quiet throttle that answers at once
//   Input path:   the link and the raw loop in turns in one run, at 1000 reports/s, at 8000 with
//                 the reader held up for 100 ms once, and flooded: reports/s, the reading
//                 threads' CPU per report and reports lost, each with its ratio to the raw loop

#include <fcntl.h>
#include <time.h>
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
    // The reading thread is held up this long once, as it folds report number stallAt.
    long stallAt = -1;
    std::chrono::milliseconds stall{0};

    void Record(const uint8_t* report, size_t length) {
        if (count.fetch_add(1) == stallAt) {
            std::this_thread::sleep_for(stall);
        }
        if (length >= 26) {
            times[static_cast<size_t>(report[24] << 8 | report[25])] = Clock::now();
        }
    }
    void Reset() {
        count = 0;
        stallAt = -1;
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
    std::atomic<pid_t> tid{0};
    std::thread thread;

    explicit RawReader(const std::string& path) {
        VhidHello hello;
        if (!VhidConnect(path, 1000, &fd, &hello)) {
            fd = -1;
            return;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        thread = std::thread([this] {
            tid = gettid();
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

// The link's own threads (its reader) while nothing arrives.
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

// CPU time a thread of this process has used, read from another thread: the kernel's clock
// for that thread id (what pthread_getcpuclockid gives for a pthread).
double ThreadCpuSeconds(pid_t tid) {
    const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u);
    timespec used;
    if (clock_gettime(clock, &used) != 0) {
        return 0;
    }
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

double ThreadsCpuSeconds(const std::vector<pid_t>& tids) {
    double total = 0;
    for (pid_t tid : tids) {
        total += ThreadCpuSeconds(tid);
    }
    return total;
}

enum class Load { Kilohertz, EightKilohertzWithStall, Flood };

struct PathFigures {
    double reportsPerSecond = 0;
    double cpuUsPerReport = 0;
    double lost = 0;
};

// Waits, sleeping, until `count` reaches `target` or nothing more has come for two seconds.
void WaitForFolds(const std::atomic<long>& count, long target) {
    long last = count.load();
    auto quietSince = Clock::now();
    while (count.load() < target && Clock::now() - quietSince < std::chrono::seconds(2)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (count.load() != last) {
            last = count.load();
            quietSince = Clock::now();
        }
    }
}

// One load on the link or on a raw connection of its own, from a fresh throttle.
PathFigures RunLoad(Load load, bool raw) {
    Bench bench;
    RawReader* rawReader = nullptr;
    std::vector<pid_t> readers;
    if (bench.throttle == nullptr) {
        return {};
    }
    if (raw) {
        rawReader = new RawReader(VirtualThrottleSocketPath(bench.throttle));
        while (rawReader->fd >= 0 && rawReader->tid.load() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (rawReader->fd < 0 || !bench.WaitConnections(1)) {
            delete rawReader;
            return {};
        }
        readers.push_back(rawReader->tid.load());
    } else {
        if (!bench.OpenLink()) {
            return {};
        }
        for (const std::string& tid : bench.linkThreads) {
            readers.push_back(static_cast<pid_t>(std::stol(tid)));
        }
    }
    std::unique_ptr<RawReader> ownRaw(rawReader);
    FoldLog& folds = raw ? rawReader->folds : bench.folds;
    folds.Reset();

    PathFigures figures;
    const double cpuStart = ThreadsCpuSeconds(readers);
    const auto start = Clock::now();
    long total = 0;
    if (load == Load::Flood) {
        // As many reports as the throttle holds for a connection, sent as fast as it can.
        total = 16000;
        VirtualThrottleSendBurst(bench.throttle, static_cast<int>(total));
        WaitForFolds(folds.count, total);
    } else {
        const int rate = load == Load::Kilohertz ? 1000 : 8000;
        total = rate * 2L;
        if (load == Load::EightKilohertzWithStall) {
            folds.stallAt = total / 2;
            folds.stall = std::chrono::milliseconds(100);
        }
        const auto period = std::chrono::nanoseconds(1000000000LL / rate);
        VirtualAxes axes;
        for (long i = 0; i < total;) {
            std::this_thread::sleep_until(start + period * i);
            const auto now = Clock::now();
            for (; i < total && start + period * i <= now; ++i) {
                axes.lt = static_cast<uint16_t>(i);
                VirtualThrottleSetAxes(bench.throttle, axes);
            }
        }
        WaitForFolds(folds.count, total);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = ThreadsCpuSeconds(readers) - cpuStart;
    const long folded = folds.count.load();
    long distinct = folded;
    if (load != Load::Flood) {
        distinct = 0;
        for (long i = 0; i < total; ++i) {
            distinct += folds.times[static_cast<size_t>(i)] != Clock::time_point{} ? 1 : 0;
        }
    }
    figures.reportsPerSecond = static_cast<double>(folded) / seconds;
    figures.cpuUsPerReport = folded > 0 ? cpu * 1e6 / static_cast<double>(folded) : 0;
    figures.lost = static_cast<double>(total - distinct);
    return figures;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The link and the raw loop in turns, seven rounds of each load, the link first in odd rounds
// and the raw loop first in even ones; medians and their ratios.
void BM_InputPathAgainstRawRead(benchmark::State& state) {
    constexpr int kRounds = 7;
    const struct {
        Load load;
        const char* name;
    } loads[] = {{Load::Kilohertz, "1k"},
                 {Load::EightKilohertzWithStall, "8k_stall"},
                 {Load::Flood, "flood"}};
    for (auto _ : state) {
        std::printf("\n%-9s %12s %12s %6s %14s %14s %6s %10s %10s\n", "load", "link rep/s",
                    "raw rep/s", "ratio", "link cpu us/r", "raw cpu us/r", "ratio", "link lost",
                    "raw lost");
        for (const auto& l : loads) {
            std::vector<double> rate[2], cpu[2], lost[2];
            for (int round = 0; round < kRounds; ++round) {
                for (int turn = 0; turn < 2; ++turn) {
                    const int raw = (turn + round) % 2;
                    const PathFigures f = RunLoad(l.load, raw == 1);
                    rate[raw].push_back(f.reportsPerSecond);
                    cpu[raw].push_back(f.cpuUsPerReport);
                    lost[raw].push_back(f.lost);
                }
            }
            const double rateRatio = Median(rate[0]) / std::max(Median(rate[1]), 1e-9);
            const double cpuRatio = Median(cpu[0]) / std::max(Median(cpu[1]), 1e-9);
            std::printf("%-9s %12.0f %12.0f %6.2f %14.2f %14.2f %6.2f %10.0f %10.0f\n", l.name,
                        Median(rate[0]), Median(rate[1]), rateRatio, Median(cpu[0]), Median(cpu[1]),
                        cpuRatio, *std::max_element(lost[0].begin(), lost[0].end()),
                        *std::max_element(lost[1].begin(), lost[1].end()));
            std::fflush(stdout);
            state.counters[std::string(l.name) + "_rate_ratio"] = rateRatio;
            state.counters[std::string(l.name) + "_cpu_ratio"] = cpuRatio;
            state.counters[std::string(l.name) + "_link_lost_max"] =
                *std::max_element(lost[0].begin(), lost[0].end());
        }
    }
}

} // namespace

BENCHMARK(BM_InputPathAgainstRawRead)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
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
