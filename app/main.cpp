#include "app/talvek_calibration_app.h"
#include "common/standard_streams.h"

wxIMPLEMENT_APP_NO_MAIN(CTalvekCalibrationApp);

int main(int argc, char** argv) {
    // Before the display connection and the throttle are opened: neither may take the number
    // of a closed standard output or error and receive the toolkit's warnings.
    if (!OpenClosedStandardDescriptors())
        return 1;
    return wxEntry(argc, argv);
}
