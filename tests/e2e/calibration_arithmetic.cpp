// Helper of the scripted calibration: a readable account of a parameter memory, and the check
// of the backup taken before the write. (What the write must hold is worked out by hand in the
// script itself, not here.)
//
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
    if (argc >= 2 && std::strcmp(argv[1], "describe") == 0) {
        return Describe(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "backup") == 0) {
        return Backup(argc, argv);
    }
    std::fprintf(stderr, "usage: calibration_arithmetic describe|backup ... (see the source)\n");
    return 2;
}
