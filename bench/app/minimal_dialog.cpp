// The floor for the start-up benchmark: the smallest wxWidgets program that opens a modal
// dialog with a line of text, built with the same toolkit and flags as the calibration tool.

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

class MinimalDialogApp : public wxApp {
public:
    int OnRun() override {
        wxDialog dialog(nullptr, wxID_ANY, "Minimal dialog", wxDefaultPosition, wxSize(366, 497));
        new wxStaticText(&dialog, wxID_ANY, "1.    A line of text", wxPoint(25, 23));
        dialog.ShowModal();
        return 0;
    }
};

wxIMPLEMENT_APP(MinimalDialogApp);
