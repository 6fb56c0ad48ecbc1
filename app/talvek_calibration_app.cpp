/*
 * Runs the program as one modal dialog that lives on OnRun's stack, and filters the application's
 * events so that the dialog gets its keys first.
 */
#include "app/talvek_calibration_app.h"

#include <wx/msgdlg.h>

#include "app/talvek_calibration_dlg.h"
#include "app/talvek_resources.h"
#include "wizard/wizard_texts.h"

bool CTalvekCalibrationApp::OnInit() {
    SetAppName("TalvekCalibration");
    LoadTalvekResources();
    return true;
}

int CTalvekCalibrationApp::OnRun() {
    CTalvekCalibrationDlg dialog;
    if (!dialog.IsCreated()) {
        wxMessageBox(wxString::FromUTF8(WINDOW_NOT_CREATED_TEXT),
                     wxString::FromUTF8(WINDOW_NOT_CREATED_CAPTION), wxOK | wxICON_ERROR);
        return 1;
    }
    // FilterEvent finds the dialog through the top window, so this is set before the modal loop
    // and cleared before the dialog is destroyed.
    SetTopWindow(&dialog);
    dialog.DoModal();
    SetTopWindow(nullptr);
    return 0;
}

int CTalvekCalibrationApp::FilterEvent(wxEvent& event) {
    auto* dialog = dynamic_cast<CTalvekCalibrationDlg*>(GetTopWindow());
    WizardKeyMessage message;
    if (dialog == nullptr || !dialog->TranslateKeyEvent(event, message)) {
        return Event_Skip;
    }
    return dialog->PreTranslateMessage(message) ? Event_Processed : Event_Skip;
}
