/*
 * Builds and removes a temporary folder tree for one test, and plays a user's way through the
 * wizard's first six steps. EnterTestWorld changes process-wide state (working folder,
 * environment, platform roots), so one process can hold only one world at a time. The step scripts
 * take the key press and the throttle move as callbacks, so tests with different front ends can
 * share them.
 */
#include "tests/wizard/test_world.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/linux/platform_testing.h"

namespace fs = std::filesystem;

int EnterTestWorld(TestWorld& world) {
    char pattern[] = "/tmp/talvek-test-world-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return 0;
    }
    world.root = pattern;
    std::error_code error;
    for (const char* sub : {"work", "runtime", "sys", "dev", "state", "config", "machine"}) {
        fs::create_directory(world.root + "/" + sub, error);
    }
    fs::permissions(world.root + "/runtime", fs::perms::owner_all, fs::perm_options::replace,
                    error);
    world.oldCwd = fs::current_path().string();
    fs::current_path(world.root + "/work", error);
    if (error) {
        return 0;
    }
    setenv("XDG_RUNTIME_DIR", (world.root + "/runtime").c_str(), 1);
    // The last step's backups land here, never in the user's own state folder.
    setenv("XDG_STATE_HOME", (world.root + "/state").c_str(), 1);
    // Nor may the user's own defaults file take part.
    setenv("XDG_CONFIG_HOME", (world.root + "/config").c_str(), 1);
    // Nor the machine's (/etc/xdg/talvek-calibration).
    setenv("XDG_CONFIG_DIRS", (world.root + "/machine").c_str(), 1);
    PlatformSetTestRoots((world.root + "/sys").c_str(), (world.root + "/dev").c_str());
    return 1;
}

// The process leaves work/ before the tree is deleted. The empty checks let this run after a
// failed or partial EnterTestWorld, and the reset at the end makes a second call delete nothing.
void LeaveTestWorld(TestWorld& world) {
    PlatformSetTestRoots(nullptr, nullptr);
    std::error_code ignored;
    if (!world.oldCwd.empty()) {
        fs::current_path(world.oldCwd, ignored);
    }
    if (!world.root.empty()) {
        fs::remove_all(world.root, ignored);
    }
    world = TestWorld{};
}

// The relative name lands in work/ only after EnterTestWorld. The file is closed even after a
// short write, and a failed close counts as failure because buffered bytes may be flushed only
// then.
int WriteDefaultsFile(const std::string& content) {
    FILE* file = std::fopen("talvek_calibration.txt", "wb");
    if (file == nullptr) {
        return 0;
    }
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    return std::fclose(file) == 0 && written;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // One more look, in case the condition came true during the last sleep.
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool CaptureShows(const AxisCapture& capture, const VirtualAxes& axes) {
    return capture.T.wCur == axes.t && capture.RT.wCur == axes.rt && capture.LT.wCur == axes.lt &&
           capture.SX.wMin <= axes.sx && capture.SX.wMax >= axes.sx && capture.SY.wMin <= axes.sy &&
           capture.SY.wMax >= axes.sy;
}

std::vector<ReceivedReport> WriteRequestsOf(VirtualThrottle* throttle) {
    std::vector<ReceivedReport> writes;
    for (ReceivedReport& report : VirtualThrottleReceived(throttle)) {
        if (report.bytes.size() >= 2 && report.bytes[0] == VIRTUAL_THROTTLE_REQUEST_REPORT_ID &&
            report.bytes[1] == VIRTUAL_THROTTLE_WRITE_COMMAND) {
            writes.push_back(report);
        }
    }
    return writes;
}

std::vector<int> StepsUpTo(int last) {
    std::vector<int> steps;
    for (int step = 1; step <= last; ++step) {
        steps.push_back(step);
    }
    return steps;
}

void RunStepsOneToSix(const std::function<bool()>& pressSpace,
                      const std::function<void(const VirtualAxes&)>& moveThrottle) {
    EXPECT_TRUE(pressSpace()); // levers coupled
    RunStepsTwoToSix(pressSpace, moveThrottle);
}

void RunStepsTwoToSix(const std::function<bool()>& pressSpace,
                      const std::function<void(const VirtualAxes&)>& moveThrottle) {
    for (VirtualAxes slew : {VirtualAxes{0x1000, 0x8000}, VirtualAxes{0xF000, 0x8000},
                             VirtualAxes{0x8000, 0x0C00}, VirtualAxes{0x8000, 0xF400}}) {
        // A trim left at 0 would pull its captured minimum to 0, as happens to the levers, while
        // the expected results need 0x0400.
        slew.t = 0x8000;
        moveThrottle(slew);
    }
    // The sweep's extremes already enclose 0x8100 and 0x7F00, so in CaptureShows only the lever
    // values 1 and 2 prove that this report arrived.
    moveThrottle(RELEASED_SLEW);
    EXPECT_TRUE(pressSpace()); // slew moved all round
    EXPECT_TRUE(pressSpace()); // slew released: the centres stay as they are now
    // The levers read low at MAX and high at OFF, with IDLE near OFF, as the throttle's do.
    moveThrottle({0x8000, 0x8000, 0xF800, 0x0200, 0x0200}); // MAX and INCR
    EXPECT_TRUE(pressSpace());
    moveThrottle({0x8000, 0x8000, 0x0400, 0xFC00, 0xFC00}); // OFF and DECR
    EXPECT_TRUE(pressSpace());
    // No SPACE follows. The idle positions differ, LT 0xE100 and RT 0xE000, so swapped levers
    // would show up as exchanged IdleSize values, 0x12EB and 0x1399.
    moveThrottle({0x8000, 0x8000, 0x8000, 0xE000, 0xE100}); // IDLE and centre detent
}
