// The memory transfers of talvek-cli against their floor, on one in-process virtual throttle
// that answers at once. Each round runs the command, then the floor, so that a passing load on
// the machine falls on both alike; the counters give the medians and their ratio.
//   Dump, Verify: `talvek-cli dump -` and `verify FILE` (find the throttle, open it, lock it,
//     read the memory, write or compare) against a plain client that connects to the device,
//     asks for offsets 0 and 3 and takes the two answers.
//   Read: the memory read alone (ReadEeprom) on a connection that stays open, against the
//     plain client's two exchanges on a connection of its own that stays open too.
// Each timed run, the command's and the floor's alike, starts after an untimed 60 ms pause
// (kSettle), so the "Time" column is not the figure: read the counters (medians of the rounds).
// The command's standard output and error are opened before its run, as a program finds its
// own open.
//   Restore: `talvek-cli restore FILE` (the same, then a backup read saved to a file, the write
//     and the read-back: the routine of the wizard's last step) against a plain client that
//     connects, reads, waits the 250 ms the throttle needs before the write request, writes,
//     waits the 250 ms before the read-back and reads again.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include "calibration/axis_capture.h"
#include "calibration/calibration_record.h"
#include "cli/talvek_cli.h"
#include "device/throttle_link.h"
#include "platform/linux/platform_testing.h"
#include "platform/linux/vhid_client.h"
#include "tools/virtual_throttle/virtual_throttle.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReportLength = 64;
// The throttle's pauses: before each write request, and before the read-back.
constexpr auto kWritePacing = std::chrono::milliseconds(250);
constexpr auto kReadBackPause = std::chrono::milliseconds(250);
// The untimed pause before each timed run: longer than the 50 ms a read waits for quiet once it
// has met an answer it did not ask for. The floor's answers reach every connection open at the
// time (the read alone keeps its connection), and a read that met them would rightly wait.
constexpr auto kSettle = std::chrono::milliseconds(60);

std::string TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "talvek-transfer-bench-").string() + "XXXXXX";
    const char* made = mkdtemp(pattern.data());
    return made != nullptr ? made : "";
}

// A private tree for talvek-cli (runtime, state and config folders, an empty fake sysfs) with
// one virtual throttle in it, and a dump of its memory to verify and restore.
struct Bench {
    std::string root = TempDir();
    std::string oldCwd = std::filesystem::current_path().string();
    VirtualThrottle* throttle = nullptr;
    std::string file;

