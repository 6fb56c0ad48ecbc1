#include "calibration/parameter_diff.h"

#include <string>

#include <gtest/gtest.h>

namespace {

EepromImage PatternImage() {
    EepromImage image;
    for (int i = 0; i < EEPROM_SIZE; ++i)
        image.bytes[i] = static_cast<uint8_t>(0x40 + i);
    return image;
}

TEST(RestoreImage, TakesTheSlewCentresFromTheFilesInitialMinimums) {
    CalibrationRecord record = CalibrationRecordStartState();
    record.Initial_Min_SX = 0x7F12;
    record.Initial_Min_SY = 0x80AB;
    EepromImage image = RestoreImage(record);
    EXPECT_EQ(image.bytes[30], 0x7F);
    EXPECT_EQ(image.bytes[31], 0x12);
    EXPECT_EQ(image.bytes[32], 0x80);
    EXPECT_EQ(image.bytes[33], 0xAB);
}

// The bytes themselves are the image round trip's (calibration tests); here, what verify needs:
// a restore of a dump compares equal to the memory it was dumped from.
TEST(RestoreImage, OfADecodedMemoryComparesEqualToIt) {
    const EepromImage original = PatternImage();
    CalibrationRecord record = CalibrationRecordStartState();
    DecodeEepromImage(original, record);
    EXPECT_TRUE(CompareWrittenParameters(original, RestoreImage(record)).empty());
}

// Every parameter byte that the write covers, from the memory map of the parameter memory,
// written out here rather than taken from the table the comparison reads.
struct WrittenField {
    const char* field;
    int offset; // first byte
    int width;
};
constexpr WrittenField kWrittenFields[] = {
    {"TrimCenDZ", 18, 1},      {"Standard_DZ_SX", 20, 1}, {"Standard_DZ_SY", 21, 1},
    {"Standard_DZ_T", 22, 1},  {"Standard_DZ_RT", 23, 1}, {"Standard_DZ_LT", 24, 1},
    {"Idle_Btn_Start", 26, 2}, {"Idle_Btn_Stop", 28, 2},  {"Initial_Min_SX", 30, 2},
    {"Initial_Min_SY", 32, 2}, {"Initial_Min_T", 34, 2},  {"Initial_Min_RT", 36, 2},
    {"Initial_Min_LT", 38, 2}, {"IdleSize_RT", 40, 2},    {"IdleSize_LT", 42, 2},
    {"MultShifts_SX", 44, 1},  {"MultShifts_SY", 45, 1},  {"MultShifts_T", 46, 1},
    {"MultShifts_RT", 47, 1},  {"MultShifts_LT", 48, 1},  {"MultInit_SXP", 50, 1},
    {"MultInit_SXN", 51, 1},   {"MultInit_SYP", 52, 1},   {"MultInit_SYN", 53, 1},
    {"MultInit_TP", 54, 1},    {"MultInit_TN", 55, 1},    {"MultInit_RT", 56, 1},
    {"MultInit_LT", 57, 1},    {"Center_Area", 58, 2},    {"Center_Reduc", 60, 1},
    {"Center_Shift", 61, 1},   {"Center_BM", 62, 1},
};

const WrittenField* FieldAt(int offset) {
    for (const WrittenField& field : kWrittenFields) {
        if (offset >= field.offset && offset < field.offset + field.width)
            return &field;
    }
    return nullptr;
}

unsigned ValueAt(const EepromImage& image, const WrittenField& field) {
    unsigned value = image.bytes[field.offset];
    if (field.width == 2)
        value = value << 8 | image.bytes[field.offset + 1];
    return value;
}

// One byte of the memory flipped at a time, over all 63: a byte that the write covers is
// reported as its field (high and low byte of each word alike), with both values; any other
// byte is not. Compared as the raw images, and as verify and restore do: each image decoded
// into a record and encoded again for the write.
TEST(CompareWrittenParameters, NamesTheFieldOfEveryFlippedByte) {
    int written = 0;
    for (int offset = 0; offset < EEPROM_SIZE; ++offset) {
        SCOPED_TRACE("byte " + std::to_string(offset));
        const EepromImage original = PatternImage();
        EepromImage flipped = original;
        flipped.bytes[offset] ^= 0xFF;
        CalibrationRecord originalRecord = CalibrationRecordStartState();
        CalibrationRecord flippedRecord = CalibrationRecordStartState();
        DecodeEepromImage(original, originalRecord);
        DecodeEepromImage(flipped, flippedRecord);
        const std::vector<ParameterDifference> raw = CompareWrittenParameters(original, flipped);
        const std::vector<ParameterDifference> decoded =
            CompareWrittenParameters(RestoreImage(originalRecord), RestoreImage(flippedRecord));

        const WrittenField* field = FieldAt(offset);
        if (field == nullptr) {
            EXPECT_TRUE(raw.empty());
            EXPECT_TRUE(decoded.empty());
            continue;
        }
        ++written;
        for (const std::vector<ParameterDifference>* differences : {&raw, &decoded}) {
            ASSERT_EQ(differences->size(), 1u);
            const ParameterDifference& difference = differences->front();
            EXPECT_STREQ(difference.field, field->field);
            EXPECT_EQ(difference.offset, field->offset);
            EXPECT_EQ(difference.width, field->width);
            EXPECT_EQ(difference.expected, ValueAt(original, *field));
            EXPECT_EQ(difference.actual, ValueAt(flipped, *field));
        }
    }
    // Bytes 18 to 62 but for 19, 25 and 49.
    EXPECT_EQ(written, 42);
}

TEST(CompareWrittenParameters, PassesOverBytesOutsideTheWriteAndTheGaps) {
    EepromImage expected = PatternImage();
    EepromImage actual = expected;
    for (int offset : {0, 3, 7, 17, 19, 25, 49})
        actual.bytes[offset] ^= 0xFF;
    EXPECT_TRUE(CompareWrittenParameters(expected, actual).empty());
}

TEST(DescribeDifferences, ShowsBothValuesAtTheFieldsWidth) {
    EepromImage expected = {};
    EepromImage actual = {};
    expected.bytes[22] = 0x07;
    actual.bytes[22] = 0x05;
    expected.bytes[58] = 0x12;
    actual.bytes[59] = 0x34;
    EXPECT_EQ(DescribeDifferences(CompareWrittenParameters(expected, actual), "file", "memory"),
              "Standard_DZ_T (byte 22): memory 0x05, file 0x07, "
              "Center_Area (bytes 58-59): memory 0x0034, file 0x1200");
}

} // namespace
