#include "cli/parameter_diff.h"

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

TEST(CompareWrittenParameters, NamesEachDifferingFieldOnce) {
    struct Case {
        int offset;
        const char* field;
        int width;
    };
    const Case cases[] = {
        {18, "TrimCenDZ", 1},      {22, "Standard_DZ_T", 1},  {23, "Standard_DZ_RT", 1},
        {27, "Idle_Btn_Start", 2}, {30, "Initial_Min_SX", 2}, {33, "Initial_Min_SY", 2},
        {36, "Initial_Min_RT", 2}, {47, "MultShifts_RT", 1},  {56, "MultInit_RT", 1},
        {58, "Center_Area", 2},    {62, "Center_BM", 1},
    };
    for (const Case& c : cases) {
        EepromImage expected = PatternImage();
        EepromImage actual = expected;
        actual.bytes[c.offset] ^= 0xFF;
        std::vector<ParameterDifference> differences = CompareWrittenParameters(expected, actual);
        ASSERT_EQ(differences.size(), 1u) << "byte " << c.offset;
        EXPECT_STREQ(differences[0].field, c.field);
        EXPECT_EQ(differences[0].width, c.width);
    }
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
