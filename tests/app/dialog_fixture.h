#pragma once
// A dialog in a private world: its own working folder (for the defaults file), its own
// virtual-HID folder (so that only the test's virtual throttle is found), an empty sysfs tree,
// and every modal box caught and answered instead of shown.

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/modalhook.h>

#include "app/talvek_calibration_dlg.h"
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

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}
};

class DialogTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes talvek_calibration.txt into the working folder.
    void WriteDefaultsFile(const std::string& content);
    // A virtual throttle in the test's virtual-HID folder.
    VirtualThrottle* PlugThrottle(VirtualThrottleOptions options = {});
    // Creates the dialog and runs its initialisation, as the program does before showing it.
    CTalvekCalibrationDlg& StartDialog();

    // Key messages sent through the application's event filter, as the toolkit delivers them.
    // Each returns whether the message was consumed.
    bool KeyDown(int keyCode, bool alt = false);
    bool KeyUp(int keyCode);
    bool PressSpace(); // down and up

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
    std::vector<ReceivedReport> WriteRequests() const;

    std::string m_root;
    std::string m_oldCwd;
    BoxCatcher m_boxes;
    VirtualThrottle* m_throttle = nullptr;
    CTalvekCalibrationDlg* m_dialog = nullptr;
};

// Polls `condition` until it holds or `limit` passes.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
