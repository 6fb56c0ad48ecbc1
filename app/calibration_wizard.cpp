// The calibration wizard: SPACE advances one instruction per press. The step reached is held
// by the controls themselves, as the step texts that are shown.

#include <wx/event.h>
#include <wx/listbox.h>
#include <wx/toplevel.h>

#include "app/app_texts.h"
#include "app/talvek_calibration_dlg.h"
#include "calibration/calibration_compute.h"
#include "common/throttle_backup.h"
#include "res/resource.h"

namespace {

constexpr int STEP_PICTURES[] = {IDC_STEP1_PICTURE, IDC_STEP2_PICTURE, IDC_STEP3_PICTURE,
                                 IDC_STEP4_PICTURE, IDC_STEP5_PICTURE, IDC_STEP6_PICTURE};

struct StepControls {
    int text;
    int picture;
};
// Steps 2 to 6, tested in this order.
constexpr StepControls LATER_STEPS[] = {{IDC_STEP2, IDC_STEP2_PICTURE},
                                        {IDC_STEP3, IDC_STEP3_PICTURE},
                                        {IDC_STEP4, IDC_STEP4_PICTURE},
                                        {IDC_STEP5, IDC_STEP5_PICTURE},
                                        {IDC_STEP6, IDC_STEP6_PICTURE}};

} // namespace

bool CTalvekCalibrationDlg::TranslateKeyEvent(const wxEvent& event, KeyMessage& message) const {
    const wxEventType type = event.GetEventType();
    // The char hook is the first event of a key press and reaches the dialog whichever of its
    // controls has the focus; the key-up goes to the focused window.
    if (type != wxEVT_CHAR_HOOK && type != wxEVT_KEY_UP) {
        return false;
    }
    auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (window == nullptr || wxGetTopLevelParent(window) != this) {
        return false; // another window's keys, a message box's for instance
    }
    const auto& key = static_cast<const wxKeyEvent&>(event);
    message.keyCode = key.GetKeyCode();
    if (type == wxEVT_KEY_UP) {
        message.kind = KeyMessageKind::KeyUp;
    } else if (key.AltDown()) {
        message.kind = KeyMessageKind::SysKeyDown;
    } else {
        message.kind = KeyMessageKind::KeyDown;
    }
    return true;
}

bool CTalvekCalibrationDlg::PreTranslateMessage(const KeyMessage& message) {
    const bool isSpace = message.keyCode == WXK_SPACE;
    if (message.kind == KeyMessageKind::KeyUp && isSpace && m_bSpaceDown == 1) {
        m_bSpaceDown = 0;
    }
    if (message.kind != KeyMessageKind::KeyDown) {
        return DialogKeyHandling(message);
    }
    if (m_link.m_bDeviceFound == 0 && isSpace && m_bSpaceDown == 0) {
        DiscoverDevice(m_link);
    }
    if (m_link.m_bDeviceFound == 0) {
        return DialogKeyHandling(message);
    }
    if (!isSpace || m_bSpaceDown == 1) {
        return true; // a held SPACE repeating, or any other key, while the wizard runs
    }
    Advance();
    return true;
}

bool CTalvekCalibrationDlg::DialogKeyHandling(const KeyMessage& message) {
    if (message.kind != KeyMessageKind::KeyDown) {
        return false;
    }
    switch (message.keyCode) {
        case WXK_ESCAPE:
            EndDialog(wxID_CANCEL);
            return true;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            EndDialog(wxID_OK);
            return true;
        default:
            return false; // Tab and the rest: the toolkit's own handling
    }
}

void CTalvekCalibrationDlg::Advance() {
    for (int picture : STEP_PICTURES) {
        ShowControl(picture, false);
    }
    m_bSpaceDown = 1;
    for (const StepControls& step : LATER_STEPS) {
        if (!IsControlShown(step.text)) {
            ShowControl(step.picture, true);
            ShowControl(step.text, true);
            return;
        }
    }
    if (IsControlShown(IDC_STEP7)) {
        return; // finished: waiting for the unplug
    }
    ShowControl(IDC_STEP7, true);
    RunLastStep();
}

// Runs once, inside the SPACE that confirms step 6. A calibration that cannot be computed or
// written whole is reported as such and never ends in the completion message.
void CTalvekCalibrationDlg::RunLastStep() {
    if (!IsConnectionOpen(m_link)) {
        ShowLastStepError(LAST_STEP_NOT_CONNECTED);
        return;
    }
    if (!ComputeCalibration(m_capture, m_record)) {
        CloseDevice(m_link);
        ShowLastStepError(LAST_STEP_NO_REPORT);
        return;
    }

    if (auto* list = wxDynamicCast(Control(IDC_RESULT_LIST), wxListBox)) {
        list->Clear();
        for (const std::string& line : FormatCalibrationResults(m_record)) {
            list->Append(wxString::FromUTF8(line));
        }
    }

    // Keep the memory as it was before this write, so a calibration can be undone with
    // talvek-cli restore. A backup that fails must not stop the calibration.
    BackupThrottleMemory(m_link, m_record, nullptr, nullptr);

    const int written = WriteCalibration(m_link, m_record);
    CloseDevice(m_link);
    if (!written) {
        ShowLastStepError(LAST_STEP_WRITE_FAILED);
        return;
    }
    m_unplugTimer.Start(UNPLUG_TIMER_PERIOD_MS);
}

void CTalvekCalibrationDlg::ShowLastStepError(const char* text) {
    ShowBox(wxString::FromUTF8(text), GetTitle(), wxICON_ERROR);
}
