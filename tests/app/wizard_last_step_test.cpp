// The whole wizard against a virtual throttle: the last step's computation, list, write and
// close, the unplug timer with the completion message, closing early, and the last step's
// failures, which must never end in the completion message.

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <wx/app.h>

#include "wizard/wizard_texts.h"
#include "calibration/calibration_compute.h"
#include "calibration/calibration_file.h"
#include "res/resource.h"
#include "tests/app/dialog_fixture.h"
#include "tests/wizard/expected_last_step.h"

namespace {

class WizardLastStepTest : public DialogTest {
protected:
    // Steps 1 to 6 (see tests/wizard/test_world.h), ending at step 6.
    void RunStepsOneToSix() {
        ::RunStepsOneToSix([this] { return PressSpace(); },
                           [this](const VirtualAxes& axes) { MoveThrottle(axes); });
        ASSERT_EQ(ShownStepTexts(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    }
};

TEST_F(WizardLastStepTest, SixPressesCalibrateWriteOnceCloseAndStartTheUnplugTimer) {
    WriteDefaultsFile(LAST_STEP_DEFAULTS);
    PlugThrottle();
    CTalvekCalibrationDlg& dialog = StartDialog();
    const ParameterMemory before = VirtualThrottleGetMemory(m_throttle);
    RunStepsOneToSix();

    EXPECT_TRUE(PressSpace());
    EXPECT_EQ(ShownStepTexts(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(ShownPictures().empty());
    EXPECT_EQ(dialog.Record(), LastStepRecord());
    EXPECT_EQ(ResultLines(), LAST_STEP_RESULT_LINES);
    EXPECT_FALSE(IsShown(IDC_RESULT_LIST)) << "the list stays hidden";
    EXPECT_FALSE(IsShown(IDC_RESULT_CAPTION));

    EXPECT_EQ(dialog.Capture().m_wSlewCenterX.load(), RELEASED_SLEW.sx);
    EXPECT_EQ(dialog.Capture().m_wSlewCenterY.load(), RELEASED_SLEW.sy);
    // The throttle takes the request in on its own thread.
    EXPECT_TRUE(WaitFor([&] { return WriteRequests().size() == 1u; }))
        << "45 bytes fit one 64-byte request";
    const ParameterMemory after = VirtualThrottleGetMemory(m_throttle);
    for (int offset = 0; offset < EEPROM_SIZE; ++offset) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(after[offset], offset < EEPROM_WRITE_FIRST
                                     ? before[offset]
                                     : LAST_STEP_WRITTEN_BYTES[offset - EEPROM_WRITE_FIRST]);
    }

    // Just before the write, the memory as it was went into a backup file.
    std::vector<std::filesystem::path> backups;
    for (const auto& entry :
         std::filesystem::directory_iterator(m_root + "/state/talvek-calibration/backups")) {
        backups.push_back(entry.path());
    }
    ASSERT_EQ(backups.size(), 1u);
    CalibrationRecord backedUp = CalibrationRecordStartState();
    ASSERT_EQ(LoadCalibrationFile(std::fopen(backups[0].c_str(), "rb"), backedUp), 1);
    CalibrationRecord original = CalibrationRecordStartState();
    EepromImage beforeImage;
    std::copy(before.begin(), before.end(), beforeImage.bytes.begin());
    DecodeEepromImage(beforeImage, original);
    EXPECT_EQ(backedUp, original);

    EXPECT_FALSE(IsConnectionOpen(dialog.Connection()));
    EXPECT_TRUE(WaitFor([&] { return VirtualThrottleConnectionCount(m_throttle) == 0; }));
    EXPECT_TRUE(dialog.IsUnplugTimerRunning());
    EXPECT_FALSE(dialog.CalibrationDone());
    EXPECT_TRUE(m_boxes.boxes.empty());

    // A seventh press changes nothing.
    EXPECT_TRUE(PressSpace());
    EXPECT_EQ(ShownStepTexts().size(), 7u);
    EXPECT_EQ(WriteRequests().size(), 1u);
    EXPECT_EQ(ResultLines().size(), 7u);
    EXPECT_TRUE(m_boxes.boxes.empty());
}

TEST_F(WizardLastStepTest, UnplugAfterTheLastStepEndsWithTheCompletionMessage) {
    WriteDefaultsFile(CompleteDefaults(""));
    PlugThrottle();
    CTalvekCalibrationDlg& dialog = StartDialog();
    RunStepsOneToSix();
    EXPECT_TRUE(PressSpace());
    ASSERT_TRUE(dialog.IsUnplugTimerRunning());

    bool closedBeforeUnplug = false;
    const int result = RunModal([&] {
        // Ticks while the throttle stays attached change nothing.
        wxMilliSleep(1200);
        wxTheApp->Yield(true);
        closedBeforeUnplug = !dialog.IsModal();
        VirtualThrottleUnplug(m_throttle);
    });
    EXPECT_FALSE(closedBeforeUnplug);
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_TRUE(dialog.CalibrationDone());
    EXPECT_FALSE(dialog.IsUnplugTimerRunning());
    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    EXPECT_EQ(m_boxes.boxes[0].text, COMPLETION_TEXT);
    EXPECT_EQ(m_boxes.boxes[0].caption, WINDOW_TITLE);
    EXPECT_EQ(m_boxes.boxes[0].icon, wxICON_INFORMATION);
}

struct CloseCase {
    const char* name;
    int presses; // SPACE presses before the close; 6 runs the last step
};

TEST_F(WizardLastStepTest, ClosingBeforeTheUnplugShowsNoCompletionMessage) {
    const CloseCase cases[] = {{"at step 1", 0}, {"at step 3", 2}, {"after the last step", 6}};
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WriteDefaultsFile(CompleteDefaults(""));
        PlugThrottle();
        CTalvekCalibrationDlg& dialog = StartDialog();
        if (c.presses == 6) {
            RunStepsOneToSix();
            EXPECT_TRUE(PressSpace());
        } else {
            for (int press = 0; press < c.presses; ++press) {
                EXPECT_TRUE(PressSpace());
            }
        }
        const int result = RunModal([&] { dialog.Close(); });
        EXPECT_EQ(result, wxID_CANCEL);
        EXPECT_FALSE(dialog.CalibrationDone());
        EXPECT_TRUE(m_boxes.boxes.empty());
        EXPECT_FALSE(IsConnectionOpen(dialog.Connection())) << "the reader is stopped";
        EXPECT_TRUE(WaitFor([&] { return VirtualThrottleConnectionCount(m_throttle) == 0; }));
    }
}

// The hidden write button, clicked as a scripting tool would: nothing before step 6; at step 6
// the last step itself, with its checks, its one write and the unplug timer.
TEST_F(WizardLastStepTest, WriteButtonDoesNothingBeforeStepSixAndIsTheLastStepThere) {
    WriteDefaultsFile(LAST_STEP_DEFAULTS);
    PlugThrottle();
    CTalvekCalibrationDlg& dialog = StartDialog();
    wxCommandEvent click(wxEVT_BUTTON, IDC_WRITE_CALIBRATION);
    dialog.GetEventHandler()->ProcessEvent(click);
    wxMilliSleep(300); // room for a request that should not have been sent to arrive
    EXPECT_TRUE(WriteRequests().empty());
    EXPECT_TRUE(IsConnectionOpen(dialog.Connection()));
    EXPECT_EQ(ShownStepTexts(), std::vector<int>{1});
    EXPECT_TRUE(m_boxes.boxes.empty());

    RunStepsOneToSix();
    dialog.GetEventHandler()->ProcessEvent(click);
    WaitUntilIdle(); // the last step's device work
    EXPECT_TRUE(m_boxes.boxes.empty());
    EXPECT_EQ(ShownStepTexts(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(WaitFor([&] { return WriteRequests().size() == 1u; }));
    const ParameterMemory memory = VirtualThrottleGetMemory(m_throttle);
    EXPECT_TRUE(std::equal(LAST_STEP_WRITTEN_BYTES.begin(), LAST_STEP_WRITTEN_BYTES.end(),
                           memory.begin() + EEPROM_WRITE_FIRST));
    EXPECT_EQ(ResultLines(), LAST_STEP_RESULT_LINES);
    EXPECT_TRUE(dialog.IsUnplugTimerRunning());
}

// The last step without a working connection or without a report: an error box saying so,
// nothing written, no unplug timer, and so never the completion message.
TEST_F(WizardLastStepTest, LastStepThatCannotCalibrateSaysSoAndNeverCompletes) {
    struct FailureCase {
        const char* name;
        const char* text;
    };
    const FailureCase cases[] = {
        {"connection lost", LAST_STEP_NOT_CONNECTED},
        {"no report", LAST_STEP_NO_REPORT},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WriteDefaultsFile(CompleteDefaults(""));
        PlugThrottle();
        if (c.text == LAST_STEP_NO_REPORT) {
            VirtualThrottleSetRate(m_throttle, 0);
        }
        CTalvekCalibrationDlg& dialog = StartDialog();
        const ParameterMemory before = VirtualThrottleGetMemory(m_throttle);
        if (c.text == LAST_STEP_NO_REPORT) {
            for (int press = 0; press < 5; ++press) {
                EXPECT_TRUE(PressSpace());
            }
        } else {
            RunStepsOneToSix();
        }
        if (c.text == LAST_STEP_NOT_CONNECTED) {
            CloseDevice(dialog.Connection());
        }

        EXPECT_TRUE(PressSpace());
        EXPECT_EQ(ShownStepTexts().size(), 7u);
        ASSERT_EQ(m_boxes.boxes.size(), 1u);
        EXPECT_EQ(m_boxes.boxes[0].text, c.text);
        EXPECT_EQ(m_boxes.boxes[0].caption, WINDOW_TITLE);
        EXPECT_EQ(m_boxes.boxes[0].icon, wxICON_ERROR);
        EXPECT_FALSE(dialog.IsUnplugTimerRunning());
        EXPECT_FALSE(dialog.CalibrationDone());
        EXPECT_FALSE(IsConnectionOpen(dialog.Connection()));
        wxMilliSleep(300); // room for a request that should not have been sent to arrive
        EXPECT_TRUE(WriteRequests().empty());
        EXPECT_EQ(VirtualThrottleGetMemory(m_throttle), before);

        // Unplugged or not, the window now only closes by hand, without the completion box.
        VirtualThrottleUnplug(m_throttle);
        const int result = RunModal([&] {
            wxMilliSleep(700);
            wxTheApp->Yield(true);
            dialog.Close();
        });
        EXPECT_EQ(result, wxID_CANCEL);
        EXPECT_EQ(m_boxes.boxes.size(), 1u);
        EXPECT_FALSE(dialog.CalibrationDone());
    }
}

// An unplug, or an unplug and replug, during the steps leaves a connection that is dead: the
// window says so at once, through the reader's post and the toolkit's queue, with no backup
// question and nothing written, and goes back to step 2.
TEST_F(WizardLastStepTest, ThrottleGoneDuringTheStepsIsSaidAtOnce) {
    for (bool replug : {false, true}) {
        SCOPED_TRACE(replug ? "unplugged and plugged in again" : "unplugged");
        TearDown();
        SetUp();
        WriteDefaultsFile(CompleteDefaults(""));
        PlugThrottle();
        CTalvekCalibrationDlg& dialog = StartDialog();
        RunStepsOneToSix();
        m_boxes.questionAnswer = wxID_YES;
        if (replug) {
            ASSERT_EQ(VirtualThrottleReplug(m_throttle), 1);
        } else {
            VirtualThrottleUnplug(m_throttle);
        }
        EXPECT_TRUE(WaitFor([&] {
            wxTheApp->Yield(true);
            return !m_boxes.boxes.empty();
        })) << "no box without a key press";

        ASSERT_EQ(m_boxes.boxes.size(), 1u);
        EXPECT_EQ(m_boxes.boxes[0].text.rfind("The throttle was unplugged, or its USB connection "
                                              "was lost.\nNothing was written to the throttle.",
                                              0),
                  0u)
            << m_boxes.boxes[0].text;
        EXPECT_EQ(m_boxes.boxes[0].caption, WINDOW_TITLE);
        EXPECT_EQ(m_boxes.questions, 0);
        EXPECT_EQ(ShownStepTexts(), (std::vector<int>{1, 2}));
        EXPECT_FALSE(IsConnectionOpen(dialog.Connection()));
        EXPECT_FALSE(dialog.CalibrationDone());
        EXPECT_TRUE(WriteRequests().empty());
    }
}

} // namespace
