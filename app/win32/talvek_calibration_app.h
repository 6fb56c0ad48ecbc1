#pragma once
// The application object: opens the calibration dialog modally; the program ends when the
// dialog does.

#include <windows.h>

class CTalvekCalibrationApp {
public:
    // Runs the dialog; FALSE, so that no message loop of the application's own follows.
    BOOL InitInstance();
    // The program's exit status: 1 when the window could not be created.
    int ExitCode() const { return m_nExitCode; }

private:
    int m_nExitCode = 0;
};

extern CTalvekCalibrationApp theApp;