    Bench() {
        for (const char* dir : {"run", "state", "config", "sys", "dev", "work"}) {
            mkdir((root + "/" + dir).c_str(), 0700);
        }
        setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
        setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root + "/machine").c_str(), 1);
        PlatformSetTestRoots((root + "/sys").c_str(), (root + "/dev").c_str());
        if (chdir((root + "/work").c_str()) != 0) {
            return;
        }
        VirtualThrottleOptions options;
        for (int i = 0; i < EEPROM_SIZE; ++i) {
            options.memory[static_cast<size_t>(i)] = static_cast<uint8_t>(0x21 + 7 * i);
        }
        options.use_memory = true;
        throttle = VirtualThrottleCreate(options);
        file = root + "/work/saved.txt";
        if (throttle != nullptr && Cli({"dump", file.c_str()}) != 0) {
            VirtualThrottleDestroy(throttle);
            throttle = nullptr;
        }
    }
    ~Bench() {
        CloseStreams();
        if (throttle != nullptr) {
            VirtualThrottleDestroy(throttle);
        }
        PlatformSetTestRoots(nullptr, nullptr);
        (void)!chdir(oldCwd.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // The command's standard output and error. A program finds its own open as it starts, so
    // opening these is the harness's work and stays out of the timed part; the first write to
    // each is the command's (the stream sets itself up then, as a program's stdout does).
    void OpenStreams() {
        CloseStreams();
        out = fopen("/dev/null", "w");
        err = tmpfile();
    }
    void CloseStreams() {
        if (out != nullptr)
            fclose(out);
        if (err != nullptr)
            fclose(err);
        out = err = nullptr;
    }

    int Cli(std::vector<const char*> args) {
        const bool ownStreams = out == nullptr || err == nullptr;
        if (ownStreams)
            OpenStreams();
        args.insert(args.begin(), "talvek-cli");
        const std::atomic<bool> stop{true};
        const int status = RunTalvekCli(static_cast<int>(args.size()), args.data(), out, err, stop);
        if (status != 0) {
            char text[512] = {};
            rewind(err);
            fprintf(stderr, "talvek-cli failed: %s\n", fgets(text, sizeof text, err));
        }
        if (ownStreams)
            CloseStreams();
        return status;
    }

    FILE* out = nullptr;
    FILE* err = nullptr;
};

// The floor: one connection of its own, each request sent and its answer taken, nothing else.
class PlainClient {
public:
    explicit PlainClient(const std::string& path) {
        VhidHello hello;
        if (VhidConnect(path, 1000, &m_fd, &hello)) {
            fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
        } else {
            m_fd = -1;
        }
    }
    ~PlainClient() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    bool Read(std::vector<uint8_t>& memory) {
        memory.assign(EEPROM_SIZE, 0);
        uint8_t stale[kReportLength];
        while (recv(m_fd, stale, sizeof stale, MSG_DONTWAIT) > 0) {
            // answers to another connection's requests reach this one too
        }
        for (const int offset : {0, 3}) {
            uint8_t request[kReportLength] = {0x01, 0x04, static_cast<uint8_t>(offset), 0x80};
            uint8_t answer[kReportLength];
            if (write(m_fd, request, sizeof request) != kReportLength) {
                return false;
            }
            do {
                if (read(m_fd, answer, sizeof answer) != kReportLength) {
                    return false;
                }
            } while (answer[0] != 0x02);
            std::copy(answer + 4, answer + std::min(kReportLength, EEPROM_SIZE - offset + 4),
                      memory.begin() + offset);
        }
        return true;
    }
    bool Write(const std::vector<uint8_t>& memory) {
        uint8_t request[kReportLength] = {0x01, 0x03, EEPROM_WRITE_FIRST, EEPROM_WRITE_COUNT};
        std::copy(memory.begin() + EEPROM_WRITE_FIRST, memory.end(), request + 4);
        return write(m_fd, request, sizeof request) == kReportLength;
    }
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

bool FloorRead(Bench& bench) {
    PlainClient client(VirtualThrottleSocketPath(bench.throttle));
    std::vector<uint8_t> memory;
    return client.IsOpen() && client.Read(memory);
}

bool FloorWriteAndCheck(Bench& bench) {
    PlainClient client(VirtualThrottleSocketPath(bench.throttle));
    std::vector<uint8_t> before, after;
    if (!client.IsOpen() || !client.Read(before)) {
        return false;
    }
    std::this_thread::sleep_for(kWritePacing);
    if (!client.Write(before)) {
        return false;
    }
    std::this_thread::sleep_for(kReadBackPause);
    return client.Read(after) && after == before;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

template <typename Tool, typename Floor>
void RunAgainstTheFloor(benchmark::State& state, Tool tool, Floor floor, Bench& bench) {
    std::vector<double> toolMs, floorMs;
    for (auto _ : state) {
        bench.OpenStreams();
        auto start = Clock::now();
        if (!tool(bench)) {
            state.SkipWithError("the command failed");
            return;
        }
        toolMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        bench.CloseStreams();
        // The same untimed pause before each: the one run right after another would find the
        // machine warmed up by it (caches, a processor already awake), the one after the pause
        // would not.
        std::this_thread::sleep_for(kSettle);
        start = Clock::now();
        if (!floor(bench)) {
            state.SkipWithError("the floor failed");
            return;
        }
        floorMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // Untimed, and long enough for the floor's answers to be old news (see kSettle).
        std::this_thread::sleep_for(kSettle);
    }
    state.counters["tool_ms"] = Median(toolMs);
    state.counters["floor_ms"] = Median(floorMs);
    state.counters["ratio"] = Median(toolMs) / Median(floorMs);
}

template <typename Tool, typename Floor>
void RunAgainstTheFloor(benchmark::State& state, Tool tool, Floor floor) {
    Bench bench;
    if (bench.throttle == nullptr) {
        state.SkipWithError("no virtual throttle, or its first dump failed");
        return;
    }
    RunAgainstTheFloor(state, tool, floor, bench);
}

void BM_DumpAgainstTheFloor(benchmark::State& state) {
    RunAgainstTheFloor(
        state,
        [](Bench& bench) {
            return bench.Cli({"dump", "-"}) == 0;
        },
        FloorRead);
}

void BM_VerifyAgainstTheFloor(benchmark::State& state) {
    RunAgainstTheFloor(
        state,
        [](Bench& bench) {
            return bench.Cli({"verify", bench.file.c_str()}) == 0;
        },
        FloorRead);
}

void BM_ReadAgainstTheFloor(benchmark::State& state) {
    Bench bench;
    if (bench.throttle == nullptr) {
        state.SkipWithError("no virtual throttle, or its first dump failed");
        return;
    }
    AxisCapture capture;
    ThrottleConnection link;
    InitThrottleConnection(link, &capture, ThrottleLinkHooks{});
    DiscoverDevice(link);
    PlainClient client(VirtualThrottleSocketPath(bench.throttle));
    if (!IsConnectionOpen(link) || !client.IsOpen()) {
        ShutdownThrottleConnection(link);
        state.SkipWithError("no connection");
        return;
    }
    RunAgainstTheFloor(
        state,
        [&](Bench&) {
            CalibrationRecord record = CalibrationRecordStartState();
            return ReadEeprom(link, record) == 1;
        },
        [&](Bench&) {
            std::vector<uint8_t> memory;
            return client.Read(memory);
        },
        bench);
    ShutdownThrottleConnection(link);
}

void BM_RestoreAgainstTheFloor(benchmark::State& state) {
    RunAgainstTheFloor(
        state,
        [](Bench& bench) {
            return bench.Cli({"restore", bench.file.c_str()}) == 0;
        },
        FloorWriteAndCheck);
}

} // namespace

BENCHMARK(BM_DumpAgainstTheFloor)->Iterations(40)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyAgainstTheFloor)->Iterations(40)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAgainstTheFloor)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreAgainstTheFloor)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
