#pragma once
// A dialog in a private world (see tests/wizard/test_world.h), with every modal box caught and
// answered instead of shown.

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/modalhook.h>

#include "app/talvek_calibration_dlg.h"
#include "tests/wizard/test_world.h"
#include "tools/virtual_throttle/virtual_throttle.h"

struct CaughtBox {
    std::string caption;
    std::string text;
    long icon; // the wxICON_* bits of its style
    bool operator==(const CaughtBox&) const = default;
};

void PrintTo(const CaughtBox& box, std::ostream* out);

class BoxCatcher : public wxModalDialogHook {
public:
    std::vector<CaughtBox> boxes;
    int fileDialogs = 0;
    int fileDialogAnswer = wxID_CANCEL;
    std::string fileDialogPath;        // given to the file dialog before it is "accepted"
    std::string fileDialogDefaultName; // what the file dialog was set up with
    std::string fileDialogWildcard;
    long fileDialogStyle = 0;
    int questionAnswer = wxID_NO; // what a Yes/No box is answered
    int questions = 0;            // Yes/No boxes among the boxes

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}
};

class DialogTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes talvek_calibration.txt into the working folder.
    void WriteDefaultsFile(const std::string& content) {
        ASSERT_EQ(::WriteDefaultsFile(content), 1);
    }
    // A virtual throttle in the test's virtual-HID folder.
    VirtualThrottle* PlugThrottle(VirtualThrottleOptions options = {});
    // Creates the dialog and runs its initialisation, as the program does before showing it.
    CTalvekCalibrationDlg& StartDialog();

    // Key messages sent through the application's event filter, as the toolkit delivers them.
    // Each returns whether the message was consumed.
    bool KeyDown(int keyCode, bool alt = false);
    bool KeyUp(int keyCode);
    bool PressSpace(); // down and up
    // Runs the dialog's queued events until the device work it started has shown its result,
    // as its modal loop would. Fails after 60 s.
    void WaitUntilIdle();

    // Runs the dialog's modal loop; `whileModal` runs once the loop is up. Gives up (and fails)
    // after `limit`.
    int RunModal(std::function<void()> whileModal,
                 std::chrono::seconds limit = std::chrono::seconds(30));

    // Moves the throttle and waits until the dialog's capture has seen it.
    void MoveThrottle(const VirtualAxes& axes);
    bool IsShown(int id) const;
    std::vector<int> ShownStepTexts() const;
    std::vector<int> ShownPictures() const;
    std::vector<std::string> ResultLines() const;
    // The write requests (command 0x03) the throttle received.
    std::vector<ReceivedReport> WriteRequests() const { return WriteRequestsOf(m_throttle); }

    TestWorld m_world;
    std::string m_root; // the world's root
    BoxCatcher m_boxes;
    VirtualThrottle* m_throttle = nullptr;
    CTalvekCalibrationDlg* m_dialog = nullptr;
};
