#pragma once
// The wizard behind a fake view that records what a window would show, in a private world
// (see test_world.h).

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/wizard/test_world.h"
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
    std::vector<RecordedBox> questions;
    bool questionAnswer = false; // Yes when true

    bool IsShown(int id) const;

    // The view's members (see MakeWizardView): each records what a window would show.
    void ShowControl(int id, bool show) { shown[id] = show; }
    void FillResultList(const CalibrationResultLines& lines) {
        resultLines.assign(lines.begin(), lines.end());
        ++resultListFills;
    }
    void ShowBox(const char* text, const char* caption, BoxIcon icon) {
        boxes.push_back({text, caption, icon});
    }
    bool AskQuestion(const char* text, const char* caption, BoxIcon icon) {
        questions.push_back({text, caption, icon});
        return questionAnswer;
    }
    void StartTimer(int id, int periodMs) {
        timerRunning = true;
        timerId = id;
        timerPeriodMs = periodMs;
    }
    void StopTimer(int) { timerRunning = false; }
    std::string AskSavePath(const SaveFileRequest& request) {
        ++saveDialogs;
        lastRequest = request;
        return saveAnswer;
    }
    void EndWizardDialog(DialogResult result) { endings.push_back(result); }
};

class WizardTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void WriteDefaultsFile(const std::string& content) {
        ASSERT_EQ(::WriteDefaultsFile(content), 1);
    }
    VirtualThrottle* PlugThrottle(VirtualThrottleOptions options = {});
    // Ties the wizard to the fake view and runs its start-up.
    void Start();

    bool Key(WizardKeyKind kind, WizardKey key);
    bool KeyDown(WizardKey key) { return Key(WizardKeyKind::KeyDown, key); }
    bool KeyUp(WizardKey key) { return Key(WizardKeyKind::KeyUp, key); }
    bool PressSpace(); // down and up; whether the down was consumed

    // Moves the throttle and waits until the wizard's capture has seen it.
    void MoveThrottle(const VirtualAxes& axes);
    // Steps 1 to 6 (see test_world.h), ending at step 6.
    void RunStepsOneToSix();
    std::vector<int> ShownStepTexts() const;
    std::vector<int> ShownPictures() const;
    std::vector<ReceivedReport> WriteRequests() const { return WriteRequestsOf(m_throttle); }

    TestWorld m_world;
    std::string m_root; // the world's root
    FakeView m_view;
    VirtualThrottle* m_throttle = nullptr;
    std::unique_ptr<CalibrationWizard> m_wizard; // a fresh one for each SetUp
};
