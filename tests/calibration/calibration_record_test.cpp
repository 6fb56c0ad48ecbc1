/*
 * Checks both directions of the conversion between a CalibrationRecord and the byte image of the
 * parameter memory. The table kWrittenFields ties an offset and a width to a record member, and
 * the encode and the decode tests both walk it through SetField and GetField, so a field missing
 * from the table is missed by both. The slew minimums at 30..33 and the fields below byte 18 are
 * left out of it, because encoding treats them differently, and have checks of their own. The two
 * ratios are in no image byte; they must survive a decode unchanged.
 */
#include "calibration/calibration_record.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Where each parameter lives in the parameter memory, for both directions of the conversion.
struct FieldPlacement {
    const char* name;
    int offset;
    // Decides which member pointer is followed: 1 takes byte, 2 takes word. The other one is null,
    // and following it would be undefined behaviour, so width and pointer must agree.
    int width;
    uint32_t CalibrationRecord::*wide = nullptr;
    uint16_t CalibrationRecord::*word = nullptr;
    uint8_t CalibrationRecord::*byte = nullptr;
};

// Byte and Word set width and pointer together, which keeps the table's entries consistent; the
// three pointers are given in the order the struct declares them.
FieldPlacement Byte(const char* name, int offset, uint8_t CalibrationRecord::*field) {
    return {name, offset, 1, nullptr, nullptr, field};
}
FieldPlacement Word(const char* name, int offset, uint16_t CalibrationRecord::*field) {
    return {name, offset, 2, nullptr, field, nullptr};
}

// Every field that the write sends, with its offset in the image.
const std::vector<FieldPlacement> kWrittenFields = {
    Byte("TrimCenDZ", 18, &CalibrationRecord::TrimCenDZ),
    Byte("Standard_DZ_SX", 20, &CalibrationRecord::Standard_DZ_SX),
    Byte("Standard_DZ_SY", 21, &CalibrationRecord::Standard_DZ_SY),
    Byte("Standard_DZ_T", 22, &CalibrationRecord::Standard_DZ_T),
    Byte("Standard_DZ_RT", 23, &CalibrationRecord::Standard_DZ_RT),
    Byte("Standard_DZ_LT", 24, &CalibrationRecord::Standard_DZ_LT),
    Word("Idle_Btn_Start", 26, &CalibrationRecord::Idle_Btn_Start),
    Word("Idle_Btn_Stop", 28, &CalibrationRecord::Idle_Btn_Stop),
    Word("Initial_Min_T", 34, &CalibrationRecord::Initial_Min_T),
    Word("Initial_Min_RT", 36, &CalibrationRecord::Initial_Min_RT),
    Word("Initial_Min_LT", 38, &CalibrationRecord::Initial_Min_LT),
    Word("IdleSize_RT", 40, &CalibrationRecord::IdleSize_RT),
    Word("IdleSize_LT", 42, &CalibrationRecord::IdleSize_LT),
    Byte("MultShifts_SX", 44, &CalibrationRecord::MultShifts_SX),
    Byte("MultShifts_SY", 45, &CalibrationRecord::MultShifts_SY),
    Byte("MultShifts_T", 46, &CalibrationRecord::MultShifts_T),
    Byte("MultShifts_RT", 47, &CalibrationRecord::MultShifts_RT),
    Byte("MultShifts_LT", 48, &CalibrationRecord::MultShifts_LT),
    Byte("MultInit_SXP", 50, &CalibrationRecord::MultInit_SXP),
    Byte("MultInit_SXN", 51, &CalibrationRecord::MultInit_SXN),
    Byte("MultInit_SYP", 52, &CalibrationRecord::MultInit_SYP),
    Byte("MultInit_SYN", 53, &CalibrationRecord::MultInit_SYN),
    Byte("MultInit_TP", 54, &CalibrationRecord::MultInit_TP),
    Byte("MultInit_TN", 55, &CalibrationRecord::MultInit_TN),
    Byte("MultInit_RT", 56, &CalibrationRecord::MultInit_RT),
    Byte("MultInit_LT", 57, &CalibrationRecord::MultInit_LT),
    Word("Center_Area", 58, &CalibrationRecord::Center_Area),
    Byte("Center_Reduc", 60, &CalibrationRecord::Center_Reduc),
    Byte("Center_Shift", 61, &CalibrationRecord::Center_Shift),
    Byte("Center_BM", 62, &CalibrationRecord::Center_BM),
};

// A one-byte field keeps the low half of the value: 0xA55A is stored as 0x5A.
void SetField(CalibrationRecord& record, const FieldPlacement& field, uint16_t value) {
    if (field.width == 1)
        record.*field.byte = static_cast<uint8_t>(value);
    else
        record.*field.word = value;
}

