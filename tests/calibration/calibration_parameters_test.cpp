// The parameter table against the record: every field exactly once, each entry reaching only
// its own field, and the lookup by file key.

#include "calibration/calibration_parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

TEST(CalibrationParameters, CoverEveryRecordFieldOnce) {
    // Set through the table, every field's bits end up set: no field is left out.
    CalibrationRecord viaTable{};
    for (const CalibrationParameter& parameter : kCalibrationParameters)
        parameter.set(viaTable, 0xFFFFFFFFu);
    CalibrationRecord ones;
    std::memset(&ones, 0xFF, sizeof ones);
    EXPECT_EQ(viaTable, ones);

    // And each entry reaches its own field only: no two entries share one.
    std::set<std::string> keys;
    for (const CalibrationParameter& parameter : kCalibrationParameters) {
        EXPECT_TRUE(keys.insert(parameter.key).second) << parameter.key;
        CalibrationRecord record{};
        parameter.set(record, 0x01020304u);
        for (const CalibrationParameter& other : kCalibrationParameters) {
            if (&other != &parameter) {
                EXPECT_EQ(other.get(record), 0u) << parameter.key << " reached " << other.key;
            }
        }
        EXPECT_NE(parameter.get(record), 0u) << parameter.key;
    }
}

TEST(CalibrationParameters, KeepTheFieldsWidthAndSign) {
    struct Case {
        const char* key;
        uint32_t stored;
        uint32_t read;
        int fileHexDigits;
    };
    const Case cases[] = {
        {"TrimCenDZ", 0x1234u, 0x34u, 2},
        {"Center_Area", 0x12345u, 0x2345u, 4},
        {"SerialNum", 0xDEADBEEFu, 0xDEADBEEFu, 8},
        {"nIdle_Btn_Start_Ratio", 0xFFFFFFF9u, 0xFFFFFFF9u, 0}, // -7
    };
    for (const Case& c : cases) {
        const CalibrationParameter* parameter = FindCalibrationParameter(c.key);
        ASSERT_NE(parameter, nullptr) << c.key;
        CalibrationRecord record{};
        parameter->set(record, c.stored);
        EXPECT_EQ(parameter->get(record), c.read) << c.key;
        EXPECT_EQ(parameter->fileHexDigits, c.fileHexDigits) << c.key;
    }
    CalibrationRecord record{};
    FindCalibrationParameter("nIdle_Btn_Start_Ratio")->set(record, 0xFFFFFFF9u);
    EXPECT_EQ(record.nIdle_Btn_Start_Ratio, -7);
}

TEST(CalibrationParameters, LookupIgnoresLetterCaseOnly) {
    const CalibrationParameter* parameter = FindCalibrationParameter("mULTINIT_sxp");
    ASSERT_NE(parameter, nullptr);
    EXPECT_STREQ(parameter->key, "MultInit_SXP");
    EXPECT_EQ(parameter->offset, 50);
    for (const char* unknown : {"MultInit_SX", "MultInit_SXPP", "", "Multinit SXP"})
        EXPECT_EQ(FindCalibrationParameter(unknown), nullptr) << unknown;
}

TEST(CalibrationParameters, MemoryRangesDoNotOverlap) {
    std::set<int> used;
    for (const CalibrationParameter& parameter : kCalibrationParameters) {
        if (parameter.offset < 0) {
            EXPECT_EQ(parameter.width, 0) << parameter.key;
            continue;
        }
        ASSERT_LE(parameter.offset + parameter.width, EEPROM_SIZE) << parameter.key;
        for (int byte = parameter.offset; byte < parameter.offset + parameter.width; ++byte)
            EXPECT_TRUE(used.insert(byte).second) << parameter.key << " byte " << byte;
    }
    // 45 written bytes less the three that hold nothing (19, 25, 49), and 0..7 below them.
    EXPECT_EQ(used.size(), 42u + 8u);
}

} // namespace
