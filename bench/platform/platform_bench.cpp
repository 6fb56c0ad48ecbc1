// The platform layer's report path against a plain blocking read() of the same virtual
// device, and the cost of a thread that waits with nothing to do.
//
// Counters: reports_per_s, cpu_us_per_report (the whole process: device, I/O thread and
// reader together, so both columns carry the same device cost), wakeups_per_s.
// BM_ReportPathAgainstRawRead runs both paths in turns in one run, at 1000 reports/s, at 8000
// with the reader held up for 100 ms once, and flooded, and prints the reading thread's
// reports/s, CPU per report and reports lost with the ratios to the raw read (medians of seven
// rounds).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "platform/linux/device_enum.h"
#include "platform/linux/vhid_protocol.h"
#include "platform/throttle_platform.h"

namespace {

enum class Pace { Flood, OneKilohertz, Silent, EightKilohertz };

std::vector<uint8_t> ThrottleDescriptor() {
    return {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x02, 0x75, 0x08, 0x95, 0x3F, 0x09,
            0x30, 0x81, 0x02, 0x85, 0x01, 0x95, 0x3F, 0x09, 0x31, 0x91, 0x02, 0xC0};
}

// A minimal virtual device: one connection at a time, reports as fast as the socket takes
// them, at 1 or 8 kHz, or none. Byte 16 of each report counts up, so a lost one shows.
class BenchDevice {
public:
    explicit BenchDevice(Pace pace) : pace_(pace) {
        char pattern[] = "/tmp/talvek-bench-XXXXXX";
        runtime_dir_ = mkdtemp(pattern);
        setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
        VhidCreateDirectory(VhidDirectory());
        path_ = VhidSocketPath(VhidDirectory(), "bench");
        listen_fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path_.c_str());
        bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(listen_fd_, 4);
        VhidHello hello;
        hello.vendor_id = 0x1209;
        hello.product_id = 0x0001;
        hello.descriptor = ThrottleDescriptor();
        VhidEncodeHello(hello, &hello_);
        server_ = std::thread([this] { Serve(); });
    }
    ~BenchDevice() {
        stop_ = true;
        shutdown(listen_fd_, SHUT_RDWR);
        server_.join();
        close(listen_fd_);
        unlink(path_.c_str());
        rmdir(VhidDirectory().c_str());
        rmdir(runtime_dir_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    void Serve() {
        while (!stop_) {
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            send(fd, hello_.data(), hello_.size(), MSG_NOSIGNAL);
            std::vector<uint8_t> report(64, 0);
            report[0] = 0x02;
            timespec next;
            clock_gettime(CLOCK_MONOTONIC, &next);
            while (!stop_ && pace_ != Pace::Silent) {
                ++report[16];
                if (send(fd, report.data(), report.size(), MSG_NOSIGNAL) < 0)
                    break;
                if (pace_ == Pace::OneKilohertz || pace_ == Pace::EightKilohertz) {
                    next.tv_nsec += pace_ == Pace::OneKilohertz ? 1000000 : 125000;
                    if (next.tv_nsec >= 1000000000) {
                        next.tv_nsec -= 1000000000;
                        ++next.tv_sec;
                    }
                    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
                }
            }
            if (pace_ == Pace::Silent) {
                char byte;
                recv(fd, &byte, 1, 0); // until the host hangs up
            }
            close(fd);
        }
    }

    Pace pace_;
    std::string runtime_dir_;
    std::string path_;
    int listen_fd_ = -1;
    std::vector<uint8_t> hello_;
    std::atomic<bool> stop_{false};
    std::thread server_;
};

double ProcessCpuSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void SetCounters(benchmark::State& state, double cpu_seconds) {
    state.counters["reports_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cpu_us_per_report"] =
        cpu_seconds * 1e6 / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

// The reader's loop: ReadFile with an OVERLAPPED, then the two-handle wait without limit.
void BM_LayerReader(benchmark::State& state) {
    BenchDevice device(static_cast<Pace>(state.range(0)));
    HANDLE handle = CreateFileA(device.path().c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, NULL);
    if (handle == INVALID_HANDLE_VALUE) {
        state.SkipWithError("cannot open the bench device");
        return;
    }
    HANDLE stop = CreateEventA(NULL, FALSE, FALSE, NULL);
    HANDLE io = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE waits[2] = {stop, io};
    OVERLAPPED overlapped;
    ZeroMemory(&overlapped, sizeof(overlapped));
    overlapped.hEvent = io;
    uint8_t buffer[64];
    DWORD count = 0;
    double cpu_start = ProcessCpuSeconds();
    for (auto _ : state) {
        if (!ReadFile(handle, buffer, sizeof(buffer), &count, &overlapped)) {
            if (GetLastError() != ERROR_IO_PENDING ||
                WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
                state.SkipWithError("read failed");
                break;
            }
            GetOverlappedResult(handle, &overlapped, &count, FALSE);
        }
        benchmark::DoNotOptimize(buffer[16]);
    }
    SetCounters(state, ProcessCpuSeconds() - cpu_start);
    CloseHandle(handle);
    CloseHandle(io);
    CloseHandle(stop);
}

// The same device read with a blocking read() on a connection of its own.
void BM_RawBlockingRead(benchmark::State& state) {
    BenchDevice device(static_cast<Pace>(state.range(0)));
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", device.path().c_str());
    uint8_t buffer[VHID_MAX_MESSAGE_SIZE];
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        recv(fd, buffer, sizeof(buffer), 0) <= 0) {
        state.SkipWithError("cannot connect to the bench device");
        close(fd);
        return;
    }
    double cpu_start = ProcessCpuSeconds();
    for (auto _ : state) {
        if (read(fd, buffer, sizeof(buffer)) <= 0) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(buffer[16]);
    }
    SetCounters(state, ProcessCpuSeconds() - cpu_start);
    close(fd);
}

// A reader blocked in its two-handle wait on a device that sends nothing: how often does the
// process wake? Voluntary context switches of the whole process over the idle period.
void BM_IdleWaitWakeups(benchmark::State& state) {
    BenchDevice device(Pace::Silent);
    HANDLE handle = CreateFileA(device.path().c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, NULL);
    if (handle == INVALID_HANDLE_VALUE) {
        state.SkipWithError("cannot open the bench device");
        return;
    }
    const double idle_seconds = 2.0;
    long switches = 0;
    for (auto _ : state) {
        HANDLE stop = CreateEventA(NULL, FALSE, FALSE, NULL);
        HANDLE io = CreateEventA(NULL, TRUE, FALSE, NULL);
        std::atomic<bool> waiting{false};
        std::thread reader([&] {
            OVERLAPPED overlapped;
            ZeroMemory(&overlapped, sizeof(overlapped));
            overlapped.hEvent = io;
            uint8_t buffer[64];
            DWORD count = 0;
            HANDLE waits[2] = {stop, io};
            if (!ReadFile(handle, buffer, sizeof(buffer), &count, &overlapped)) {
                waiting = true;
                WaitForMultipleObjects(2, waits, FALSE, INFINITE);
                CancelIoEx(handle, &overlapped);
            }
        });
        while (!waiting)
            std::this_thread::yield();
        rusage before, after;
        getrusage(RUSAGE_SELF, &before);
        Sleep(static_cast<DWORD>(idle_seconds * 1000));
        getrusage(RUSAGE_SELF, &after);
        SetEvent(stop);
        reader.join();
        // The bench thread's own Sleep accounts for one switch.
        switches = after.ru_nvcsw - before.ru_nvcsw - 1;
        CloseHandle(stop);
        CloseHandle(io);
    }
    state.counters["wakeups_per_s"] = static_cast<double>(std::max(switches, 0L)) / idle_seconds;
    CloseHandle(handle);
}

// Discovery of the virtual devices with N that accept the connection but never say hello:
// they are asked together, so the time stays near one hello deadline whatever N is.
void BM_DiscoveryWithSilentDevices(benchmark::State& state) {
    BenchDevice device(Pace::Silent);
    std::vector<int> silent;
    for (int i = 0; i < state.range(0); ++i) {
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s",
                      VhidSocketPath(VhidDirectory(), "silent" + std::to_string(i)).c_str());
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(fd, 4); // never accepted: the connect succeeds, no hello ever comes
        silent.push_back(fd);
    }
    size_t found = 0;
    for (auto _ : state)
        found = EnumerateVirtualDevices().size();
    state.counters["found"] = static_cast<double>(found);
    for (int i = 0; i < state.range(0); ++i) {
        close(silent[static_cast<size_t>(i)]);
        unlink(VhidSocketPath(VhidDirectory(), "silent" + std::to_string(i)).c_str());
    }
}

double ThreadCpuSeconds() {
    timespec used;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

struct PathFigures {
    double reports_per_s = 0;
    double cpu_us_per_report = 0;
    long lost = 0;
};

// Reads `reports` reports of a fresh device with the given pace, through the layer (ReadFile
// and the reader's two-handle wait) or a blocking read(); this thread does the reading, and
// is held up for 100 ms once halfway when `stall` is set.
PathFigures RunPath(Pace pace, bool raw, long reports, bool stall) {
    BenchDevice device(pace);
    PathFigures figures;
    HANDLE handle = INVALID_HANDLE_VALUE;
    int fd = -1;
    uint8_t buffer[VHID_MAX_MESSAGE_SIZE];
    if (raw) {
        fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", device.path().c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            recv(fd, buffer, sizeof(buffer), 0) <= 0) {
            close(fd);
            return figures;
        }
    } else {
        handle = CreateFileA(device.path().c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, NULL);
        if (handle == INVALID_HANDLE_VALUE)
            return figures;
    }
    HANDLE stop = CreateEventA(NULL, FALSE, FALSE, NULL);
    HANDLE io = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE waits[2] = {stop, io};
    OVERLAPPED overlapped;
    ZeroMemory(&overlapped, sizeof(overlapped));
    overlapped.hEvent = io;

    int expected = -1;
    long read_count = 0;
    const double cpu_start = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (; read_count < reports; ++read_count) {
        if (raw) {
            if (read(fd, buffer, sizeof(buffer)) <= 0)
                break;
        } else {
            DWORD count = 0;
            if (!ReadFile(handle, buffer, 64, &count, &overlapped)) {
                if (GetLastError() != ERROR_IO_PENDING ||
                    WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
                    break;
                GetOverlappedResult(handle, &overlapped, &count, FALSE);
            }
        }
        // Byte 16 counts up by one per report: a jump is the count of reports lost.
        if (expected >= 0)
            figures.lost += (buffer[16] - expected) & 0xFF;
        expected = (buffer[16] + 1) & 0xFF;
        if (stall && read_count == reports / 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = ThreadCpuSeconds() - cpu_start;
    figures.reports_per_s = static_cast<double>(read_count) / seconds;
    figures.cpu_us_per_report = cpu * 1e6 / static_cast<double>(std::max(read_count, 1L));
    if (raw)
        close(fd);
    else
        CloseHandle(handle);
    CloseHandle(io);
    CloseHandle(stop);
    return figures;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_ReportPathAgainstRawRead(benchmark::State& state) {
    // Seven rounds, the path first in odd rounds and the raw read first in even ones, so that
    // neither is favoured by what the machine does at the time; medians.
    constexpr int kRounds = 7;
    const struct {
        Pace pace;
        long reports;
        bool stall;
        const char* name;
    } loads[] = {{Pace::OneKilohertz, 2000, false, "1k"},
                 {Pace::EightKilohertz, 16000, true, "8k_stall"},
                 {Pace::Flood, 200000, false, "flood"}};
    for (auto _ : state) {
        std::printf("\n%-9s %12s %12s %6s %14s %14s %6s %10s %10s\n", "load", "layer rep/s",
                    "raw rep/s", "ratio", "layer cpu us/r", "raw cpu us/r", "ratio", "layer lost",
                    "raw lost");
        for (const auto& l : loads) {
            std::vector<double> rate[2], cpu[2];
            long lost[2] = {0, 0};
            for (int round = 0; round < kRounds; ++round) {
                for (int turn = 0; turn < 2; ++turn) {
                    const int raw = (turn + round) % 2;
                    const PathFigures f = RunPath(l.pace, raw == 1, l.reports, l.stall);
                    rate[raw].push_back(f.reports_per_s);
                    cpu[raw].push_back(f.cpu_us_per_report);
                    lost[raw] = std::max(lost[raw], f.lost);
                }
            }
            const double rate_ratio = Median(rate[0]) / std::max(Median(rate[1]), 1e-9);
            const double cpu_ratio = Median(cpu[0]) / std::max(Median(cpu[1]), 1e-9);
            std::printf("%-9s %12.0f %12.0f %6.2f %14.2f %14.2f %6.2f %10ld %10ld\n", l.name,
                        Median(rate[0]), Median(rate[1]), rate_ratio, Median(cpu[0]),
                        Median(cpu[1]), cpu_ratio, lost[0], lost[1]);
            std::fflush(stdout);
            state.counters[std::string(l.name) + "_rate_ratio"] = rate_ratio;
            state.counters[std::string(l.name) + "_cpu_ratio"] = cpu_ratio;
            state.counters[std::string(l.name) + "_layer_lost"] = static_cast<double>(lost[0]);
        }
    }
}

BENCHMARK(BM_ReportPathAgainstRawRead)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LayerReader)
    ->Arg(static_cast<int>(Pace::Flood))
    ->MinTime(2.0)
    ->UseRealTime()
    ->ArgName("flood");
BENCHMARK(BM_RawBlockingRead)
    ->Arg(static_cast<int>(Pace::Flood))
    ->MinTime(2.0)
    ->UseRealTime()
    ->ArgName("flood");
BENCHMARK(BM_LayerReader)
    ->Arg(static_cast<int>(Pace::OneKilohertz))
    ->Iterations(2000)
    ->UseRealTime()
    ->ArgName("khz");
BENCHMARK(BM_RawBlockingRead)
    ->Arg(static_cast<int>(Pace::OneKilohertz))
    ->Iterations(2000)
    ->UseRealTime()
    ->ArgName("khz");
BENCHMARK(BM_IdleWaitWakeups)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DiscoveryWithSilentDevices)
    ->Arg(0)
    ->Arg(8)
    ->Arg(32)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->ArgName("silent");

} // namespace

BENCHMARK_MAIN();
