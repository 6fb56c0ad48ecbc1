#include "calibration/calibration_file.h"

#include <cstdio>
#include <string>

namespace {

// Every line feed goes out as CR LF, so that a file is byte-identical whichever system wrote it.
void AppendWithCrLf(std::string& out, const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n')
            out += '\r';
        out += text[i];
    }
}

template <typename Value> void AppendLine(std::string& out, const char* format, Value value) {
    char line[128]; // the longest statement is under 40 characters
    const int length = std::snprintf(line, sizeof line, format, value);
    if (length > 0 && static_cast<size_t>(length) < sizeof line)
        AppendWithCrLf(out, line, static_cast<size_t>(length));
}

// 8- and 16-bit fields widen without sign extension, so "%.2X" and "%.4X" print exactly
// their width.
unsigned Hex(unsigned value) {
    return value;
}

} // namespace

std::string FormatCalibrationFile(const CalibrationRecord& r) {
    std::string out;
    out.reserve(1400);
    static const char header[] =
        "/*\n  Dravomek Talvek Throttle Calibration Tool - Output/Configuration file.\n*/\n\n\n";
    AppendWithCrLf(out, header, sizeof header - 1);
    AppendLine(out, "FW_Checksum    = 0x%.8X; // 00..02\n", Hex(r.FW_Checksum));
    AppendLine(out, "SerialNum      = 0x%.8X; // 03..06\n", Hex(r.SerialNum));
    AppendLine(out, "TestPrgStatus  = 0x%.2X;   // 07\n\n", Hex(r.TestPrgStatus));
    AppendLine(out, "TrimCenDZ      = 0x%.2X;   // 18\n\n", Hex(r.TrimCenDZ));
    AppendLine(out, "Standard_DZ_SX = 0x%.2X;   // 20\n", Hex(r.Standard_DZ_SX));
    AppendLine(out, "Standard_DZ_SY = 0x%.2X;   // 21\n", Hex(r.Standard_DZ_SY));
    AppendLine(out, "Standard_DZ_T  = 0x%.2X;   // 22\n", Hex(r.Standard_DZ_T));
    AppendLine(out, "Standard_DZ_RT = 0x%.2X;   // 23\n", Hex(r.Standard_DZ_RT));
    AppendLine(out, "Standard_DZ_LT = 0x%.2X;   // 24\n\n", Hex(r.Standard_DZ_LT));
    AppendLine(out, "Idle_Btn_Start = 0x%.4X; // 26-27\n", Hex(r.Idle_Btn_Start));
    AppendLine(out, "Idle_Btn_Stop  = 0x%.4X; // 28-29\n\n", Hex(r.Idle_Btn_Stop));
    AppendLine(out, "Initial_Min_SX = 0x%.4X; // 30-31\n", Hex(r.Initial_Min_SX));
    AppendLine(out, "Initial_Min_SY = 0x%.4X; // 32-33\n", Hex(r.Initial_Min_SY));
    AppendLine(out, "Initial_Min_T  = 0x%.4X; // 34-35\n", Hex(r.Initial_Min_T));
    AppendLine(out, "Initial_Min_RT = 0x%.4X; // 36-37\n", Hex(r.Initial_Min_RT));
    AppendLine(out, "Initial_Min_LT = 0x%.4X; // 38-39\n\n", Hex(r.Initial_Min_LT));
    AppendLine(out, "IdleSize_RT    = 0x%.4X; // 40-41\n", Hex(r.IdleSize_RT));
    AppendLine(out, "IdleSize_LT    = 0x%.4X; // 42-43\n\n", Hex(r.IdleSize_LT));
    AppendLine(out, "MultShifts_SX  = 0x%.2X;   // 44\n", Hex(r.MultShifts_SX));
    AppendLine(out, "MultShifts_SY  = 0x%.2X;   // 45\n", Hex(r.MultShifts_SY));
    AppendLine(out, "MultShifts_T   = 0x%.2X;   // 46\n", Hex(r.MultShifts_T));
    AppendLine(out, "MultShifts_RT  = 0x%.2X;   // 47\n", Hex(r.MultShifts_RT));
    AppendLine(out, "MultShifts_LT  = 0x%.2X;   // 48\n\n", Hex(r.MultShifts_LT));
    AppendLine(out, "MultInit_SXP   = 0x%.2X;   // 50\n", Hex(r.MultInit_SXP));
    AppendLine(out, "MultInit_SXN   = 0x%.2X;   // 51\n", Hex(r.MultInit_SXN));
    AppendLine(out, "MultInit_SYP   = 0x%.2X;   // 52\n", Hex(r.MultInit_SYP));
    AppendLine(out, "MultInit_SYN   = 0x%.2X;   // 53\n", Hex(r.MultInit_SYN));
    AppendLine(out, "MultInit_TP    = 0x%.2X;   // 54\n", Hex(r.MultInit_TP));
    AppendLine(out, "MultInit_TN    = 0x%.2X;   // 55\n", Hex(r.MultInit_TN));
    AppendLine(out, "MultInit_RT    = 0x%.2X;   // 56\n", Hex(r.MultInit_RT));
    AppendLine(out, "MultInit_LT    = 0x%.2X;   // 57\n\n", Hex(r.MultInit_LT));
    AppendLine(out, "Center_Area    = 0x%.4X; // 58-59\n\n", Hex(r.Center_Area));
    AppendLine(out, "Center_Reduc   = 0x%.2X;   // 60\n", Hex(r.Center_Reduc));
    AppendLine(out, "Center_Shift   = 0x%.2X;   // 61\n", Hex(r.Center_Shift));
    AppendLine(out, "Center_BM      = 0x%.2X;   // 62\n\n", Hex(r.Center_BM));
    AppendLine(out, "nIdle_Btn_Start_Ratio = %d;\n", static_cast<int>(r.nIdle_Btn_Start_Ratio));
    AppendLine(out, "nIdle_Btn_Stop_Ratio  = %d;\n\n", static_cast<int>(r.nIdle_Btn_Stop_Ratio));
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
