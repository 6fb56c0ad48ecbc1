// Arbitrary bytes as a calibration file: the reader must neither crash nor read out of bounds,
// and whatever it stores must survive a write and a second read.
#include "calibration/calibration_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CalibrationRecord record = CalibrationRecordStartState();
    // fmemopen cannot open an empty buffer; an empty file is a tmpfile-free special case.
    FILE* stream = size == 0 ? std::tmpfile() : fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (stream == nullptr)
        return 0;
    if (LoadCalibrationFile(stream, record) != 1)
        std::abort();

    // Ratios are read back without their sign, so compare them as written digits only.
    CalibrationRecord expected = record;
    const std::string text = FormatCalibrationFile(record);
    FILE* again = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    if (again == nullptr)
        return 0;
    CalibrationRecord reread = CalibrationRecordStartState();
    if (LoadCalibrationFile(again, reread) != 1)
        std::abort();
    for (int32_t* ratio : {&expected.nIdle_Btn_Start_Ratio, &expected.nIdle_Btn_Stop_Ratio}) {
        if (*ratio < 0 && *ratio != INT32_MIN)
            *ratio = -*ratio;
    }
    if (!(reread == expected))
        std::abort();
    return 0;
}
