#pragma once
// Feeds a calibration file's content to the loader through a real stream, as the dialog does.

#include <cstdio>
#include <string>

#include "calibration/calibration_file.h"

// The loader's result, or -1 when no temporary stream could be made.
inline int LoadFromBytes(const std::string& content, CalibrationRecord& record) {
    FILE* stream = std::tmpfile();
    if (stream == nullptr)
        return -1;
    std::fwrite(content.data(), 1, content.size(), stream);
    std::rewind(stream);
    return LoadCalibrationFile(stream, record);
}
