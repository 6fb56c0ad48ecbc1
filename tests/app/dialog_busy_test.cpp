// The dialog while its device work runs on the wizard's worker: its event queue keeps being
// served, it shows the busy cursor, and it takes no SPACE, Esc or close until the result.

#include <wx/app.h>
#include <wx/cursor.h>

#include "res/resource.h"
#include "tests/app/dialog_fixture.h"
#include "tests/wizard/expected_last_step.h"
#include "wizard/wizard_texts.h"

namespace {

using DialogBusyTest = DialogTest;

// The throttle answers no read: the backup's read waits a while for answers, then fails, and the
// question whether to write without a backup comes from the middle of the last step.
TEST_F(DialogBusyTest, LastStepLeavesTheWindowAnsweringAndTakesNothingUntilItsResult) {
    WriteDefaultsFile(LAST_STEP_DEFAULTS);
    PlugThrottle();
    CTalvekCalibrationDlg& dialog = StartDialog();
    ::RunStepsOneToSix([this] { return PressSpace(); },
                       [this](const VirtualAxes& axes) { MoveThrottle(axes); });
    ASSERT_EQ(ShownStepTexts(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    VirtualThrottleSetMode(m_throttle, VirtualThrottleMode::Silent);

    // The SPACE as the toolkit delivers it, without waiting for the work.
    wxKeyEvent space(wxEVT_CHAR_HOOK);
    space.m_keyCode = WXK_SPACE;
    space.SetEventObject(&dialog);
    EXPECT_EQ(wxTheApp->FilterEvent(space), wxEventFilter::Event_Processed);
    EXPECT_TRUE(dialog.IsBusy());
    EXPECT_TRUE(dialog.GetCursor().IsOk()) << "the busy cursor";
    EXPECT_EQ(ShownStepTexts().size(), 7u);

    // A message to the window is served while the work goes on: before the question comes.
    int questionsWhenServed = -1;
    dialog.CallAfter([&] { questionsWhenServed = m_boxes.questions; });
    EXPECT_TRUE(WaitFor([&] {
        wxTheApp->ProcessPendingEvents();
        return questionsWhenServed >= 0;
    }));
    EXPECT_EQ(questionsWhenServed, 0);

    // Keys and the close are not taken meanwhile.
    for (int key : {WXK_SPACE, WXK_ESCAPE, WXK_RETURN}) {
        SCOPED_TRACE(key);
        KeyUp(WXK_SPACE);
        wxKeyEvent down(wxEVT_CHAR_HOOK);
        down.m_keyCode = key;
        down.SetEventObject(&dialog);
        EXPECT_EQ(wxTheApp->FilterEvent(down), wxEventFilter::Event_Processed);
    }
    wxCloseEvent close(wxEVT_CLOSE_WINDOW, dialog.GetId());
    close.SetEventObject(&dialog);
    close.SetCanVeto(true);
    dialog.GetEventHandler()->ProcessEvent(close);
    EXPECT_TRUE(close.GetVeto());
    EXPECT_EQ(dialog.GetReturnCode(), 0) << "nothing ended the dialog";

    WaitUntilIdle();
    EXPECT_FALSE(dialog.GetCursor().IsOk()) << "the cursor is the window's own again";
    // Then as without the worker: the question, answered No, and the box that says so.
    EXPECT_EQ(m_boxes.questions, 1);
    ASSERT_EQ(m_boxes.boxes.size(), 2u);
    // The throttle did not answer the backup's read: the advice is the throttle's.
    EXPECT_EQ(m_boxes.boxes[1].text, NoBackupStoppedText(""));
    EXPECT_EQ(m_boxes.boxes[1].icon, wxICON_ERROR);
    EXPECT_EQ(ShownStepTexts().size(), 7u);
    EXPECT_EQ(ResultLines(), LAST_STEP_RESULT_LINES);
    EXPECT_FALSE(dialog.IsUnplugTimerRunning());
    EXPECT_TRUE(WriteRequests().empty());
    EXPECT_EQ(dialog.GetReturnCode(), 0);
}

} // namespace
