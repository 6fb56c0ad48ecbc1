#pragma once
// The main dialog: the whole program is this one modal window. It owns every piece of state
// for its life: the calibration record, the axis capture with the slew centres, the connection
// to the throttle and the wizard's flags.

#include <string>

#include <wx/dialog.h>
#include <wx/iconbndl.h>
#include <wx/timer.h>

#include "calibration/axis_capture.h"
#include "calibration/calibration_record.h"
#include "device/throttle_link.h"

// One key message of the dialog's modal loop, as the wizard sees it.
enum class KeyMessageKind {
    KeyDown,    // a key press, auto-repeats included
    KeyUp,      // a key release
    SysKeyDown, // a press with Alt held: left to the window system (Alt+F4 and the like)
};

struct KeyMessage {
    KeyMessageKind kind;
    int keyCode; // wxKeyCode: WXK_SPACE, WXK_ESCAPE, WXK_RETURN, ...
};

constexpr int UNPLUG_TIMER_ID = 1;
constexpr int UNPLUG_TIMER_PERIOD_MS = 500;

class CTalvekCalibrationDlg : public wxDialog {
public:
    CTalvekCalibrationDlg();
    ~CTalvekCalibrationDlg() override;

    // Whether the template could be loaded; without it there is no window to show.
    bool IsCreated() const { return m_bCreated; }

    // Initialises, then runs the dialog modally. The initialisation runs before the window is
    // first shown, so its message boxes come up before the dialog does.
    int DoModal();

    // Sees every key message of the dialog and its controls before any control does. Returns
    // true when the message is consumed.
    bool PreTranslateMessage(const KeyMessage& message);

    // Fills a KeyMessage from a toolkit event when it is a key message of this dialog.
    bool TranslateKeyEvent(const wxEvent& event, KeyMessage& message) const;

    bool OnInitDialog();

    // State, read by the tests and the benchmarks.
    const CalibrationRecord& Record() const { return m_record; }
    CalibrationRecord& Record() { return m_record; }
    const AxisCapture& Capture() const { return m_capture; }
    const ThrottleConnection& Connection() const { return m_link; }
    ThrottleConnection& Connection() { return m_link; }
    int DeviceFound() const { return m_link.m_bDeviceFound; }
    int SpaceDown() const { return m_bSpaceDown; }
    bool CalibrationDone() const { return m_bCalibrationDone; }
    bool IsUnplugTimerRunning() const { return m_unplugTimer.IsRunning(); }
    bool IsStep4ShownFlag() const { return IsSlewCenterLatchStopped(m_capture); }

private:
    // The event table's handlers, in the table's order.
    void OnPaint(wxPaintEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnReadEeprom(wxCommandEvent& event);
    void OnWriteCalibration(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);

    // The dialog's standard keys: Esc cancels and Enter accepts, both ending the dialog.
    bool DialogKeyHandling(const KeyMessage& message);
    void EndDialog(int result);

    void Advance();
    void RunLastStep();
    void ShowLastStepError(const char* text);

    wxWindow* Control(int id) const;
    void ShowControl(int id, bool show);
    bool IsControlShown(int id) const;

    void ShowBox(const wxString& text, const wxString& caption, long iconStyle);

    static void ShowOpenFailureHook(void* context, const char* text);

    ThrottleConnection m_link;
    bool m_bCalibrationDone = false;
    int m_bSpaceDown = 0;
    AxisCapture m_capture;
    CalibrationRecord m_record = CalibrationRecordStartState();
    wxIconBundle m_hIcon;
    wxTimer m_unplugTimer;
    bool m_bCreated = false;

    wxDECLARE_EVENT_TABLE();
};
