// The window of the virtual throttle, so anyone can try the calibration tool without hardware.

#include "tools/virtual_throttle/throttle_window.h"

#include <wx/filedlg.h>
#include <wx/wx.h>

namespace {

VirtualThrottle* g_device = nullptr; // handed from main to the application object

struct AxisRow {
    const char* label;
    uint16_t VirtualAxes::*value;
    wxSlider* slider = nullptr;
    wxStaticText* shown = nullptr;
};

class ThrottleFrame : public wxFrame {
public:
    explicit ThrottleFrame(VirtualThrottle* device)
        : wxFrame(nullptr, wxID_ANY, "Virtual Corvix Ostrel Throttle"), m_device(device),
          m_timer(this) {
        auto* panel = new wxPanel(this);
        auto* top = new wxBoxSizer(wxVERTICAL);

        auto* axes_box = new wxStaticBoxSizer(wxVERTICAL, panel, "Axes");
        auto* grid = new wxFlexGridSizer(3, wxSize(10, 4));
        grid->AddGrowableCol(1, 1);
        VirtualAxes axes = VirtualThrottleGetAxes(device);
        for (AxisRow& row : m_rows) {
            grid->Add(new wxStaticText(axes_box->GetStaticBox(), wxID_ANY, row.label), 0,
                      wxALIGN_CENTER_VERTICAL);
            row.slider = new wxSlider(axes_box->GetStaticBox(), wxID_ANY, axes.*row.value, 0,
                                      0xFFFF, wxDefaultPosition, wxSize(320, -1));
            row.slider->Bind(wxEVT_SLIDER, &ThrottleFrame::OnSlider, this);
            grid->Add(row.slider, 1, wxEXPAND);
            row.shown = new wxStaticText(axes_box->GetStaticBox(), wxID_ANY, "65535 (0xFFFF)",
                                         wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
            grid->Add(row.shown, 0, wxALIGN_CENTER_VERTICAL);
        }
        axes_box->Add(grid, 1, wxEXPAND | wxALL, 6);
        m_steady = new wxCheckBox(axes_box->GetStaticBox(), wxID_ANY,
                                  "Also report every 100 ms while plugged in");
        m_steady->Bind(wxEVT_CHECKBOX, &ThrottleFrame::OnSteady, this);
        axes_box->Add(m_steady, 0, wxLEFT | wxRIGHT | wxBOTTOM, 6);
        top->Add(axes_box, 0, wxEXPAND | wxALL, 8);

        auto* device_row = new wxBoxSizer(wxHORIZONTAL);
        m_plug = new wxButton(panel, wxID_ANY, "Unplug");
        m_plug->Bind(wxEVT_BUTTON, &ThrottleFrame::OnPlug, this);
        device_row->Add(m_plug, 0, wxRIGHT, 10);
        m_state = new wxStaticText(panel, wxID_ANY, "");
        device_row->Add(m_state, 1, wxALIGN_CENTER_VERTICAL);
        top->Add(device_row, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
        m_path = new wxStaticText(panel, wxID_ANY, "Socket: " + VirtualThrottleSocketPath(device));
        top->Add(m_path, 0, wxEXPAND | wxALL, 8);

        auto* memory_box = new wxStaticBoxSizer(wxVERTICAL, panel, "Parameter memory (hex)");
        m_memory = new wxTextCtrl(memory_box->GetStaticBox(), wxID_ANY, "", wxDefaultPosition,
                                  wxDefaultSize, wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
        m_memory->SetFont(wxFont(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE)));
        m_memory->SetMinSize(wxSize(-1, m_memory->GetCharHeight() * 6));
        memory_box->Add(m_memory, 1, wxEXPAND | wxALL, 6);
        auto* file_row = new wxBoxSizer(wxHORIZONTAL);
        auto* load = new wxButton(memory_box->GetStaticBox(), wxID_ANY, "Load...");
        auto* save = new wxButton(memory_box->GetStaticBox(), wxID_ANY, "Save...");
        load->Bind(wxEVT_BUTTON, &ThrottleFrame::OnLoad, this);
        save->Bind(wxEVT_BUTTON, &ThrottleFrame::OnSave, this);
        file_row->Add(load, 0, wxRIGHT, 6);
        file_row->Add(save);
        memory_box->Add(file_row, 0, wxLEFT | wxRIGHT | wxBOTTOM, 6);
        top->Add(memory_box, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);

        panel->SetSizer(top);
        top->SetSizeHints(this);
        for (AxisRow& row : m_rows)
            ShowAxisValue(row);
        ShowDeviceState(true);
        Bind(wxEVT_TIMER, &ThrottleFrame::OnTimer, this);
        m_timer.Start(200); // the memory and connections change from the device's own thread
    }

private:
    void ShowAxisValue(AxisRow& row) {
        int value = row.slider->GetValue();
        row.shown->SetLabel(wxString::Format("%5d (0x%04X)", value, value));
    }

    void OnSlider(wxCommandEvent&) {
        VirtualAxes axes;
        for (AxisRow& row : m_rows) {
            axes.*row.value = static_cast<uint16_t>(row.slider->GetValue());
            ShowAxisValue(row);
        }
        VirtualThrottleSetAxes(m_device, axes);
    }

    void OnSteady(wxCommandEvent&) {
        VirtualThrottleSetRate(m_device, m_steady->IsChecked() ? 10 : 0);
    }

    void OnPlug(wxCommandEvent&) {
        if (VirtualThrottleIsPlugged(m_device)) {
            VirtualThrottleUnplug(m_device);
        } else {
            std::string error;
            if (!VirtualThrottlePlug(m_device, &error))
                wxMessageBox(error, "Cannot plug in", wxOK | wxICON_ERROR, this);
        }
        ShowDeviceState(true);
    }

    void OnLoad(wxCommandEvent&) {
        wxFileDialog dialog(this, "Load parameter memory", "", "",
                            "Memory files (*.txt)|*.txt|All files|*",
                            wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (dialog.ShowModal() != wxID_OK)
            return;
        std::string error;
        if (!VirtualThrottleLoadMemory(m_device, dialog.GetPath().utf8_string(), &error))
            wxMessageBox(error, "Cannot load the memory", wxOK | wxICON_ERROR, this);
        ShowDeviceState(false);
    }

    void OnSave(wxCommandEvent&) {
        wxFileDialog dialog(this, "Save parameter memory", "", "throttle-memory.txt",
                            "Memory files (*.txt)|*.txt|All files|*",
                            wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (dialog.ShowModal() != wxID_OK)
            return;
        std::string error;
        if (!VirtualThrottleSaveMemory(m_device, dialog.GetPath().utf8_string(), &error))
            wxMessageBox(error, "Cannot save the memory", wxOK | wxICON_ERROR, this);
    }

    void OnTimer(wxTimerEvent&) { ShowDeviceState(false); }

    // Brings the plug state, connection count and memory view up to date.
    void ShowDeviceState(bool force) {
        bool plugged = VirtualThrottleIsPlugged(m_device);
        m_plug->SetLabel(plugged ? "Unplug" : "Plug in");
        int connections = VirtualThrottleConnectionCount(m_device);
        m_state->SetLabel(plugged ? wxString::Format("Plugged in, %d connection%s", connections,
                                                     connections == 1 ? "" : "s")
                                  : wxString("Unplugged"));
        uint64_t version = VirtualThrottleMemoryVersion(m_device);
        if (!force && version == m_shown_version)
            return;
        m_shown_version = version;
        ParameterMemory memory = VirtualThrottleGetMemory(m_device);
        wxString text;
        for (size_t row = 0; row < memory.size(); row += 16) {
            text += wxString::Format("%02zu:", row);
            for (size_t i = row; i < row + 16 && i < memory.size(); ++i)
                text += wxString::Format(" %02X", memory[i]);
            if (row + 16 < memory.size())
                text += "\n";
        }
        m_memory->ChangeValue(text);
    }

    VirtualThrottle* m_device;
    AxisRow m_rows[5] = {
        {"SX  slew X", &VirtualAxes::sx},     {"SY  slew Y", &VirtualAxes::sy},
        {"T  trim", &VirtualAxes::t},         {"RT  right lever", &VirtualAxes::rt},
        {"LT  left lever", &VirtualAxes::lt},
    };
    wxCheckBox* m_steady = nullptr;
    wxButton* m_plug = nullptr;
    wxStaticText* m_state = nullptr;
    wxStaticText* m_path = nullptr;
    wxTextCtrl* m_memory = nullptr;
    wxTimer m_timer;
    uint64_t m_shown_version = 0;
};

} // namespace

class ThrottleApp : public wxApp {
public:
    // wxApp's own command line parsing is skipped: main has already read the options.
    bool OnInit() override {
        auto* frame = new ThrottleFrame(g_device);
        frame->Show();
        return true;
    }
};

wxIMPLEMENT_APP_NO_MAIN(ThrottleApp);

int RunThrottleWindow(int argc, char** argv, VirtualThrottle* device) {
    g_device = device;
    return wxEntry(argc, argv);
}
