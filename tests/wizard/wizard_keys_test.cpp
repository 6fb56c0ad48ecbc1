// The wizard's key handling through a fake view: SPACE with and without a throttle, held and
// lost keys, dialog keys, and what each step shows.

#include <algorithm>
#include <iterator>

#include "res/resource.h"
#include "tests/wizard/wizard_fixture.h"
#include "wizard/wizard_texts.h"

namespace {

using WizardKeysTest = WizardTest;

// Short names that keep each row of the key table below readable as a sequence.
constexpr WizardKeyKind D = WizardKeyKind::KeyDown;
constexpr WizardKeyKind U = WizardKeyKind::KeyUp;
constexpr WizardKeyKind SYS = WizardKeyKind::SysKeyDown;
constexpr WizardKey SPACE = WizardKey::Space;
constexpr WizardKey ESC = WizardKey::Escape;
constexpr WizardKey RET = WizardKey::Return;
constexpr WizardKey OTHER = WizardKey::Other;

// One key event and the answer expected for it: consumed true means that the wizard kept the
// event, false that it goes on to the toolkit.
struct Press {
    WizardKeyKind kind;
    WizardKey key;
    bool consumed;
};

struct KeySequenceCase {
    const char* name;
    bool withThrottle;
    std::vector<Press> presses;
    int step;      // the step reached
    int spaceDown; // m_bSpaceDown at the end
    // How the dialog was ended, in order. An empty list means that it must still be open.
    std::vector<DialogResult> endings;
};

TEST_F(WizardKeysTest, KeySequencesReachTheirStepAndConsumeWhatTheyMust) {
    // Each row starts at step 1, so two full presses end at step 3. In the lost key-up row the
    // first press advances to step 2, the second is taken for a repeat, the key-up clears the flag
    // and the last press reaches step 3 with the flag set again. Without a throttle the flag stays
    // 0, since SPACE is not kept.
    const KeySequenceCase cases[] = {
        {"one press per step",
         true,
         {{D, SPACE, true}, {U, SPACE, false}, {D, SPACE, true}, {U, SPACE, false}},
         3,
         0,
         {}},
        {"held SPACE advances once",
         true,
         {{D, SPACE, true},
          {D, SPACE, true},
          {D, SPACE, true},
          {D, SPACE, true},
          {U, SPACE, false}},
         2,
         0,
         {}},
        {"lost key-up: the next press only clears, the one after advances",
         true,
         {{D, SPACE, true}, {D, SPACE, true}, {U, SPACE, false}, {D, SPACE, true}},
         3,
         1,
         {}},
        {"another key's key-up leaves the held flag",
         true,
         {{D, SPACE, true}, {U, OTHER, false}, {D, SPACE, true}},
         2,
         1,
         {}},
        {"throttle found: Esc, Enter, Tab and letters are swallowed",
         true,
         {{D, ESC, true}, {D, RET, true}, {D, OTHER, true}, {U, ESC, false}},
         1,
         0,
         {}},
        {"throttle found: Alt keys go to the window system",
         true,
         {{SYS, OTHER, false}, {SYS, SPACE, false}},
         1,
         0,
         {}},
        {"no throttle: SPACE and its repeats go on to the toolkit",
         false,
         {{D, SPACE, false}, {D, SPACE, false}, {U, SPACE, false}},
         1,
         0,
         {}},
        {"no throttle: Esc cancels", false, {{D, ESC, true}}, 1, 0, {DialogResult::Cancel}},
        {"no throttle: Enter accepts", false, {{D, RET, true}}, 1, 0, {DialogResult::Ok}},
        {"no throttle: Tab and letters to the toolkit",
         false,
         {{D, OTHER, false}, {U, ESC, false}, {SYS, ESC, false}},
         1,
         0,
         {}},
    };
    for (const KeySequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each row, because the step, the held flag and the recorded endings
        // would otherwise carry over.
        TearDown();
        SetUp();
        // A complete file keeps the start-up error box away, which the empty box list at the end
        // of the round relies on.
        WriteDefaultsFile(CompleteDefaults(""));
        if (c.withThrottle) {
            PlugThrottle();
        }
        Start();
        // Asserted, because the keys mean different things with and without a throttle and the
        // rest of the row depends on it.
        ASSERT_EQ(m_wizard->m_link.m_bDeviceFound, c.withThrottle ? 1 : 0);
        for (size_t i = 0; i < c.presses.size(); ++i) {
            SCOPED_TRACE(i);
            // Checked event by event, and the inner trace gives the index of the one that went
            // wrong.
            EXPECT_EQ(Key(c.presses[i].kind, c.presses[i].key), c.presses[i].consumed);
        }
        EXPECT_EQ(m_wizard->m_nStep, c.step);
        EXPECT_EQ(ShownStepTexts(), StepsUpTo(c.step));
        // Step texts pile up while pictures replace each other, so the list holds the current step
        // alone.
        EXPECT_EQ(ShownPictures(), std::vector<int>{c.step});
        EXPECT_EQ(m_wizard->m_bSpaceDown, c.spaceDown);
        EXPECT_EQ(m_view.endings, c.endings);
        EXPECT_TRUE(m_view.boxes.empty());
    }
}

TEST_F(WizardKeysTest, EachStepShowsItsTextUnderThePreviousOnesAndOnlyItsPicture) {
    WriteDefaultsFile(CompleteDefaults(""));
    PlugThrottle();
    Start();
    EXPECT_FALSE(IsSlewCenterLatchStopped(m_wizard->m_capture));
    for (int step = 2; step <= 6; ++step) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(PressSpace());
        EXPECT_EQ(ShownStepTexts(), StepsUpTo(step));
        // Step 2 and step 3 expect the latch still running; steps 4, 5 and 6 expect it stopped.
        EXPECT_EQ(ShownPictures(), std::vector<int>{step});
        // The reader latches the slew centres until step 4 is shown, and never after.
        EXPECT_EQ(IsSlewCenterLatchStopped(m_wizard->m_capture), step >= 4);
    }
    // The results and the two buttons must stay hidden through the first six steps.
    for (int id : {IDC_RESULT_LIST, IDC_RESULT_CAPTION, IDC_READ_EEPROM, IDC_WRITE_CALIBRATION}) {
        EXPECT_FALSE(m_view.IsShown(id)) << id;
    }
}

