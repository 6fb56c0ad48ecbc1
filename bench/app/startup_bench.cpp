// Time from the start of a program to its first window on screen, the CPU time it used until
// then, and its peak resident memory, for the calibration tool and for a minimal wxWidgets dialog
// program (the floor). Needs an X display without a window manager (xvfb-run gives one). Each run
// starts the program in a private folder with the sample defaults file and no throttle, waits
// for its top-level window to be mapped, reads the peak memory, and ends it. The defaults file
// must be whole: with one the tool refuses, its first window is the box that says so, not the
// dialog.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Peak resident set size in kB, from /proc; 0 when it cannot be read.
long PeakResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

// CPU time the process has used so far, all its threads, in seconds (from the scheduler's
// per-thread figures); 0 when they cannot be read. On a machine shared with other work the
// wall-clock time to the window grows with the load, this much less.
double CpuSeconds(pid_t pid) {
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    double seconds = 0;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        unsigned long long onCpuNs = 0;
        if (schedstat >> onCpuNs) {
            seconds += static_cast<double>(onCpuNs) / 1e9;
        }
    }
    return seconds;
}

struct RunResult {
    bool shown = false;
    double seconds = 0;
    double cpuSeconds = 0; // the program's CPU time when its window was shown
    long peakKb = 0;
};

// Waits for the first top-level window that `pid` maps, up to 30 s.
RunResult RunUntilShown(Display* display, const char* program, const fs::path& folder) {
    RunResult result;
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True); // drop events from before this run

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) {
        return result;
    }
    const auto deadline = start + std::chrono::seconds(30);
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    while (!result.shown && std::chrono::steady_clock::now() < deadline) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect) {
                result.shown = true;
                result.seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                result.cpuSeconds = CpuSeconds(pid);
                break;
            }
        }
        if (!result.shown) {
            poll(&connection, 1, 50);
        }
    }
    // Let it settle so that the peak includes the first paint.
    usleep(200 * 1000);
    result.peakKb = PeakResidentKb(pid);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    XSelectInput(display, root, NoEventMask);
    return result;
}

// The display, waiting up to 10 s for it: the X server may still be taking down the previous
// program's connections and refuse a new one for a moment.
Display* OpenDisplay() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (Display* display = XOpenDisplay(nullptr)) {
            return display;
        }
        usleep(100 * 1000);
    }
    return nullptr;
}

// A private folder for the runs, with the sample defaults file and an empty runtime folder (no
// virtual throttle: the start runs a discovery that finds nothing). Empty on failure.
fs::path MakeRunFolder() {
    char pattern[] = "/tmp/talvek-startup-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return {};
    }
    const fs::path folder = pattern;
    std::error_code error;
    fs::create_directory(folder / "runtime", error);
    fs::permissions(folder / "runtime", fs::perms::owner_all, fs::perm_options::replace, error);
    fs::copy_file(TALVEK_SAMPLE_DEFAULTS, folder / "talvek_calibration.txt", error);
    if (error) {
        fs::remove_all(folder, error);
        return {};
    }
    setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
    return folder;
}

// The display and the run folder of one benchmark, given back at its end.
struct RunPlace {
    Display* display = OpenDisplay();
    fs::path folder = MakeRunFolder();

    RunPlace() = default;
    RunPlace(const RunPlace&) = delete;
    RunPlace& operator=(const RunPlace&) = delete;
    ~RunPlace() {
        std::error_code error;
        if (!folder.empty()) {
            fs::remove_all(folder, error);
        }
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }

    // Whether both are there; if not, the benchmark is skipped with the reason.
    bool Ready(benchmark::State& state) const {
        if (display == nullptr) {
            state.SkipWithError("no X display: run under xvfb-run");
        } else if (folder.empty()) {
            state.SkipWithError("cannot make a folder with the sample defaults file");
        }
        return display != nullptr && !folder.empty();
    }
};

void BM_StartUntilWindowShown(benchmark::State& state, const char* program) {
    const RunPlace place;
    if (!place.Ready(state)) {
        return;
    }
    Display* display = place.display;
    const fs::path& folder = place.folder;

    long peakKb = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        const RunResult run = RunUntilShown(display, program, folder);
        if (!run.shown) {
            state.SkipWithError("the program showed no window within 30 s");
            break;
        }
        state.SetIterationTime(run.seconds);
        peakKb = std::max(peakKb, run.peakKb);
        cpuSeconds += run.cpuSeconds;
    }
    state.counters["peak_rss_kB"] = static_cast<double>(peakKb);
    state.counters["cpu_ms_to_window"] =
        state.iterations() > 0 ? cpuSeconds * 1000 / static_cast<double>(state.iterations()) : 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The tool against the floor, started in turns, tool then floor, so that a passing load on the
