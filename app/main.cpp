#include "app/talvek_calibration_app.h"

wxIMPLEMENT_APP(CTalvekCalibrationApp);