TEST_F(WizardKeysTest, NoThrottleEachSpaceRetriesDiscoveryAndTheFindingPressAdvances) {
    WriteDefaultsFile(CompleteDefaults(""));
    Start();
    ASSERT_EQ(m_wizard->m_link.m_bDeviceFound, 0);
    // The press triggers a new discovery, finds nothing and is passed on to the toolkit.
    EXPECT_FALSE(PressSpace());
    EXPECT_EQ(m_wizard->m_nStep, 1);
    // The flag must stay clear after a failed try. If it were set, the next SPACE would pass for a
    // repeat and discovery would not run again.
    EXPECT_EQ(m_wizard->m_bSpaceDown, 0);

    PlugThrottle();
    // An auto-repeat of a SPACE held since before the throttle came counts as a press.
    EXPECT_FALSE(KeyDown(WizardKey::Other));
    // This one key-down finds the throttle, opens it and advances to step 2, so no second press is
    // needed.
    EXPECT_TRUE(KeyDown(WizardKey::Space));
    EXPECT_EQ(m_wizard->m_link.m_bDeviceFound, 1);
    EXPECT_TRUE(IsConnectionOpen(m_wizard->m_link));
    EXPECT_EQ(ShownStepTexts(), StepsUpTo(2));
    EXPECT_EQ(ShownPictures(), std::vector<int>{2});
    // Found once: the repeats of the same press do nothing.
    EXPECT_TRUE(KeyDown(WizardKey::Space));
    EXPECT_EQ(m_wizard->m_nStep, 2);
    EXPECT_TRUE(m_view.boxes.empty()) << "a discovery that finds nothing says nothing";
}

// Step 7 has no picture: at the last step the dialog shows its seven step texts and, at most,
// the results, and no other control.
TEST_F(WizardKeysTest, TheLastStepShowsNoPictureAndNoOtherControl) {
    // An empty file fails to load, so the last step ends in an error. Step 7 is shown all the
    // same, and the limits on visible controls must hold in that case too.
    WriteDefaultsFile("");
    PlugThrottle();
    Start();
    RunStepsOneToSix();
    EXPECT_TRUE(PressSpace());
    ASSERT_EQ(m_wizard->m_nStep, 7);
    const int mayShow[] = {IDC_STEP1, IDC_STEP2, IDC_STEP3,       IDC_STEP4,         IDC_STEP5,
                           IDC_STEP6, IDC_STEP7, IDC_RESULT_LIST, IDC_RESULT_CAPTION};
    // Goes through the controls whose visibility the view recorded, so a control left visible by
    // an earlier step is caught without being listed here. Those in mayShow are permitted, not
    // required.
    for (const auto& [id, shown] : m_view.shown) {
        if (shown) {
            EXPECT_NE(std::find(std::begin(mayShow), std::end(mayShow), id), std::end(mayShow))
                << "control " << id << " shown";
        }
    }
}

} // namespace
