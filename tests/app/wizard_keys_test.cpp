// The wizard's key handling: SPACE with and without a throttle, held and lost keys, and the
// dialog keys before and after a throttle is found.

#include <wx/app.h>

#include "wizard/wizard_texts.h"
#include "res/resource.h"
#include "tests/app/dialog_fixture.h"

namespace {

using WizardKeysTest = DialogTest;

TEST_F(WizardKeysTest, SpaceWithThrottleAdvancesOneStepPerPress) {
    WriteDefaultsFile(CompleteDefaults(""));
    PlugThrottle();
    CTalvekCalibrationDlg& dialog = StartDialog();
    ASSERT_EQ(dialog.DeviceFound(), 1);
    for (int step = 2; step <= 6; ++step) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(PressSpace());
        EXPECT_EQ(ShownStepTexts(), StepsUpTo(step));
        EXPECT_EQ(ShownPictures(), std::vector<int>{step});
        EXPECT_EQ(dialog.IsStep4ShownFlag(), step >= 4) << "the reader's view of step 4";
    }
    EXPECT_TRUE(m_boxes.boxes.empty());
}

TEST_F(WizardKeysTest, ToolkitDeliversKeysThroughTheApplicationFilter) {
    WriteDefaultsFile(CompleteDefaults(""));
    PlugThrottle();
    CTalvekCalibrationDlg& dialog = StartDialog();
    wxKeyEvent down(wxEVT_CHAR_HOOK);
    down.m_keyCode = WXK_SPACE;
    down.SetEventObject(&dialog);
    dialog.GetEventHandler()->ProcessEvent(down);
    EXPECT_EQ(ShownStepTexts(), StepsUpTo(2));

    // A key-up arrives at the focused control, here the step text.
    wxKeyEvent up(wxEVT_KEY_UP);
    up.m_keyCode = WXK_SPACE;
    wxWindow* text = dialog.FindWindow(IDC_STEP1);
    up.SetEventObject(text);
    text->GetEventHandler()->ProcessEvent(up);
    EXPECT_EQ(dialog.SpaceDown(), 0);
}

TEST_F(WizardKeysTest, HeldSpaceAdvancesOnceAndLostKeyUpCostsOnePress) {
    WriteDefaultsFile(CompleteDefaults(""));
    PlugThrottle();
    CTalvekCalibrationDlg& dialog = StartDialog();

    // Held: the repeats are consumed and do nothing.
    EXPECT_TRUE(KeyDown(WXK_SPACE));
    for (int repeat = 0; repeat < 5; ++repeat) {
        EXPECT_TRUE(KeyDown(WXK_SPACE));
    }
    EXPECT_EQ(ShownStepTexts(), StepsUpTo(2));
    EXPECT_EQ(dialog.SpaceDown(), 1);
    EXPECT_FALSE(KeyUp(WXK_SPACE)) << "the key-up goes on to the toolkit";
    EXPECT_EQ(dialog.SpaceDown(), 0);

    // Lost key-up: the next press only clears the flag, the one after advances.
    EXPECT_TRUE(KeyDown(WXK_SPACE));
    EXPECT_EQ(ShownStepTexts(), StepsUpTo(3));
    EXPECT_TRUE(KeyDown(WXK_SPACE));
    KeyUp(WXK_SPACE);
    EXPECT_EQ(ShownStepTexts(), StepsUpTo(3));
    EXPECT_TRUE(PressSpace());
    EXPECT_EQ(ShownStepTexts(), StepsUpTo(4));

    // Another key's key-up leaves the flag alone.
    EXPECT_TRUE(KeyDown(WXK_SPACE));
    KeyUp('A');
    EXPECT_EQ(dialog.SpaceDown(), 1);
}

TEST_F(WizardKeysTest, SpaceWithoutThrottleRetriesDiscoveryAndAdvancesOnceFound) {
    WriteDefaultsFile(CompleteDefaults(""));
    CTalvekCalibrationDlg& dialog = StartDialog();
    ASSERT_EQ(dialog.DeviceFound(), 0);

    // The press waits for its discovery off the window's thread, so it is the wizard's: the
    // dialog's own handling of a SPACE does nothing here (no button shows).
    EXPECT_TRUE(PressSpace());
    EXPECT_TRUE(KeyDown(WXK_SPACE)) << "auto-repeat runs discovery too";
    KeyUp(WXK_SPACE);
    EXPECT_EQ(dialog.DeviceFound(), 0);
    EXPECT_EQ(dialog.SpaceDown(), 0);
    EXPECT_EQ(ShownStepTexts(), StepsUpTo(1));
    EXPECT_EQ(ShownPictures(), std::vector<int>{1});
    EXPECT_TRUE(m_boxes.boxes.empty()) << "a discovery that finds nothing says nothing";

    PlugThrottle();
    EXPECT_TRUE(KeyDown(WXK_SPACE)) << "the press whose discovery finds the throttle advances";
    EXPECT_EQ(dialog.DeviceFound(), 1);
    EXPECT_TRUE(IsConnectionOpen(dialog.Connection()));
    EXPECT_EQ(ShownStepTexts(), StepsUpTo(2));
    EXPECT_EQ(ShownPictures(), std::vector<int>{2});

    // Once found, a held key runs no discovery again.
    EXPECT_TRUE(KeyDown(WXK_SPACE));
    EXPECT_EQ(ShownStepTexts(), StepsUpTo(2));
}

struct DialogKeyCase {
    const char* name;
    int keyCode;
    bool alt;
    bool withThrottle;
    bool consumed;
    bool endsDialog;
    int result;
};

TEST_F(WizardKeysTest, DialogKeysEndTheDialogOnlyWhileNoThrottleIsFound) {
    const DialogKeyCase cases[] = {
        {"Esc, no throttle", WXK_ESCAPE, false, false, true, true, wxID_CANCEL},
        {"Enter, no throttle", WXK_RETURN, false, false, true, true, wxID_OK},
        {"keypad Enter, no throttle", WXK_NUMPAD_ENTER, false, false, true, true, wxID_OK},
        {"Tab, no throttle", WXK_TAB, false, false, false, false, 0},
        {"letter, no throttle", 'A', false, false, false, false, 0},
        {"Esc, throttle", WXK_ESCAPE, false, true, true, false, 0},
        {"Enter, throttle", WXK_RETURN, false, true, true, false, 0},
        {"Tab, throttle", WXK_TAB, false, true, true, false, 0},
        {"letter, throttle", 'A', false, true, true, false, 0},
        {"Alt+F4, throttle", WXK_F4, true, true, false, false, 0},
    };
    for (const DialogKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WriteDefaultsFile(CompleteDefaults(""));
        if (c.withThrottle) {
            PlugThrottle();
        }
        CTalvekCalibrationDlg& dialog = StartDialog();
        bool consumed = false;
        bool stillModal = false;
        const int result = RunModal([&] {
            consumed = KeyDown(c.keyCode, c.alt);
            stillModal = dialog.IsModal();
            if (stillModal) {
                dialog.EndModal(wxID_APPLY); // the test's own way out
            }
        });
        EXPECT_EQ(consumed, c.consumed);
        EXPECT_EQ(stillModal, !c.endsDialog);
        EXPECT_EQ(result, c.endsDialog ? c.result : wxID_APPLY);
        EXPECT_EQ(ShownStepTexts(), StepsUpTo(1)) << "no key but SPACE advances";
        EXPECT_TRUE(m_boxes.boxes.empty());
    }
}

} // namespace
