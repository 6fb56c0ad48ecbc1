// The throttle unplugged during the wizard: said at once (through the view's post, or at the
// next SPACE), the wizard back at the step to redo, and the capture started over once it is
// plugged in again; at the last step, gone before anything else is asked or written.

#include <thread>

#include "res/resource.h"
#include "tests/wizard/expected_last_step.h"
#include "tests/wizard/wizard_fixture.h"
#include "wizard/wizard_texts.h"

namespace {

using WizardUnplugTest = WizardTest;

// The box of a throttle that went away at step 2 or later, written out by hand.
constexpr const char* GONE_BACK_TO_STEP_2 =
    "The throttle was unplugged, or its USB connection was lost.\n"
    "Nothing was written to the throttle.\n\n"
    "Plug the throttle in again and press SPACE, then carry out step 2 again and each step "
    "after it, as they say: the movements made before were lost with the connection.";

enum class Noticed { ByThePost, AtTheNextSpace };

struct UnplugCase {
    const char* name;
    int step; // the step shown when the throttle goes
    Noticed noticed;
};

TEST_F(WizardUnplugTest, UnplugIsSaidAtOnceAndAReplugStartsTheCaptureOverAtStepTwo) {
    const UnplugCase cases[] = {
        {"step 2, the reader's post", 2, Noticed::ByThePost},
        {"step 2, the next SPACE", 2, Noticed::AtTheNextSpace},
        // Past step 4 the slew centres no longer latch: after the replug they must again.
        {"step 5, the reader's post", 5, Noticed::ByThePost},
    };
    for (const UnplugCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WriteDefaultsFile(LAST_STEP_DEFAULTS);
        PlugThrottle();
        Start();
        const ParameterMemory before = VirtualThrottleGetMemory(m_throttle);
        for (int step = 1; step < c.step; ++step) {
            EXPECT_TRUE(PressSpace());
        }
        MoveThrottle({0x1000, 0xF400, 0x8000, 0x0200, 0x0200});
        ASSERT_EQ(ShownStepTexts(), StepsUpTo(c.step));

        VirtualThrottleUnplug(m_throttle);
        if (c.noticed == Noticed::ByThePost) {
            ASSERT_TRUE(WaitFor([&] { return m_view.throttleGonePosts->load() > 0; }))
                << "the reader did not tell the view";
            EXPECT_TRUE(m_view.boxes.empty()) << "only the UI thread shows boxes";
            WizardOnThrottleGone(*m_wizard); // the UI thread handling the post
        } else {
            ASSERT_TRUE(WaitFor([&] { return IsDeviceGone(m_wizard->m_link); }));
            EXPECT_TRUE(PressSpace());
        }
        EXPECT_EQ(m_view.boxes, (std::vector<RecordedBox>{
                                    {GONE_BACK_TO_STEP_2, WINDOW_TITLE, BoxIcon::Warning}}));
        EXPECT_EQ(ShownStepTexts(), (std::vector<int>{1, 2}));
        EXPECT_EQ(ShownPictures(), std::vector<int>{2});
        EXPECT_FALSE(IsConnectionOpen(m_wizard->m_link));

        // A late post, and SPACE while the throttle is still away, change nothing.
        WizardOnThrottleGone(*m_wizard);
        PressSpace();
        EXPECT_EQ(m_view.boxes.size(), 1u);
        EXPECT_EQ(ShownStepTexts(), (std::vector<int>{1, 2}));

        // Plugged in again: the press that finds it only finds it; step 2 is done again.
        ASSERT_EQ(VirtualThrottlePlug(m_throttle), 1);
        EXPECT_TRUE(PressSpace());
        EXPECT_EQ(ShownStepTexts(), (std::vector<int>{1, 2}));
        EXPECT_EQ(ShownPictures(), std::vector<int>{2});
        EXPECT_TRUE(IsConnectionOpen(m_wizard->m_link));
        RunStepsTwoToSix([this] { return PressSpace(); },
                         [this](const VirtualAxes& axes) { MoveThrottle(axes); });
        EXPECT_TRUE(PressSpace());

        // The calibration of the moves made after the replug, as if nothing had happened.
        EXPECT_EQ(m_view.boxes.size(), 1u) << m_view.boxes.back().text;
        EXPECT_TRUE(WaitFor([&] { return WriteRequests().size() == 1u; }));
        const ParameterMemory after = VirtualThrottleGetMemory(m_throttle);
        for (int offset = 0; offset < EEPROM_SIZE; ++offset) {
            SCOPED_TRACE(offset);
            EXPECT_EQ(after[offset], offset < EEPROM_WRITE_FIRST
                                         ? before[offset]
                                         : LAST_STEP_WRITTEN_BYTES[offset - EEPROM_WRITE_FIRST]);
        }
        EXPECT_TRUE(m_view.timerRunning);
    }
}

// At step 1 nothing was recorded yet: the wizard stays there.
TEST_F(WizardUnplugTest, UnplugAtStepOneKeepsStepOne) {
    WriteDefaultsFile(LAST_STEP_DEFAULTS);
    PlugThrottle();
    Start();
    VirtualThrottleUnplug(m_throttle);
    ASSERT_TRUE(WaitFor([&] { return m_view.throttleGonePosts->load() > 0; }));
    WizardOnThrottleGone(*m_wizard);
    EXPECT_EQ(m_view.boxes, (std::vector<RecordedBox>{
                                {"The throttle was unplugged, or its USB connection was lost.\n"
                                 "Nothing was written to the throttle.\n\n"
                                 "Plug the throttle in again and press SPACE, then carry out step "
                                 "1 again.",
                                 WINDOW_TITLE, BoxIcon::Warning}}));
    EXPECT_EQ(ShownStepTexts(), std::vector<int>{1});
    ASSERT_EQ(VirtualThrottlePlug(m_throttle), 1);
    EXPECT_TRUE(PressSpace());
    EXPECT_EQ(ShownStepTexts(), std::vector<int>{1});
    EXPECT_TRUE(PressSpace());
    EXPECT_EQ(ShownStepTexts(), (std::vector<int>{1, 2}));
}

// Gone during the last step's backup read: that is what the box says, with no backup question
// (which, answered Yes, would go on to a write) and no advice about folders.
TEST_F(WizardUnplugTest, ThrottleGoneAtTheLastStepIsSaidBeforeAnyBackupQuestion) {
    WriteDefaultsFile(LAST_STEP_DEFAULTS);
    PlugThrottle();
    Start();
    const ParameterMemory before = VirtualThrottleGetMemory(m_throttle);
    RunStepsOneToSix();
    VirtualThrottleSetMode(m_throttle, VirtualThrottleMode::Silent);
    m_view.questionAnswer = true;
    std::thread unplugger([&] {
        EXPECT_TRUE(WaitFor([&] {
            for (const ReceivedReport& report : VirtualThrottleReceived(m_throttle)) {
                if (report.bytes.size() >= 2 && report.bytes[1] == 0x04) {
                    return true; // the backup's read request
                }
            }
            return false;
        }));
        VirtualThrottleUnplug(m_throttle);
    });
    EXPECT_TRUE(PressSpace());
    unplugger.join();

    EXPECT_TRUE(m_view.questions.empty());
    EXPECT_EQ(m_view.boxes,
              (std::vector<RecordedBox>{
                  {"The throttle was unplugged, or its USB connection was lost, so no calibration "
                   "was written to it.\n"
                   "The throttle was left unchanged.\n\n"
                   "Plug the throttle in again, then close this window and calibrate again.",
                   WINDOW_TITLE, BoxIcon::Error}}));
    EXPECT_TRUE(WriteRequests().empty());
    EXPECT_EQ(VirtualThrottleGetMemory(m_throttle), before);
    EXPECT_FALSE(m_view.timerRunning);
    EXPECT_EQ(m_view.texts[IDC_STEP7], "7.    Close this window and calibrate again.");
    // A post of the reader's from before the close changes nothing now.
    WizardOnThrottleGone(*m_wizard);
    EXPECT_EQ(m_view.boxes.size(), 1u);
}

} // namespace
