/*
 * Runs the program from entry to exit: standard descriptors first, then the common controls, then
 * the modal dialog, whose failure to open becomes the exit status.
 */
#include "app/win32/talvek_calibration_app.h"

#include <commctrl.h>

#include "app/win32/talvek_calibration_dlg.h"
#include "common/standard_streams.h"
#include "wizard/wizard_texts.h"

CTalvekCalibrationApp theApp;

BOOL CTalvekCalibrationApp::InitInstance() {
    INITCOMMONCONTROLSEX controls = {};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    CTalvekCalibrationDlg dialog;
    // Cancelling is no failure: IDOK and IDCANCEL both leave the exit status at 0.
    if (dialog.DoModal() == -1) {
        MessageBoxA(nullptr, WINDOW_NOT_CREATED_TEXT, WINDOW_NOT_CREATED_CAPTION,
                    MB_OK | MB_ICONERROR);
        m_nExitCode = 1;
    }
    return FALSE;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    if (!OpenClosedStandardDescriptors())
        return 1;
    theApp.InitInstance();
    return theApp.ExitCode();
}
