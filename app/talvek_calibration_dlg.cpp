#include "app/talvek_calibration_dlg.h"

#include <cstdio>

#include <wx/dcclient.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/xrc/xmlres.h>

#include "app/app_texts.h"
#include "calibration/calibration_file.h"
#include "calibration/calibration_file_open.h"
#include "res/resource.h"

namespace {

// The template names its controls; the program knows them by their numeric ids.
struct ControlName {
    const char* name;
    int id;
};
constexpr ControlName CONTROL_NAMES[] = {
    {"IDC_STEP2", IDC_STEP2},
    {"IDC_STEP3", IDC_STEP3},
    {"IDC_STEP4", IDC_STEP4},
    {"IDC_RESULT_LIST", IDC_RESULT_LIST},
    {"IDC_RESULT_CAPTION", IDC_RESULT_CAPTION},
    {"IDC_WRITE_CALIBRATION", IDC_WRITE_CALIBRATION},
    {"IDC_READ_EEPROM", IDC_READ_EEPROM},
    {"IDC_STEP1", IDC_STEP1},
    {"IDC_STEP5", IDC_STEP5},
    {"IDC_STEP6", IDC_STEP6},
    {"IDC_STEP7", IDC_STEP7},
    {"IDC_STEP1_PICTURE", IDC_STEP1_PICTURE},
    {"IDC_STEP2_PICTURE", IDC_STEP2_PICTURE},
    {"IDC_STEP3_PICTURE", IDC_STEP3_PICTURE},
    {"IDC_STEP4_PICTURE", IDC_STEP4_PICTURE},
    {"IDC_STEP5_PICTURE", IDC_STEP5_PICTURE},
    {"IDC_STEP6_PICTURE", IDC_STEP6_PICTURE},
};

// The client area of the template, in dialog units.
constexpr int TEMPLATE_WIDTH_DU = 244;
constexpr int TEMPLATE_HEIGHT_DU = 306;

wxIconBundle LoadMainIcon() {
    wxIconBundle icons;
    // A build whose icon pictures were missing simply has no icon.
    wxLogNull quiet;
    for (const char* name : {"IDR_MAINFRAME_48", "IDR_MAINFRAME_32", "IDR_MAINFRAME_16"}) {
        wxBitmap bitmap = wxXmlResource::Get()->LoadBitmap(name);
        if (bitmap.IsOk()) {
            wxIcon icon;
            icon.CopyFromBitmap(bitmap);
            icons.AddIcon(icon);
        }
    }
    return icons;
}

} // namespace

CTalvekCalibrationDlg::CTalvekCalibrationDlg() : m_unplugTimer(this, UNPLUG_TIMER_ID) {
    if (!wxXmlResource::Get()->LoadDialog(this, nullptr, "IDD_CALIBRATION_DIALOG")) {
        return;
    }
    for (const ControlName& control : CONTROL_NAMES) {
        if (wxWindow* window = FindWindow(XRCID(control.name))) {
            window->SetId(control.id);
        }
    }
    // Dialog units come from the dialog's font, which the template sets after it has sized
    // the window: size the client area here, from the final font.
    SetClientSize(ConvertDialogToPixels(wxSize(TEMPLATE_WIDTH_DU, TEMPLATE_HEIGHT_DU)));
    Centre(wxBOTH);
    m_hIcon = LoadMainIcon();

    ThrottleLinkHooks hooks;
    hooks.ShowOpenFailure = &CTalvekCalibrationDlg::ShowOpenFailureHook;
    hooks.context = this;
    InitThrottleConnection(m_link, &m_capture, hooks);
    m_bCreated = true;
}

CTalvekCalibrationDlg::~CTalvekCalibrationDlg() {
    m_unplugTimer.Stop();
    // The reader must be gone before the capture and the hooks' context go.
    CloseDevice(m_link);
}

int CTalvekCalibrationDlg::DoModal() {
    OnInitDialog();
    // No control of the dialog takes the keyboard focus (all of them are static or hidden),
    // so the dialog takes it itself once shown: the keys must reach it.
    SetCanFocus(true);
    CallAfter([this] { SetFocus(); });
    return ShowModal();
}

