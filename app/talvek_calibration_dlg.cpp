#include "app/talvek_calibration_dlg.h"

#include <vector>

#include <wx/bmpbndl.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/math.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "app/talvek_resources.h"
#include "dialog_layout/dialog_layout.h"
#include "res/resource.h"
#include "wizard/wizard_texts.h"

namespace {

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
        const bool twice = windowScale >= 2;
        wxBitmap bitmap = LoadResourceBitmap(twice ? picture.at200 : picture.at150);
        if (bitmap.IsOk()) {
            bitmap.SetScaleFactor(twice ? 2 : 1.5);
            return bitmap;
        }
    }
    return LoadResourceBitmap(picture.at100);
}

wxIconBundle LoadMainIcon(double scale) {
    wxIconBundle icons;
    // A build whose icon pictures were missing simply has no icon.
    wxLogNull quiet;
    const std::vector<const char*> names =
        scale > 1
            ? std::vector<const char*>{"IDR_MAINFRAME_96", "IDR_MAINFRAME_72", "IDR_MAINFRAME_64",
                                       "IDR_MAINFRAME_48", "IDR_MAINFRAME_32", "IDR_MAINFRAME_24",
                                       "IDR_MAINFRAME_16"}
            : std::vector<const char*>{"IDR_MAINFRAME_48", "IDR_MAINFRAME_32", "IDR_MAINFRAME_16"};
    for (const char* name : names) {
        wxBitmap bitmap = LoadResourceBitmap(name);
        if (bitmap.IsOk()) {
            wxIcon icon;
            icon.CopyFromBitmap(bitmap);
            icons.AddIcon(icon);
        }
    }
    return icons;
}

// Dialog units to pixels, as the toolkit converts them (a unit is a quarter of the font's
// average character width, an eighth of its height), from the character size `base` measured
// once for the dialog: the toolkit measures the font again for every conversion.
class DialogUnits {
public:
    explicit DialogUnits(wxSize base) : m_base(base) {}
    wxPoint ToPixels(int x, int y) const { return {Scale(x, m_base.x, 4), Scale(y, m_base.y, 8)}; }
    wxSize ToPixels(const wxSize& size) const {
        return {Scale(size.x, m_base.x, 4), Scale(size.y, m_base.y, 8)};
    }

private:
    static int Scale(int units, int base, int divisor) {
        return wxRound(units * (static_cast<double>(base) / divisor));
    }
    wxSize m_base;
};

// One control of the layout table, hidden, at its place in the dialog's units. The dialog owns
// it (the toolkit deletes a window's children with it).
wxWindow* CreateControl(wxDialog& dialog, const DialogUnits& units, const DialogControl& control) {
    const wxPoint place = units.ToPixels(control.x, control.y);
    const wxSize size = units.ToPixels(wxSize(control.width, control.height));
    const wxString text = control.text ? wxString::FromUTF8(control.text) : wxString();
    // Hidden before it is created, so that it never shows before the wizard asks for it.
    switch (control.kind) {
        case DialogControlKind::StaticText: {
            auto* window = new wxStaticText;
            window->Hide();
            window->Create(&dialog, control.id, text, place, size,
                           wxST_NO_AUTORESIZE | wxALIGN_LEFT);
            return window;
        }
        case DialogControlKind::ListBox: {
            auto* window = new wxListBox;
            window->Hide();
            window->Create(&dialog, control.id, place, size, 0, nullptr,
                           wxLB_SINGLE | wxLB_ALWAYS_SB | wxBORDER_SIMPLE);
            return window;
        }
        case DialogControlKind::PushButton: {
            auto* window = new wxButton;
            window->Hide();
            window->Create(&dialog, control.id, text, place, size);
            return window;
        }
        case DialogControlKind::Picture: {
            // No size and no picture yet: given a size, the toolkit would stretch the picture
            // to it, where a Windows bitmap control takes the picture's own 340 x 170 pixels.
            // The picture is decoded when the control is first shown.
            auto* window = new wxStaticBitmap;
            window->Hide();
            window->Create(&dialog, control.id, wxBitmapBundle(), place);
            return window;
        }
    }
    return nullptr;
}

} // namespace

CTalvekCalibrationDlg::CTalvekCalibrationDlg() : m_unplugTimer(this, UNPLUG_TIMER_ID) {
    InitCalibrationWizard(m_wizard, MakeWizardView(*this));

    const DialogLayout& layout = CalibrationDialogLayout();
    if (!Create(nullptr, wxID_ANY, wxString::FromUTF8(layout.caption), wxDefaultPosition,
                wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)) {
        return;
    }
    // The toolkit's sans-serif family stands in for the Windows dialog font. Dialog units come
    // from this font, so it is set before anything is placed. It is the dialog's own font: the
    // controls inside draw with it all the same (GTK's style inheritance), where a font handed
    // down to every control would be given to each again, at a cost at start.
    SetOwnFont(
        wxFont(layout.fontPoints, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    // The controls are made when first asked for (see Control).
    m_dialogUnitBase = ConvertDialogToPixels(wxSize(4, 8)); // a character: 4 units wide, 8 high
    SetClientSize(DialogUnits(m_dialogUnitBase).ToPixels(wxSize(layout.width, layout.height)));
    Centre(wxBOTH);
    m_hIcon = LoadMainIcon(GetContentScaleFactor());
    m_bCreated = true;
}

wxWindow* CTalvekCalibrationDlg::Control(int id) {
    if (wxWindow* made = FindWindow(id)) {
        return made;
    }
    // Template order is the tab and stacking order. The controls made so far are in that order,
    // so the new one goes before the first of them that comes after it in the table; with none
    // there, at the end, where the toolkit puts it.
    const DialogControl* wanted = nullptr;
    wxWindow* madeAfter = nullptr;
    for (const DialogControl& control : CalibrationDialogLayout().controls) {
        if (control.id == id) {
            wanted = &control;
        } else if (wanted != nullptr && madeAfter == nullptr) {
            madeAfter = FindWindow(control.id);
        }
    }
    if (wanted == nullptr) {
        return nullptr;
    }
    wxWindow* window = CreateControl(*this, DialogUnits(m_dialogUnitBase), *wanted);
    if (window != nullptr && madeAfter != nullptr) {
        window->MoveBeforeInTabOrder(madeAfter);
    }
    return window;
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

void CTalvekCalibrationDlg::OnClose(wxCloseEvent& event) {
    if (IsBusy() && event.CanVeto()) {
        event.Veto(); // no close until the device work's result is shown
        return;
    }
    WizardOnClose(m_wizard);
}

void CTalvekCalibrationDlg::OnTimer(wxTimerEvent& event) {
    if (!WizardOnTimer(m_wizard, event.GetId())) {
        event.Skip();
    }
}

void CTalvekCalibrationDlg::OnReadEeprom(wxCommandEvent&) {
    WizardOnReadEepromButton(m_wizard);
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
