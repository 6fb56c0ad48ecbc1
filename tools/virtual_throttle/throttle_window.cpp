// The window of the virtual throttle, so anyone can try the calibration tool without hardware.

#include "tools/virtual_throttle/throttle_window.h"

#include <string>

#include <wx/filedlg.h>
#include <wx/wx.h>

namespace {

// Shows one frame through which a person works a virtual throttle by hand. Slider moves and
// position buttons both end in SendAxes, which reads all the sliders and hands the device one
// complete set of axes. The other way, a timer polls the device from the window's thread, because
// connections and memory change on the device's thread and nothing there calls into the window.
// RunThrottleWindow must store the device here before it enters wxWidgets, since OnInit takes no
// arguments and builds the frame from this pointer.
VirtualThrottle* g_device = nullptr; // handed from main to the application object

// Each slider's ends named as the calibration's instructions name them. The throttle reads its
// levers low at MAX and high at OFF, with IDLE near OFF, and its trim low at DECR and high at
// INCR; the slew reads low to the left and up.
struct AxisRow {
    // The four texts and the member pointer come from the table in m_rows; the two widget pointers
    // stay null until the frame's constructor builds the row.
    const char* label;
    // A pointer to member lets one loop read and write any axis, and doubles as the key by which
    // RowOf finds the row.
    uint16_t VirtualAxes::*value;
    const char* lowEnd;
    const char* highEnd;
    wxSlider* slider = nullptr;
    wxStaticText* shown = nullptr;
};

// A button that puts controls where an instruction asks: each axis it moves and the reading. In
// each row the buttons go as the sliders do, from the low reading to the high one.
struct AxisPosition {
    uint16_t VirtualAxes::*value;
    uint16_t reading;
};
// Both entries of `positions` must name an axis, since MoveTo applies them without a check. A
// button for a single axis therefore lists that axis twice with the same reading, as the trim's
// do.
struct PositionButton {
    const char* group; // the row of buttons, named as the instructions name the control
    const char* label;
    AxisPosition positions[2];
};

// IDLE well above MAX and near OFF, so that the calibration's idle size fits; the trim's
// centre detent and the slew's rest position in the middle of their travel.
constexpr uint16_t LEVER_MAX = 0x0200, LEVER_IDLE = 0xCC00, LEVER_OFF = 0xFC00;
// The detent reading 0x8080 is 128 above the slew's 0x8000, so the two centres can be told apart
// in a report.
constexpr uint16_t TRIM_DECR = 0x0400, TRIM_CENTER_DETENT = 0x8080, TRIM_INCR = 0xF800;
constexpr uint16_t SLEW_CENTRE = 0x8000;

// Buttons of one group must stay next to each other: the constructor starts a new row whenever the
// group's name differs from the one before. The lambdas bound to the buttons also keep references
// to these elements, so the table has to outlive the window.
constexpr PositionButton POSITION_BUTTONS[] = {
    {"Dual Throttle", "MAX", {{&VirtualAxes::lt, LEVER_MAX}, {&VirtualAxes::rt, LEVER_MAX}}},
    {"Dual Throttle", "IDLE", {{&VirtualAxes::lt, LEVER_IDLE}, {&VirtualAxes::rt, LEVER_IDLE}}},
    {"Dual Throttle", "OFF", {{&VirtualAxes::lt, LEVER_OFF}, {&VirtualAxes::rt, LEVER_OFF}}},
    {"Trim", "DECR", {{&VirtualAxes::t, TRIM_DECR}, {&VirtualAxes::t, TRIM_DECR}}},
    {"Trim",
     "CENTER DETENT",
     {{&VirtualAxes::t, TRIM_CENTER_DETENT}, {&VirtualAxes::t, TRIM_CENTER_DETENT}}},
    {"Trim", "INCR", {{&VirtualAxes::t, TRIM_INCR}, {&VirtualAxes::t, TRIM_INCR}}},
    {"Slew Control Axis",
     "Release to center",
     {{&VirtualAxes::sx, SLEW_CENTRE}, {&VirtualAxes::sy, SLEW_CENTRE}}},
};

// Holds the widgets and a borrowed device pointer. The sliders are the window's own record of the
// axes: they are read from the device once, in the constructor, and from then on only written to
// it.
class ThrottleFrame : public wxFrame {
public:
    explicit ThrottleFrame(VirtualThrottle* device)
        : wxFrame(nullptr, wxID_ANY, "Virtual Corvix Ostrel Throttle"), m_device(device),
          m_timer(this) {
        auto* panel = new wxPanel(this);
        auto* top = new wxBoxSizer(wxVERTICAL);

        auto* axes_box = new wxStaticBoxSizer(wxVERTICAL, panel, "Axes");
        auto* grid = new wxFlexGridSizer(5, wxSize(10, 4));
        grid->AddGrowableCol(2, 1);
        // Taken before the sliders exist, so that each starts at the device's present reading and
        // opening the window moves nothing.
        VirtualAxes axes = VirtualThrottleGetAxes(device);
        for (AxisRow& row : m_rows) {
            // Controls inside a wxStaticBoxSizer are made children of its static box rather than
            // of the panel, here and in the memory box below.
            wxWindow* box = axes_box->GetStaticBox();
            grid->Add(new wxStaticText(box, wxID_ANY, row.label), 0, wxALIGN_CENTER_VERTICAL);
            grid->Add(new wxStaticText(box, wxID_ANY, row.lowEnd), 0,
                      wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT);
            // The range 0 to 0xFFFF covers a uint16_t exactly, which is why SendAxes can narrow
            // the slider's value without losing bits.
            row.slider = new wxSlider(box, wxID_ANY, axes.*row.value, 0, 0xFFFF, wxDefaultPosition,
                                      wxSize(320, -1));
            row.slider->Bind(wxEVT_SLIDER, &ThrottleFrame::OnSlider, this);
            grid->Add(row.slider, 1, wxEXPAND);
            grid->Add(new wxStaticText(box, wxID_ANY, row.highEnd), 0, wxALIGN_CENTER_VERTICAL);
            // Sized for the widest value: hexadecimal letters are wider than digits.
            row.shown = new wxStaticText(axes_box->GetStaticBox(), wxID_ANY, "65535 (0xDDDD)",
                                         wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
            grid->Add(row.shown, 0, wxALIGN_CENTER_VERTICAL);
        }
        axes_box->Add(grid, 1, wxEXPAND | wxALL, 6);
        axes_box->Add(new wxStaticText(axes_box->GetStaticBox(), wxID_ANY,
                                       "Each lever's IDLE lies near OFF; the trim's CENTER DETENT "
                                       "is the middle of its travel."),
                      0, wxLEFT | wxRIGHT | wxBOTTOM, 6);
        m_coupled = new wxCheckBox(axes_box->GetStaticBox(), wxID_ANY,
                                   "Levers attached together (Dual Throttle): move as one");
        // Ticking the box moves nothing by itself. Levers that stand apart stay apart until one of
        // their sliders is moved, when OnSlider brings the other to it.
        m_coupled->SetValue(true);
        axes_box->Add(m_coupled, 0, wxLEFT | wxRIGHT | wxBOTTOM, 6);
        auto* positions = new wxFlexGridSizer(2, wxSize(10, 4));
        const char* group = nullptr;
        wxBoxSizer* buttons = nullptr;
        for (const PositionButton& position : POSITION_BUTTONS) {
            // Compares the text and not the pointers, because equal string literals need not share
            // an address. For the table above this gives three rows: Dual Throttle with three
            // buttons, Trim with three and Slew Control Axis with one.
            if (group == nullptr || std::string(group) != position.group) {
                group = position.group;
                positions->Add(
                    new wxStaticText(axes_box->GetStaticBox(), wxID_ANY, wxString(group) + ":"), 0,
                    wxALIGN_CENTER_VERTICAL);
                buttons = new wxBoxSizer(wxHORIZONTAL);
                positions->Add(buttons);
            }
            auto* button = new wxButton(axes_box->GetStaticBox(), wxID_ANY, position.label,
                                        wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
            // `position` refers to an element of the static table, so the captured reference stays
            // valid after the loop has ended.
            button->Bind(wxEVT_BUTTON, [this, &position](wxCommandEvent&) { MoveTo(position); });
            buttons->Add(button, 0, wxRIGHT, 4);
        }
        axes_box->Add(positions, 0, wxLEFT | wxRIGHT | wxBOTTOM, 6);
        m_steady = new wxCheckBox(axes_box->GetStaticBox(), wxID_ANY,
                                  "Also report every 100 ms while plugged in");
        m_steady->Bind(wxEVT_CHECKBOX, &ThrottleFrame::OnSteady, this);
        axes_box->Add(m_steady, 0, wxLEFT | wxRIGHT | wxBOTTOM, 6);
        top->Add(axes_box, 0, wxEXPAND | wxALL, 8);

        auto* device_row = new wxBoxSizer(wxHORIZONTAL);
        // The label is provisional: ShowDeviceState sets it from the real plug state before the
        // constructor ends.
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
        // A height of six text lines keeps several rows of the dump in view even at the window's
        // smallest size.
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
        // Fits the frame to its contents and makes that its minimum size, so it must come after
        // all the controls have been added.
        top->SetSizeHints(this);
        for (AxisRow& row : m_rows)
            ShowAxisValue(row);
        // Forced, because a new device's memory version is 0, the same as m_shown_version at the
        // start; without the force the memory view would stay empty until the first change.
        ShowDeviceState(true);
        Bind(wxEVT_TIMER, &ThrottleFrame::OnTimer, this);
        m_timer.Start(200); // the memory and connections change from the device's own thread
    }

private:
    void ShowAxisValue(AxisRow& row) {
        int value = row.slider->GetValue();
        // For example, a lever at IDLE reads "52224 (0xCC00)"; the padding to five places keeps
        // the hexadecimal part aligned from row to row.
        row.shown->SetLabel(wxString::Format("%5d (0x%04X)", value, value));
    }

    // Finds the row by comparing member pointers. Callers use the result without a null check,
    // which holds as long as m_rows has a row for each axis named in POSITION_BUTTONS and in
    // OnSlider.
    AxisRow* RowOf(uint16_t VirtualAxes::*value) {
        for (AxisRow& row : m_rows) {
            if (row.value == value)
                return &row;
        }
        return nullptr;
    }

    // Sets all the button's sliders before sending once, so both levers reach the host in the same
    // report. The coupling box plays no part here, since the lever buttons give both levers the
    // same reading anyway.
    void MoveTo(const PositionButton& position) {
        for (const AxisPosition& axis : position.positions)
            RowOf(axis.value)->slider->SetValue(axis.reading);
        SendAxes();
    }

    void OnSlider(wxCommandEvent& event) {
        // Attached levers move together: the other one follows the one moved.
        AxisRow* left = RowOf(&VirtualAxes::lt);
        // The coupling works on the sliders before SendAxes reads them, so no report shows one
        // attached lever moved without the other.
        AxisRow* right = RowOf(&VirtualAxes::rt);
        if (m_coupled->IsChecked()) {
            if (event.GetEventObject() == left->slider)
                right->slider->SetValue(left->slider->GetValue());
            else if (event.GetEventObject() == right->slider)
                left->slider->SetValue(right->slider->GetValue());
        }
        SendAxes();
    }

    // Sends all five axes even when one has changed, because the device replaces its whole set and
    // every axis report carries them all.
    void SendAxes() {
        VirtualAxes axes;
        for (AxisRow& row : m_rows) {
            axes.*row.value = static_cast<uint16_t>(row.slider->GetValue());
            ShowAxisValue(row);
        }
        VirtualThrottleSetAxes(m_device, axes);
    }

    void OnSteady(wxCommandEvent&) {
        // Ten reports a second is one every 100 ms, as the box's label says; 0 turns the steady
        // reports off and leaves those sent on a change.
        VirtualThrottleSetRate(m_device, m_steady->IsChecked() ? 10 : 0);
    }

    void OnPlug(wxCommandEvent&) {
        // Asks the device rather than trusting the button's label, which can be up to one timer
        // tick old.
        if (VirtualThrottleIsPlugged(m_device)) {
            VirtualThrottleUnplug(m_device);
        } else {
            std::string error;
            if (!VirtualThrottlePlug(m_device, &error))
                wxMessageBox(error, "Cannot plug in", wxOK | wxICON_ERROR, this);
        }
        // Runs after a failed plug too, so the button goes on offering "Plug in".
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
        // Updates the view now if the memory's version has moved, instead of at the next tick.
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
        // The version is read before the memory on purpose. If a host writes between the two
        // calls, the newer bytes appear under the older number and the next tick draws them again;
        // in the other order that change could stay unseen.
        uint64_t version = VirtualThrottleMemoryVersion(m_device);
        // Without this test the text would be replaced five times a second, and the user's
        // selection and scroll position with it.
        if (!force && version == m_shown_version)
            return;
        m_shown_version = version;
        ParameterMemory memory = VirtualThrottleGetMemory(m_device);
        wxString text;
        // Each line holds up to 16 bytes after the decimal offset of its first. Byte 18, the
        // trim's dead zone, is therefore the third value on the line that starts with "16:".
        for (size_t row = 0; row < memory.size(); row += 16) {
            text += wxString::Format("%02zu:", row);
            for (size_t i = row; i < row + 16 && i < memory.size(); ++i)
                text += wxString::Format(" %02X", memory[i]);
            if (row + 16 < memory.size())
                text += "\n";
        }
        // ChangeValue, unlike SetValue, raises no text event for a change the user did not make.
        m_memory->ChangeValue(text);
    }

    VirtualThrottle* m_device;
    // The order here is the order on screen, and also the order of the axes in the device's
    // report.
    AxisRow m_rows[5] = {
        {"SX  slew X", &VirtualAxes::sx, "left", "right"},
        {"SY  slew Y", &VirtualAxes::sy, "up", "down"},
        {"T  trim", &VirtualAxes::t, "DECR", "INCR"},
        {"RT  right lever", &VirtualAxes::rt, "MAX", "OFF"},
        {"LT  left lever", &VirtualAxes::lt, "MAX", "OFF"},
    };
    wxCheckBox* m_coupled = nullptr;
    wxCheckBox* m_steady = nullptr;
    wxButton* m_plug = nullptr;
    wxStaticText* m_state = nullptr;
    wxStaticText* m_path = nullptr;
    wxTextCtrl* m_memory = nullptr;
    wxTimer m_timer;
    // The version now drawn in m_memory; ShowDeviceState compares against it to skip needless
    // redraws.
    uint64_t m_shown_version = 0;
};

} // namespace

// Exists so that wxEntry has something to start; all the behaviour lives in the frame.
class ThrottleApp : public wxApp {
public:
    // wxApp's own command line parsing is skipped: main has already read the options.
    bool OnInit() override {
        // Not deleted here: wxWidgets destroys a top-level window itself after it is closed, and
        // closing the last one ends the event loop.
        auto* frame = new ThrottleFrame(g_device);
        frame->Show();
        return true;
    }
};

// Registers the application class without defining main, because the program has its own, which
// calls RunThrottleWindow.
wxIMPLEMENT_APP_NO_MAIN(ThrottleApp);

int RunThrottleWindow(int argc, char** argv, VirtualThrottle* device) {
    g_device = device;
    // Creates the ThrottleApp, calls its OnInit, runs the event loop and returns once the window
    // has closed.
    return wxEntry(argc, argv);
}