// Widens both field sizes to uint32_t, so one comparison serves bytes and words.
uint32_t GetField(const CalibrationRecord& record, const FieldPlacement& field) {
    return field.width == 1 ? record.*field.byte : record.*field.word;
}

// Neighbouring bytes differ by 7 modulo 256, and as 7 is odd no value comes back within 256 bytes.
// A field read one byte off, or with its bytes swapped, therefore gives a different number. Byte
// 26 is 0xA0 + 182 = 342, kept as 0x56, and byte 27 is 0x5D.
EepromImage PatternImage() {
    EepromImage image;
    for (int i = 0; i < EEPROM_SIZE; ++i)
        image.bytes[i] = static_cast<uint8_t>(0xA0 + i * 7);
    return image;
}

TEST(CalibrationRecordStart, AllZeroButTheRatios) {
    const CalibrationRecord record = CalibrationRecordStartState();
    // Value-initialised to zero first, so another field that starts at something other than 0
    // makes the comparison fail.
    CalibrationRecord expected{};
    expected.nIdle_Btn_Start_Ratio = 33;
    expected.nIdle_Btn_Stop_Ratio = 66;
    EXPECT_EQ(record, expected);
}

TEST(EncodeEepromImage, StartStateWithMiddleSlewCentres) {
    const EepromImage image = EncodeEepromImage(CalibrationRecordStartState(), 0x8000, 0x8000);
    for (int i = 0; i < EEPROM_SIZE; ++i) {
        // 0x8000 goes out high byte first, as 0x80 then 0x00, so of bytes 30..33 just 30 and 32
        // are set. The ratios 33 and 66 in the record must leave no trace in the image.
        const uint8_t expected = (i == 30 || i == 32) ? 0x80 : 0x00;
        EXPECT_EQ(image.bytes[i], expected) << "byte " << i;
    }
}

// Each field, set alone, lands big-endian at its own offset and nowhere else.
TEST(EncodeEepromImage, EachFieldAtItsOffset) {
    for (const FieldPlacement& field : kWrittenFields) {
        CalibrationRecord record{};
        // The two halves differ, so swapped bytes show up. Center_Area must give 0xA5 at 58 and
        // 0x5A at 59, while a byte field such as TrimCenDZ gives 0x5A at 18.
        SetField(record, field, 0xA55A);
        const EepromImage image = EncodeEepromImage(record, 0, 0);
        for (int i = 0; i < EEPROM_SIZE; ++i) {
            uint8_t expected = 0;
            if (field.width == 1 && i == field.offset)
                expected = 0x5A;
            if (field.width == 2 && i == field.offset)
                expected = 0xA5;
            if (field.width == 2 && i == field.offset + 1)
                expected = 0x5A;
            EXPECT_EQ(image.bytes[i], expected) << field.name << ", byte " << i;
        }
    }
}

TEST(EncodeEepromImage, SlewCentresReplaceTheSlewMinimums) {
    CalibrationRecord record = CalibrationRecordStartState();
    const EepromImage before = EncodeEepromImage(record, 0x1234, 0xABCD);
    EXPECT_EQ(before.bytes[30], 0x12);
    EXPECT_EQ(before.bytes[31], 0x34);
    EXPECT_EQ(before.bytes[32], 0xAB);
    EXPECT_EQ(before.bytes[33], 0xCD);

    // Bytes 30..33 come from the two centre arguments, so changing the record's own minimums must
    // leave the image as it was.
    record.Initial_Min_SX = 0x1111;
    record.Initial_Min_SY = 0x2222;
    EXPECT_EQ(EncodeEepromImage(record, 0x1234, 0xABCD).bytes, before.bytes);
    // One step in the lowest bit of either centre has to reach the image: 0x1235 turns byte 31
    // from 0x34 into 0x35.
    EXPECT_NE(EncodeEepromImage(record, 0x1235, 0xABCD).bytes, before.bytes);
    EXPECT_NE(EncodeEepromImage(record, 0x1234, 0xABCE).bytes, before.bytes);
}

// Checksum, serial number and test status are never sent to the throttle.
TEST(EncodeEepromImage, NeverWritesTheFirstEighteenBytes) {
    CalibrationRecord record{};
    // With all bits set, a single byte of these fields that leaks into the image is non-zero and
    // gets noticed.
    record.FW_Checksum = 0xFFFFFFFF;
    record.SerialNum = 0xFFFFFFFF;
    record.TestPrgStatus = 0xFF;
    const EepromImage image = EncodeEepromImage(record, 0, 0);
    for (int i = 0; i < EEPROM_WRITE_FIRST; ++i)
        EXPECT_EQ(image.bytes[i], 0) << "byte " << i;
}