bool CTalvekCalibrationDlg::OnInitDialog() {
    if (m_hIcon.GetIconCount() > 0) {
        SetIcons(m_hIcon);
    }

    ShowControl(IDC_STEP1, true);
    for (int id : {IDC_STEP2, IDC_STEP3, IDC_STEP4, IDC_STEP5, IDC_STEP6, IDC_STEP7}) {
        ShowControl(id, false);
    }
    ShowControl(IDC_STEP1_PICTURE, true);
    for (int id : {IDC_STEP2_PICTURE, IDC_STEP3_PICTURE, IDC_STEP4_PICTURE, IDC_STEP5_PICTURE,
                   IDC_STEP6_PICTURE}) {
        ShowControl(id, false);
    }
    // Nothing shows these four again.
    for (int id : {IDC_READ_EEPROM, IDC_RESULT_LIST, IDC_WRITE_CALIBRATION, IDC_RESULT_CAPTION}) {
        ShowControl(id, false);
    }

    SetTitle(wxString::FromUTF8(WINDOW_TITLE));

    m_capture.m_wSlewCenterY = 0x8000;
    m_capture.m_wSlewCenterX = 0x8000;

    m_record = CalibrationRecordStartState();
    // Only a regular file of sane size: a pipe or device under that name must not hang the
    // start, nor a huge file hold it up.
    CalibrationFileProblem problem;
    FILE* defaults = OpenCalibrationFile(DEFAULTS_FILE_NAME, &problem);
    int loaded = 0;
    if (defaults != nullptr) {
        loaded = LoadCalibrationFile(defaults, m_record);
    }
    if (!loaded) {
        ShowBox(wxString::FromUTF8(DEFAULTS_FILE_ERROR), wxString::FromUTF8(WINDOW_TITLE),
                wxICON_NONE);
    }

    DiscoverDevice(m_link);
    return true;
}

void CTalvekCalibrationDlg::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    if (!IsIconized() || m_hIcon.GetIconCount() == 0) {
        return;
    }
    const int iconWidth = wxSystemSettings::GetMetric(wxSYS_ICON_X, this);
    const int iconHeight = wxSystemSettings::GetMetric(wxSYS_ICON_Y, this);
    const wxIcon icon =
        m_hIcon.GetIcon(wxSize(iconWidth, iconHeight), wxIconBundle::FALLBACK_NEAREST_LARGER);
    const wxSize client = GetClientSize();
    dc.DrawIcon(icon, (client.x - iconWidth + 1) / 2, (client.y - iconHeight + 1) / 2);
}

void CTalvekCalibrationDlg::OnClose(wxCloseEvent&) {
    CloseDevice(m_link);
    EndDialog(wxID_CANCEL);
    if (m_bCalibrationDone) {
        ShowBox(wxString::FromUTF8(COMPLETION_TEXT), wxString::FromUTF8(WINDOW_TITLE),
                wxICON_INFORMATION);
    }
}

void CTalvekCalibrationDlg::OnTimer(wxTimerEvent& event) {
    if (event.GetId() != UNPLUG_TIMER_ID) {
        event.Skip();
        return;
    }
    if (ProbeDevice(m_link)) {
        return; // still attached
    }
    m_unplugTimer.Stop();
    m_bCalibrationDone = true;
    // Sent, not posted: the close and its completion box finish before the tick ends.
    Close(true);
}

void CTalvekCalibrationDlg::EndDialog(int result) {
    if (IsModal()) {
        EndModal(result);
    } else {
        SetReturnCode(result);
        Hide();
    }
}

wxWindow* CTalvekCalibrationDlg::Control(int id) const {
    return FindWindow(id);
}

void CTalvekCalibrationDlg::ShowControl(int id, bool show) {
    if (wxWindow* control = Control(id)) {
        control->Show(show);
    }
    // From step 4 on, reports no longer move the slew centres: the control was released.
    if (id == IDC_STEP4 && show && Control(id) != nullptr) {
        StopSlewCenterLatch(m_capture);
    }
}

// A control's own shown state: the wizard asks only while the dialog itself is up.
bool CTalvekCalibrationDlg::IsControlShown(int id) const {
    const wxWindow* control = Control(id);
    return control != nullptr && control->IsShown();
}

void CTalvekCalibrationDlg::ShowBox(const wxString& text, const wxString& caption, long iconStyle) {
    wxMessageDialog box(this, text, caption, wxOK | iconStyle);
    box.ShowModal();
}

void CTalvekCalibrationDlg::ShowOpenFailureHook(void* context, const char* text) {
    auto* dialog = static_cast<CTalvekCalibrationDlg*>(context);
    dialog->ShowBox(wxString::FromUTF8(text), wxString::FromUTF8(OPEN_FAILURE_CAPTION),
                    wxICON_NONE);
}

// The message map, in its order. The toolkit has no query-drag-icon message: the window
// system takes the window's icon for a minimised window by itself. Last in the file, so the
// formatter's pause runs to its end.
// clang-format off
wxBEGIN_EVENT_TABLE(CTalvekCalibrationDlg, wxDialog)
    EVT_PAINT(CTalvekCalibrationDlg::OnPaint)
    EVT_CLOSE(CTalvekCalibrationDlg::OnClose)
    EVT_BUTTON(IDC_READ_EEPROM, CTalvekCalibrationDlg::OnReadEeprom)
    EVT_BUTTON(IDC_WRITE_CALIBRATION, CTalvekCalibrationDlg::OnWriteCalibration)
    EVT_TIMER(UNPLUG_TIMER_ID, CTalvekCalibrationDlg::OnTimer)
wxEND_EVENT_TABLE()
