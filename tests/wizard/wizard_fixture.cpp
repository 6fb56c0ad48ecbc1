/*
 * Runs a CalibrationWizard against a FakeView and a virtual throttle, with a new wizard and an
 * empty view for each SetUp. After SetUp a test plugs a throttle if it wants one, then calls
 * Start; keys and throttle moves drive the wizard, and the Shown helpers read back what the view
 * recorded.
 */
#include "tests/wizard/wizard_fixture.h"

#include "res/resource.h"

void WizardTest::SetUp() {
    ASSERT_EQ(EnterTestWorld(m_world), 1);
    m_root = m_world.root;
    m_view = FakeView{};
    m_wizard = std::make_unique<CalibrationWizard>();
}

// The wizard stops first, while its throttle and folders still exist. Clearing both pointers lets
// a test repeat TearDown and SetUp for each table case.
void WizardTest::TearDown() {
    if (m_wizard != nullptr) {
        WizardShutdown(*m_wizard);
        m_wizard.reset();
    }
    if (m_throttle != nullptr) {
        VirtualThrottleDestroy(m_throttle);
        m_throttle = nullptr;
    }
    LeaveTestWorld(m_world);
}

VirtualThrottle* WizardTest::PlugThrottle(VirtualThrottleOptions options) {
    std::string error;
    m_throttle = VirtualThrottleCreate(options, &error);
    // ASSERT_NE works only in a void function, so a failure is recorded here and null returned.
    EXPECT_NE(m_throttle, nullptr) << error;
    return m_throttle;
}

void WizardTest::Start() {
    InitCalibrationWizard(*m_wizard, MakeWizardView(m_view));
    WizardStart(*m_wizard);
}

bool WizardTest::Key(WizardKeyKind kind, WizardKey key) {
    return WizardPreTranslateMessage(*m_wizard, WizardKeyMessage{kind, key});
}

bool WizardTest::PressSpace() {
    const bool consumed = KeyDown(WizardKey::Space);
    KeyUp(WizardKey::Space);
    return consumed;
}

void WizardTest::MoveThrottle(const VirtualAxes& axes) {
    VirtualThrottleSetAxes(m_throttle, axes);
    // Without this wait the next SPACE could act on the axes from before the move.
    EXPECT_TRUE(WaitFor([&] { return CaptureShows(m_wizard->m_capture, axes); }))
        << "the wizard's reader did not see the throttle move";
}

void WizardTest::RunStepsOneToSix() {
    ::RunStepsOneToSix([this] { return PressSpace(); },
                       [this](const VirtualAxes& axes) { MoveThrottle(axes); });
    ASSERT_EQ(ShownStepTexts(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

std::vector<int> WizardTest::ShownStepTexts() const {
    std::vector<int> shown;
    const int ids[] = {IDC_STEP1, IDC_STEP2, IDC_STEP3, IDC_STEP4, IDC_STEP5, IDC_STEP6, IDC_STEP7};
    for (int step = 1; step <= 7; ++step) {
        if (m_view.IsShown(ids[step - 1])) {
            shown.push_back(step);
        }
    }
    return shown;
}

std::vector<int> WizardTest::ShownPictures() const {
    std::vector<int> shown;
    for (int step = 1; step <= 6; ++step) {
        // The picture ids must be consecutive: step 3 is IDC_STEP1_PICTURE + 2.
        if (m_view.IsShown(IDC_STEP1_PICTURE + step - 1)) {
            shown.push_back(step);
        }
    }
    return shown;
}
