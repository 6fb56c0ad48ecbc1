#include "app/talvek_calibration_dlg.h"

#include <vector>

#include <wx/bmpbndl.h>
#include <wx/dcclient.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/xrc/xmlres.h>

#include "app/talvek_resources.h"
#include "res/resource.h"
#include "wizard/wizard_texts.h"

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

// The step pictures' controls, in step order, and the names of their drawings at their own
// size and for displays at 150 % and 200 %.
struct StepPicture {
    int control;
    const char* at100;
    const char* at150;
    const char* at200;
};
constexpr StepPicture STEP_PICTURES[] = {
    {IDC_STEP1_PICTURE, "IDB_STEP1", "IDB_STEP1_150", "IDB_STEP1_200"},
    {IDC_STEP2_PICTURE, "IDB_STEP2", "IDB_STEP2_150", "IDB_STEP2_200"},
    {IDC_STEP3_PICTURE, "IDB_STEP3", "IDB_STEP3_150", "IDB_STEP3_200"},
    {IDC_STEP4_PICTURE, "IDB_STEP4", "IDB_STEP4_150", "IDB_STEP4_200"},
    {IDC_STEP5_PICTURE, "IDB_STEP5", "IDB_STEP5_150", "IDB_STEP5_200"},
    {IDC_STEP6_PICTURE, "IDB_STEP6", "IDB_STEP6_150", "IDB_STEP6_200"},
};

// The picture for a window at `windowScale`: at 100 % the picture at its own size; on a
// scaled display the one drawn for the nearest scale at or below it (1.5 at least), tagged
// with that scale so that the toolkit shows it at the picture's own size in the window's units,
// sharp where the small one would be enlarged into a blur.
wxBitmap StepPictureFor(const StepPicture& picture, double windowScale) {
    wxLogNull quiet; // a build without the pictures shows none, or the small ones enlarged
    if (windowScale > 1) {
        LoadTalvekScaledResources();
        const bool twice = windowScale >= 2;
        wxBitmap bitmap = wxXmlResource::Get()->LoadBitmap(twice ? picture.at200 : picture.at150);
        if (bitmap.IsOk()) {
            bitmap.SetScaleFactor(twice ? 2 : 1.5);
            return bitmap;
        }
    }
    return wxXmlResource::Get()->LoadBitmap(picture.at100);
}

wxIconBundle LoadMainIcon(double scale) {
    wxIconBundle icons;
    if (scale > 1) {
        LoadTalvekScaledResources();
    }
    // A build whose icon pictures were missing simply has no icon.
    wxLogNull quiet;
    const std::vector<const char*> names =
        scale > 1
            ? std::vector<const char*>{"IDR_MAINFRAME_96", "IDR_MAINFRAME_72", "IDR_MAINFRAME_64",
                                       "IDR_MAINFRAME_48", "IDR_MAINFRAME_32", "IDR_MAINFRAME_24",
                                       "IDR_MAINFRAME_16"}
            : std::vector<const char*>{"IDR_MAINFRAME_48", "IDR_MAINFRAME_32", "IDR_MAINFRAME_16"};
    for (const char* name : names) {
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
    InitCalibrationWizard(m_wizard, MakeWizardView(*this));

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
    m_hIcon = LoadMainIcon(GetContentScaleFactor());
    m_bCreated = true;
}

// A picture is decoded when it is first shown, so that the start-up decodes step 1's alone.
void CTalvekCalibrationDlg::ShowPicture(int id) {
    for (const StepPicture& picture : STEP_PICTURES) {
        auto* control = wxDynamicCast(FindWindow(picture.control), wxStaticBitmap);
        if (picture.control != id || control == nullptr || control->GetBitmap().IsOk()) {
            continue;
        }
        const wxBitmap bitmap = StepPictureFor(picture, GetContentScaleFactor());
        if (bitmap.IsOk()) {
            control->SetBitmap(wxBitmapBundle::FromBitmap(bitmap));
            // The picture's own size in the window's units: not stretched.
            control->SetSize(bitmap.GetLogicalSize());
        }
    }
}

CTalvekCalibrationDlg::~CTalvekCalibrationDlg() {
    m_unplugTimer.Stop();
    // The reader must be gone before the capture and the hooks' context go.
    WizardShutdown(m_wizard);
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
    WizardStart(m_wizard);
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
    WizardOnClose(m_wizard);
}

void CTalvekCalibrationDlg::OnTimer(wxTimerEvent& event) {
    if (!WizardOnTimer(m_wizard, event.GetId())) {
        event.Skip();
    }
}

void CTalvekCalibrationDlg::OnReadEeprom(wxCommandEvent&) {
    WizardReadEeprom(m_wizard);
}

void CTalvekCalibrationDlg::OnWriteCalibration(wxCommandEvent&) {
    WizardWriteCalibration(m_wizard);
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
