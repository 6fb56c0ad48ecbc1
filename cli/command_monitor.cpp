// talvek-cli monitor: the five axes live, from the input reports the connection's reader
// receives.

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "calibration/axis_report.h"
#include "cli/cli_commands.h"
#include "cli/cli_session.h"
#include "cli/cli_system.h"

namespace {

// Raw lines waiting for the main thread; beyond this the oldest are dropped and counted.
constexpr size_t RAW_QUEUE_LIMIT = 10000;
constexpr auto REDRAW_PERIOD = std::chrono::milliseconds(50);
// Unplugging is noticed as the dialog notices it: by opening the path, every 500 ms.
constexpr int REDRAWS_PER_PROBE = 10;

// The order in which the axes are shown.
constexpr int SHOWN_ORDER[AXIS_COUNT] = {AXIS_LT, AXIS_RT, AXIS_T, AXIS_SX, AXIS_SY};

using AxisSample = AxisReport;

struct MonitorState {
    std::mutex lock;
    bool any = false;
    AxisSample latest = {};
    AxisSample lowest = {};
    AxisSample highest = {};
    uint64_t reports = 0;
    std::deque<AxisSample> pending; // --raw
    uint64_t dropped = 0;
    bool raw = false;
};

// Reader thread: one call per input report.
void TakeReport(void* context, const uint8_t* report, size_t length) {
    AxisSample sample;
    if (!DecodeAxisReport(report, length, sample))
        return;
    MonitorState& state = *static_cast<MonitorState*>(context);
    std::lock_guard<std::mutex> guard(state.lock);
    for (int axis = 0; axis < AXIS_COUNT; ++axis) {
        uint16_t v = sample.value[axis];
        if (!state.any || v < state.lowest.value[axis])
            state.lowest.value[axis] = v;
        if (!state.any || v > state.highest.value[axis])
            state.highest.value[axis] = v;
    }
    state.latest = sample;
    state.any = true;
    ++state.reports;
    if (state.raw) {
        // Dropping the oldest must stay cheap: it runs on the reader thread, under the lock.
        if (state.pending.size() >= RAW_QUEUE_LIMIT) {
            state.pending.pop_front();
            ++state.dropped;
        }
        state.pending.push_back(sample);
    }
}

void PrintRawLines(MonitorState& state, FILE* out) {
    std::deque<AxisSample> lines;
    uint64_t dropped;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        lines.swap(state.pending);
        dropped = state.dropped;
        state.dropped = 0;
    }
    if (dropped > 0)
        fprintf(out, "(%llu reports not shown: output too slow)\n",
                static_cast<unsigned long long>(dropped));
    for (const AxisSample& sample : lines) {
        for (int i = 0; i < AXIS_COUNT; ++i) {
            int axis = SHOWN_ORDER[i];
            fprintf(out, "%s%s=%u", i == 0 ? "" : " ", AXIS_NAMES[axis], sample.value[axis]);
        }
        fputc('\n', out);
    }
    fflush(out);
}

// On a terminal the table is redrawn over itself; elsewhere each table follows the last.
void DrawTable(MonitorState& state, FILE* out, bool inPlace, bool redraw) {
    MonitorState copy;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        copy.any = state.any;
        copy.latest = state.latest;
        copy.lowest = state.lowest;
        copy.highest = state.highest;
        copy.reports = state.reports;
    }
    const char* clearLine = inPlace ? "\r\033[K" : "";
    if (inPlace && redraw)
        fprintf(out, "\033[%dA", AXIS_COUNT + 1); // back to the table's first line
    fprintf(out, "%s%llu reports; Ctrl-C ends\n", clearLine,
            static_cast<unsigned long long>(copy.reports));
    for (int i = 0; i < AXIS_COUNT; ++i) {
        int axis = SHOWN_ORDER[i];
        if (copy.any)
            fprintf(out, "%s%-2s  %5u  (0x%.4X)   min %5u   max %5u\n", clearLine, AXIS_NAMES[axis],
                    copy.latest.value[axis], copy.latest.value[axis], copy.lowest.value[axis],
                    copy.highest.value[axis]);
        else
            fprintf(out, "%s%-2s  -\n", clearLine, AXIS_NAMES[axis]);
    }
    fflush(out);
}

} // namespace

int CommandMonitor(const CliOptions& options, FILE* out, FILE* err, const std::atomic<bool>& stop) {
    MonitorState state;
    state.raw = options.raw;
    ThrottleSession session;
    session.tap = TakeReport;
    session.tapContext = &state;
    std::string error;
    if (!ConnectThrottle(session, options.devicePath, &error, ReportReader::Run)) {
        PrintCliError(err, error);
        return CLI_EXIT_FAILURE;
    }
    // In place only on a terminal; into a file or a pipe each redraw would pile up.
    const bool inPlace = !options.raw && CanRedrawInPlace(out);
    bool drawn = false;
    uint64_t shownReports = 0;
    for (int pass = 1; !stop; ++pass) {
        if (options.raw) {
            PrintRawLines(state, out);
        } else {
            uint64_t reports;
            {
                std::lock_guard<std::mutex> guard(state.lock);
                reports = state.reports;
            }
            if (!drawn || reports != shownReports) {
                DrawTable(state, out, inPlace, drawn);
                drawn = true;
                shownReports = reports;
            }
        }
        if (ferror(out)) {
            PrintCliError(err, "cannot write to standard output; check where it goes");
            return CLI_EXIT_FAILURE;
        }
        // The reader sees an unplug as it happens; probing the path alone misses an unplug and
        // replug between two probes, after which no report would ever come.
        if (IsDeviceGone(session.link) ||
            (pass % REDRAWS_PER_PROBE == 0 && !ProbeDevice(session.link))) {
            PrintCliError(err, "the throttle at " + PrintableText(session.devicePath) +
                                   " went away; plug it in again and rerun the monitor");
            return CLI_EXIT_FAILURE;
        }
        std::this_thread::sleep_for(REDRAW_PERIOD);
    }
    if (options.raw)
        PrintRawLines(state, out);
    return CLI_EXIT_SUCCESS;
}