// machine falls on both alike; the ratios are of the medians. Its reported time is the tool's.
void BM_StartAgainstTheFloor(benchmark::State& state) {
    const RunPlace place;
    if (!place.Ready(state)) {
        return;
    }
    Display* display = place.display;
    const fs::path& folder = place.folder;
    std::vector<double> toolWall, toolCpu, floorWall, floorCpu;
    for (auto _ : state) {
        const RunResult tool = RunUntilShown(display, TALVEK_APP_PATH, folder);
        const RunResult floor = RunUntilShown(display, TALVEK_MINIMAL_DIALOG_PATH, folder);
        if (!tool.shown || !floor.shown) {
            state.SkipWithError("a program showed no window within 30 s");
            break;
        }
        state.SetIterationTime(tool.seconds);
        toolWall.push_back(tool.seconds * 1000);
        toolCpu.push_back(tool.cpuSeconds * 1000);
        floorWall.push_back(floor.seconds * 1000);
        floorCpu.push_back(floor.cpuSeconds * 1000);
    }
    if (!toolWall.empty()) {
        state.counters["tool_ms"] = Median(toolWall);
        state.counters["floor_ms"] = Median(floorWall);
        state.counters["ratio"] = Median(toolWall) / Median(floorWall);
        state.counters["tool_cpu_ms"] = Median(toolCpu);
        state.counters["floor_cpu_ms"] = Median(floorCpu);
        state.counters["cpu_ratio"] = Median(toolCpu) / Median(floorCpu);
    }
}

// A virtual device that never greets, in a run folder's virtual-HID folder: connections wait in
// its backlog unanswered, and are let go after each run.
class SilentDevice {
public:
    explicit SilentDevice(const fs::path& runtime) {
        const fs::path folder = runtime / "virtual-hid";
        std::error_code error;
        fs::create_directory(folder, error);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
        const std::string path = (folder / "never-greets.sock").string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) {
            return;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        m_fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                          listen(m_fd, 64) != 0)) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~SilentDevice() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    SilentDevice(const SilentDevice&) = delete;
    SilentDevice& operator=(const SilentDevice&) = delete;
    bool Ready() const { return m_fd >= 0; }
    // Lets go of the connections of the runs so far; how many there were.
    int DropConnections() {
        int count = 0;
        for (int fd; (fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++count) {
            close(fd);
        }
        return count;
    }

private:
    int m_fd = -1;
};

// The tool started with a device attached that never greets, against the same start without
// it, in turns; the ratio is of the medians. A discovery that waits for the device on the
// window's thread shows the window a whole greeting time-out (1 s) later.
void BM_StartWithASilentDevice(benchmark::State& state) {
    const RunPlace plain;
    const RunPlace withSilent; // its runtime folder is the environment's now
    if (!plain.Ready(state) || !withSilent.Ready(state)) {
        return;
    }
    SilentDevice silent(withSilent.folder / "runtime");
    if (!silent.Ready()) {
        state.SkipWithError("cannot make a device that never greets");
        return;
    }
    std::vector<double> silentWall, plainWall;
    int connects = 0;
    for (auto _ : state) {
        setenv("XDG_RUNTIME_DIR", (withSilent.folder / "runtime").c_str(), 1);
        const RunResult withDevice =
            RunUntilShown(plain.display, TALVEK_APP_PATH, withSilent.folder);
        connects += silent.DropConnections();
        setenv("XDG_RUNTIME_DIR", (plain.folder / "runtime").c_str(), 1);
        const RunResult without = RunUntilShown(plain.display, TALVEK_APP_PATH, plain.folder);
        if (!withDevice.shown || !without.shown) {
            state.SkipWithError("a program showed no window within 30 s");
            break;
        }
        state.SetIterationTime(withDevice.seconds);
        silentWall.push_back(withDevice.seconds * 1000);
        plainWall.push_back(without.seconds * 1000);
    }
    if (!silentWall.empty()) {
        state.counters["silent_ms"] = Median(silentWall);
        state.counters["plain_ms"] = Median(plainWall);
        state.counters["ratio"] = Median(silentWall) / Median(plainWall);
        state.counters["silent_connects_per_start"] =
            static_cast<double>(connects) / static_cast<double>(silentWall.size());
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_StartUntilWindowShown, TalvekCalibration, TALVEK_APP_PATH)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_StartUntilWindowShown, MinimalWxDialog, TALVEK_MINIMAL_DIALOG_PATH)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

BENCHMARK(BM_StartAgainstTheFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_StartWithASilentDevice)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

BENCHMARK_MAIN();
