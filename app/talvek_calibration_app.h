#pragma once
// The application object: opens the calibration dialog modally; the program ends when the
// dialog does.

#include <wx/app.h>

class CTalvekCalibrationApp : public wxApp {
public:
    bool OnInit() override;
    // Runs the dialog in place of a main loop of the application's own.
    int OnRun() override;
    // Hands every key message of the dialog's modal loop to the dialog before any control
    // sees it.
    int FilterEvent(wxEvent& event) override;
};

wxDECLARE_APP(CTalvekCalibrationApp);
