#pragma once
// The main dialog: the whole program is this one modal window. It owns every piece of state
// for its life, held by the calibration wizard, and is the wizard's view: it shows what the
// wizard asks and hands it the keys, the timer ticks and the button commands.

#include <string>

#include <wx/dialog.h>
#include <wx/iconbndl.h>
#include <wx/timer.h>

#include "wizard/calibration_wizard.h"

class CTalvekCalibrationDlg : public wxDialog {
public:
    CTalvekCalibrationDlg();
    ~CTalvekCalibrationDlg() override;

    // Whether the window could be made; without it there is nothing to show.
    bool IsCreated() const { return m_bCreated; }

    // Initialises, then runs the dialog modally. The initialisation runs before the window is
    // first shown, so its message boxes come up before the dialog does.
    int DoModal();

    // Sees every key message of the dialog and its controls before any control does. Returns
    // true when the message is consumed.
    bool PreTranslateMessage(const WizardKeyMessage& message);

    // Fills a WizardKeyMessage from a toolkit event when it is a key message of this dialog.
    bool TranslateKeyEvent(const wxEvent& event, WizardKeyMessage& message) const;

    bool OnInitDialog();

    // The control with this id from the dialog's layout table, made the first time it is asked
    // for, hidden, at its place in the tab order; nullptr for an id the table does not have.
    // The start makes only what step 1 shows: making the other fifteen was a tenth of the time
    // to the window. A control not made yet counts as hidden.
    wxWindow* Control(int id);

    // State, read by the tests and the benchmarks.
    const CalibrationRecord& Record() const { return m_wizard.m_record; }
    CalibrationRecord& Record() { return m_wizard.m_record; }
    const AxisCapture& Capture() const { return m_wizard.m_capture; }
    const ThrottleConnection& Connection() const { return m_wizard.m_link; }
    ThrottleConnection& Connection() { return m_wizard.m_link; }
    int DeviceFound() const { return m_wizard.m_link.m_bDeviceFound; }
    int SpaceDown() const { return m_wizard.m_bSpaceDown; }
    bool CalibrationDone() const { return m_wizard.m_bCalibrationDone; }
    bool IsUnplugTimerRunning() const { return m_unplugTimer.IsRunning(); }
    bool IsStep4ShownFlag() const { return IsSlewCenterLatchStopped(m_wizard.m_capture); }
    // Device work runs and its result has not been shown yet.
    bool IsBusy() const { return WizardIsBusy(m_wizard); }

    // The wizard's view (see MakeWizardView).
    void SetWindowTitle(const char* title);
    void SetControlText(int id, const char* text);
    void ShowControl(int id, bool show);
    void FillResultList(const CalibrationResultLines& lines);
    void ShowBox(const char* text, const char* caption, BoxIcon icon);
    bool AskQuestion(const char* text, const char* caption, BoxIcon icon,
                     QuestionAnswer defaultAnswer);
    void StartTimer(int id, int periodMs);
    void StopTimer(int id);
    std::string AskSavePath(const SaveFileRequest& request);
    void EndWizardDialog(DialogResult result);
    void PostThrottleGone();
    bool PostToUi(void (*call)(void* argument), void* argument);
    void SetBusy(bool busy);

private:
    // The event table's handlers, in the table's order.
    void OnPaint(wxPaintEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnReadEeprom(wxCommandEvent& event);
    void OnWriteCalibration(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);

    void EndDialog(int result);
    // Gives a step picture's control its picture, for the window's scale, when it has none.
    void ShowPicture(int id);

    CalibrationWizard m_wizard;
    wxIconBundle m_hIcon;
    wxTimer m_unplugTimer;
    bool m_bCreated = false;
    // The font's average character width and height, in pixels: what dialog units come from.
    wxSize m_dialogUnitBase;

    wxDECLARE_EVENT_TABLE();
};
