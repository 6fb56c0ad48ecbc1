// Helper of the scripted calibration: what a calibration must write for a known set of
// movements, and a readable account of a parameter memory.
//
//   calibration_arithmetic expect DEFAULTS_FILE LT_MIN LT_MAX LT_CUR RT_MIN RT_MAX RT_CUR
//                          T_MIN T_MAX T_CUR SX_MIN SX_MAX SY_MIN SY_MAX CENTER_X CENTER_Y
//       prints parameter memory bytes 18..62 (hex, one line) that the calibration computes
//       from the defaults file and those axis extremes.
//   calibration_arithmetic describe B0 B1 ... B62
//       prints the 63 bytes as a table and the seven result lines they give.
//   calibration_arithmetic backup FILE B0 B1 ... B62
//       exits 0 when the calibration file FILE holds every parameter of those 63 bytes.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "calibration/calibration_compute.h"
#include "calibration/calibration_file.h"
#include "calibration/calibration_record.h"

namespace {

int ParseNumber(const char* text, unsigned long limit, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text, &end, 0);
    return end != text && *end == '\0' && value <= limit;
}

int Expect(int argc, char** argv) {
    constexpr int VALUES = 15;
    if (argc != 3 + VALUES) {
        std::fprintf(stderr, "expect takes a defaults file and %d axis values\n", VALUES);
        return 2;
    }
    uint16_t v[VALUES];
    for (int i = 0; i < VALUES; ++i) {
        unsigned long value = 0;
        if (!ParseNumber(argv[3 + i], 0xFFFF, value)) {
            std::fprintf(stderr, "\"%s\" is not an axis value 0..65535\n", argv[3 + i]);
            return 2;
        }
        v[i] = static_cast<uint16_t>(value);
    }
    CalibrationRecord record = CalibrationRecordStartState();
    FILE* defaults = std::fopen(argv[2], "rb");
    if (defaults == nullptr || !LoadCalibrationFile(defaults, record)) {
        std::fprintf(stderr, "cannot read the defaults file %s\n", argv[2]);
        return 2;
    }
    // The slew current values stay at the middle in a capture.
    const AxisCaptureSnapshot capture{{v[0], v[1], v[2]},
                                      {v[3], v[4], v[5]},
                                      {v[6], v[7], v[8]},
                                      {v[9], v[10], 0x8000},
                                      {v[11], v[12], 0x8000}};
    if (!ComputeCalibration(capture, record)) {
        std::fprintf(stderr, "these extremes hold no report\n");
        return 2;
    }
    const EepromImage image = EncodeEepromImage(record, v[13], v[14]);
    for (int offset = EEPROM_WRITE_FIRST; offset < EEPROM_SIZE; ++offset) {
        std::printf(offset == EEPROM_WRITE_FIRST ? "%02X" : " %02X", image.bytes[offset]);
    }
    std::printf("\n");
    return 0;
}

// The bytes come as the throttle's dump shows them: hex without 0x.
int ParseImage(char** bytes, EepromImage& image) {
    for (int i = 0; i < EEPROM_SIZE; ++i) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(bytes[i], &end, 16);
        if (end == bytes[i] || *end != '\0' || value > 0xFF) {
            std::fprintf(stderr, "\"%s\" is not a hex byte\n", bytes[i]);
            return 0;
        }
        image.bytes[i] = static_cast<uint8_t>(value);
    }
    return 1;
}

int Describe(int argc, char** argv) {
    if (argc != 2 + EEPROM_SIZE) {
        std::fprintf(stderr, "describe takes the %d parameter memory bytes\n", EEPROM_SIZE);
        return 2;
    }
    EepromImage image;
    if (!ParseImage(argv + 2, image)) {
        return 2;
    }
    std::printf("Parameter memory in the throttle:\n");
    for (int row = 0; row < EEPROM_SIZE; row += 16) {
        std::printf("  %02d:", row);
        for (int i = row; i < row + 16 && i < EEPROM_SIZE; ++i) {
            std::printf(" %02X", image.bytes[i]);
        }
        std::printf("\n");
    }
    CalibrationRecord record = CalibrationRecordStartState();
    DecodeEepromImage(image, record);
    std::printf("Calibration values:\n");
    for (const std::string& line : FormatCalibrationResults(record)) {
        // Two of the lines end in a line feed of their own.
        std::printf("  %s%s", line.c_str(), !line.empty() && line.back() == '\n' ? "" : "\n");
    }
    return 0;
}

int Backup(int argc, char** argv) {
    if (argc != 3 + EEPROM_SIZE) {
        std::fprintf(stderr, "backup takes a file and the %d parameter memory bytes\n",
                     EEPROM_SIZE);
        return 2;
    }
    EepromImage image;
    if (!ParseImage(argv + 3, image)) {
        return 2;
    }
    CalibrationRecord fromFile = CalibrationRecordStartState();
    if (!LoadCalibrationFile(std::fopen(argv[2], "rb"), fromFile)) {
        std::fprintf(stderr, "cannot read the backup %s\n", argv[2]);
        return 1;
    }
    // The ratios live in the file only; everything else must be the memory's.
    CalibrationRecord fromMemory = fromFile;
    DecodeEepromImage(image, fromMemory);
    if (!(fromFile == fromMemory)) {
        std::fprintf(stderr, "the backup %s does not hold that parameter memory\n", argv[2]);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "expect") == 0) {
        return Expect(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "describe") == 0) {
        return Describe(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "backup") == 0) {
        return Backup(argc, argv);
    }
    std::fprintf(stderr,
                 "usage: calibration_arithmetic expect|describe|backup ... (see the source)\n");
    return 2;
}