TEST(DecodeEepromImage, EachFieldFromItsOffset) {
    const EepromImage image = PatternImage();
    CalibrationRecord record{};
    DecodeEepromImage(image, record);
    for (const FieldPlacement& field : kWrittenFields) {
        // Words are put together high byte first: Idle_Btn_Start at 26 reads 0x56 and 0x5D, giving
        // 0x565D.
        uint32_t expected = image.bytes[field.offset];
        if (field.width == 2)
            expected = expected << 8 | image.bytes[field.offset + 1];
        EXPECT_EQ(GetField(record, field), expected) << field.name;
    }
    // Decoding does fill the slew minimums from the image, although encoding ignores them.
    EXPECT_EQ(record.Initial_Min_SX, image.bytes[30] << 8 | image.bytes[31]);
    EXPECT_EQ(record.Initial_Min_SY, image.bytes[32] << 8 | image.bytes[33]);
    EXPECT_EQ(record.TestPrgStatus, image.bytes[7]);
    // Byte 3 is widened before the shift because a byte promotes to int, where 0xB5 << 24 would
    // not fit. The pattern gives 0xB5BCC3CA.
    EXPECT_EQ(record.SerialNum, uint32_t{image.bytes[3]} << 24 | image.bytes[4] << 16 |
                                    image.bytes[5] << 8 | image.bytes[6]);
}

TEST(DecodeEepromImage, ChecksumHoldsTwentyFourBits) {
    EepromImage image;
    image.bytes[0] = 0x12;
    image.bytes[1] = 0x34;
    image.bytes[2] = 0x56;
    CalibrationRecord record{};
    // Preset to all ones so that a decoder which leaves the top byte alone would give 0xFF123456
    // and fail.
    record.FW_Checksum = 0xFFFFFFFF;
    DecodeEepromImage(image, record);
    EXPECT_EQ(record.FW_Checksum, 0x00123456u);
}

// Three different values expose a swap among T, RT and LT. The record is checked between decode
// and encode, since the same swap made in both directions would cancel out in the final bytes.
TEST(DecodeEepromImage, ShiftCountsFollowMemoryOrder) {
    EepromImage image;
    image.bytes[46] = 1;
    image.bytes[47] = 2;
    image.bytes[48] = 3;
    CalibrationRecord record{};
    DecodeEepromImage(image, record);
    EXPECT_EQ(record.MultShifts_T, 1);
    EXPECT_EQ(record.MultShifts_RT, 2);
    EXPECT_EQ(record.MultShifts_LT, 3);
    const EepromImage again = EncodeEepromImage(record, 0, 0);
    EXPECT_EQ(again.bytes[46], 1);
    EXPECT_EQ(again.bytes[47], 2);
    EXPECT_EQ(again.bytes[48], 3);
}

TEST(DecodeEepromImage, LeavesTheRatiosAlone) {
    CalibrationRecord record = CalibrationRecordStartState();
    // -7 is neither 0 nor the start value 33, so clearing the ratio and resetting it would both be
    // caught.
    record.nIdle_Btn_Start_Ratio = -7;
    DecodeEepromImage(PatternImage(), record);
    EXPECT_EQ(record.nIdle_Btn_Start_Ratio, -7);
    EXPECT_EQ(record.nIdle_Btn_Stop_Ratio, 66);
}

// Decoding then encoding with the decoded slew minimums as centres gives back bytes 18..62,
// apart from the bytes that hold no parameter.
TEST(EepromImageRoundTrip, ReproducesTheWrittenRange) {
    // The seed 0xFF gives the complement of the seed 0x00, so each bit is tried as 0 and as 1:
    // byte 18 is 0x9A with the one and 0x65 with the other.
    for (uint8_t seed : {uint8_t{0x00}, uint8_t{0x5A}, uint8_t{0xFF}}) {
        EepromImage image;
        for (int i = 0; i < EEPROM_SIZE; ++i)
            image.bytes[i] = static_cast<uint8_t>(seed ^ (i * 37));
        CalibrationRecord record{};
        DecodeEepromImage(image, record);
        // The decoded minimums have to be handed back as centres; with other values bytes 30..33
        // would not match.
        const EepromImage again =
            EncodeEepromImage(record, record.Initial_Min_SX, record.Initial_Min_SY);
        for (int i = EEPROM_WRITE_FIRST; i < EEPROM_SIZE; ++i) {
            // These are the gaps between the table's entries, at 18 to 20, 24 to 26 and 48 to 50.
            // The encoder leaves them 0 whatever the source image held.
            const bool unused = i == 19 || i == 25 || i == 49;
            EXPECT_EQ(again.bytes[i], unused ? 0 : image.bytes[i])
                << "seed " << int{seed} << ", byte " << i;
        }
    }
}

} // namespace
