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

#include "tests/wizard/fake_view.h"
#include "tests/wizard/test_world.h"
#include "tools/virtual_throttle/virtual_throttle.h"
#include "wizard/calibration_wizard.h"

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
