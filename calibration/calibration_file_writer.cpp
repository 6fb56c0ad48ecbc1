#include "calibration/calibration_file.h"

#include <cstdio>
#include <string>

#include "calibration/calibration_parameters.h"

namespace {

// Every line feed goes out as CR LF, so that a file is byte-identical whichever system wrote it.
void AppendWithCrLf(std::string& out, const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n')
            out += '\r';
        out += text[i];
    }
}

// One statement as the defaults file has it: "Center_Area    = 0x0020; // 58-59", the value
// column padded so that the comments line up, the ratios in decimal.
void AppendParameter(std::string& out, const CalibrationParameter& parameter,
                     const CalibrationRecord& record) {
    const uint32_t value = parameter.get(record);
    char line[128]; // the longest statement is under 40 characters
    int length;
    if (parameter.fileHexDigits == 0) {
        length = std::snprintf(line, sizeof line, "%-21s = %d;\n", parameter.key,
                               static_cast<int>(static_cast<int32_t>(value)));
    } else {
        char assignment[16];
        std::snprintf(assignment, sizeof assignment, "0x%.*X;", parameter.fileHexDigits,
                      static_cast<unsigned>(value));
        const int last = parameter.offset + parameter.width - 1;
        char bytes[16];
        if (parameter.width == 1)
            std::snprintf(bytes, sizeof bytes, "%.2d", parameter.offset);
        else
            std::snprintf(bytes, sizeof bytes, parameter.width == 2 ? "%.2d-%.2d" : "%.2d..%.2d",
                          parameter.offset, last);
        length = std::snprintf(line, sizeof line, "%-14s = %-7s // %s\n", parameter.key, assignment,
                               bytes);
    }
    if (length > 0 && static_cast<size_t>(length) < sizeof line)
        AppendWithCrLf(out, line, static_cast<size_t>(length));
    if (parameter.fileGroupEnd)
        AppendWithCrLf(out, "\n", 1);
}

} // namespace

std::string FormatCalibrationFile(const CalibrationRecord& record) {
    std::string out;
    out.reserve(1400);
    static const char header[] =
        "/*\n  Dravomek Talvek Throttle Calibration Tool - Output/Configuration file.\n*/\n\n\n";
    AppendWithCrLf(out, header, sizeof header - 1);
    for (const CalibrationParameter& parameter : kCalibrationParameters)
        AppendParameter(out, parameter, record);
    return out;
}

int SaveCalibrationFile(const char* path, const CalibrationRecord& record) {
    if (path == nullptr)
        return 0;
    // Binary mode: the content already carries its CR LF line ends.
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return 0;
    const std::string content = FormatCalibrationFile(record);
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    // A full disk often shows only when the buffered bytes are flushed by the close.
    const bool closed = std::fclose(file) == 0;
    return written && closed ? 1 : 0;
}
