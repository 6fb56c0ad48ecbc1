#pragma once
// The wizard behind a fake view that records what a window would show, in a private world:
// its own working folder (for the defaults file), virtual-HID folder, empty sysfs tree and
// backup folder, so that only the test's own virtual throttle is found.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/virtual_throttle/virtual_throttle.h"
#include "wizard/calibration_wizard.h"

struct RecordedBox {
    std::string text;
    std::string caption;
    BoxIcon icon;
    bool operator==(const RecordedBox&) const = default;
};
void PrintTo(const RecordedBox& box, std::ostream* out);

struct FakeView {
    std::map<int, bool> shown; // the latest ShowControl of each id
    std::vector<std::string> resultLines;
    int resultListFills = 0;
    std::vector<RecordedBox> boxes;
    bool timerRunning = false;
    int timerId = 0;
    int timerPeriodMs = 0;
    std::vector<DialogResult> endings;
    int saveDialogs = 0;
    SaveFileRequest lastRequest = {};
    std::string saveAnswer; // empty: the user cancels

    WizardView View();
    bool IsShown(int id) const;
};

class WizardTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void WriteDefaultsFile(const std::string& content);
    VirtualThrottle* PlugThrottle(VirtualThrottleOptions options = {});
    // Ties the wizard to the fake view and runs its start-up.
    void Start();

    bool Key(WizardKeyKind kind, WizardKey key);
    bool KeyDown(WizardKey key) { return Key(WizardKeyKind::KeyDown, key); }
    bool KeyUp(WizardKey key) { return Key(WizardKeyKind::KeyUp, key); }
    bool PressSpace(); // down and up; whether the down was consumed

    // Moves the throttle and waits until the wizard's capture has seen it.
    void MoveThrottle(const VirtualAxes& axes);
    // Steps 1 to 6 as a user does them, the throttle moving as each instruction asks; stops at
    // step 6, its instruction carried out.
    void RunStepsOneToSix();
    std::vector<int> ShownStepTexts() const;
    std::vector<int> ShownPictures() const;
    std::vector<ReceivedReport> WriteRequests() const;

    // Levers nudged so that the wait sees this report arrive.
    static constexpr VirtualAxes RELEASED{0x8100, 0x7F00, 0x8000, 1, 2};

    std::string m_root;
    std::string m_oldCwd;
    FakeView m_view;
    VirtualThrottle* m_throttle = nullptr;
    std::unique_ptr<CalibrationWizard> m_wizard; // a fresh one for each SetUp
};

bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::milliseconds(20000));
