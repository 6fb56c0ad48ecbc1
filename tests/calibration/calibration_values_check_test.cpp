// The strict check that talvek-cli restore and verify make of a calibration file: every memory
// value must fit its field's bytes, up to and including the field's largest value.

#include "calibration/calibration_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CheckCalibrationValues, TakesEachFieldUpToItsLargestValueAndNoFurther) {
    struct Case {
        const char* content;
        const char* problem; // nullptr: the file is sound
    };
    // Largest values by width, worked out by hand: 1 byte 255, 2 bytes 65535,
    // 3 bytes 16777215, 4 bytes 4294967295.
    const Case cases[] = {
        {"TrimCenDZ = 255;", nullptr},
        {"TrimCenDZ = 0xFF;", nullptr},
        {"TrimCenDZ = 0;", nullptr},
        // A leading 0 alone is no base: 05 is decimal; an x needs the 0 before it.
        {"TrimCenDZ = 05;", nullptr},
        {"TrimCenDZ = 1x5;", "line 1: the value of TrimCenDZ is not a number from 0 to 255 (0xFF)"},
        // The value starts right after the '=', with no blank before it.
        {"TrimCenDZ=x1;", "line 1: the value of TrimCenDZ is not a number from 0 to 255 (0xFF)"},
        {"TrimCenDZ = 256;", "line 1: the value of TrimCenDZ is not a number from 0 to 255 (0xFF)"},
        {"TrimCenDZ = 0x100;",
         "line 1: the value of TrimCenDZ is not a number from 0 to 255 (0xFF)"},
        {"Center_Area = 65535;", nullptr},
        {"Center_Area = 0xFFFF;", nullptr},
        {"Center_Area = 65536;",
         "line 1: the value of Center_Area is not a number from 0 to 65535 (0xFFFF)"},
        {"FW_Checksum = 16777215;", nullptr},
        {"FW_Checksum = 0x1000000;",
         "line 1: the value of FW_Checksum is not a number from 0 to 16777215 (0xFFFFFF)"},
        {"SerialNum = 4294967295;", nullptr},
        {"SerialNum = 0xFFFFFFFF;", nullptr},
        {"SerialNum = 4294967296;",
         "line 1: the value of SerialNum is not a number from 0 to 4294967295 (0xFFFFFFFF)"},
        {"// first\nMultInit_LT = 255;\nCenter_BM = 256;",
         "line 3: the value of Center_BM is not a number from 0 to 255 (0xFF)"},
        // What the tolerant reading passes over would leave a value unset or another's.
        {"TrimCenDZ = 1;\nTrimCenDZ_ = 2;", "line 2: TrimCenDZ_ names no parameter"},
        {"TrimCenDZ = 1;\n\nCenter_BM = 2\n// end\n",
         "line 3: the last statement has no ';' after it"},
        {"TrimCenDZ = 1; /* old:\nCenter_BM = 2;\n",
         "line 1: a comment opened with /* is never closed with */"},
        {"TrimCenDZ = 1; /* closed */ ;\r\n \t// end", nullptr},
        // A comment closed by the file's last two bytes, with no line end after it.
        {"TrimCenDZ = 1; /* closed */", nullptr},
        // A file that holds only a byte order mark holds no statement.
        {"\xEF\xBB\xBF", nullptr},
        // A statement is named by the line it starts on, not the line of its ';'.
        {"TrimCenDZ =\n 256;",
         "line 1: the value of TrimCenDZ is not a number from 0 to 255 (0xFF)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        std::string problem = "untouched";
        const int sound = CheckCalibrationValues(c.content, &problem);
        if (c.problem == nullptr) {
            EXPECT_EQ(sound, 1) << problem;
            EXPECT_EQ(problem, "untouched");
        } else {
            EXPECT_EQ(sound, 0);
            EXPECT_EQ(problem, c.problem);
        }
    }
}

// restore and verify take what a dump writes.
TEST(CheckCalibrationValues, TakesADump) {
    CalibrationRecord record = CalibrationRecordStartState();
    record.SerialNum = 0xFFFFFFFF;
    record.Center_Area = 0xFFFF;
    std::string problem;
    EXPECT_EQ(CheckCalibrationValues(FormatCalibrationFile(record), &problem), 1) << problem;
}

} // namespace

TEST(FindCalibrationFileProblems, ListsEveryProblemInFileOrder) {
    std::string elevenUnknownKeys;
    for (int k = 1; k <= 11; ++k)
        elevenUnknownKeys += "Key" + std::to_string(k) + " = 1;\n";
    struct Case {
        const char* what;
        std::string content;
        bool ratios;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {"ten named, the rest counted",
         elevenUnknownKeys,
         false,
         {"line 1: Key1 names no parameter", "line 2: Key2 names no parameter",
          "line 3: Key3 names no parameter", "line 4: Key4 names no parameter",
          "line 5: Key5 names no parameter", "line 6: Key6 names no parameter",
          "line 7: Key7 names no parameter", "line 8: Key8 names no parameter",
          "line 9: Key9 names no parameter", "line 10: Key10 names no parameter",
          "and 1 more statements like these"}},
        // The last C0 control and DEL are refused, also as a statement's first byte; '!' and '~'
        // next to them are printable.
        {"control characters at the ends of their ranges",
         "TrimCenDZ = 1\x1F;\x7F"
         "Center_BM = 1;\n!Trim~ = 1;",
         false,
         {"line 1: a statement holds the control character 0x1F",
          "line 1: a statement holds the control character 0x7F",
          "line 2: !Trim~ names no parameter"}},
        // Letters are digits only after 0x; a key past the 99 bytes kept is still cut short.
        {"a letter in a decimal value, a key of 120 bytes",
         "TrimCenDZ = 1a;\n" + std::string(120, 'K') + " = 1;",
         false,
         {"line 1: the value of TrimCenDZ is not a number from 0 to 255 (0xFF)",
          "line 2: " + std::string(40, 'K') + "... names no parameter"}},
        {"only a UTF-16 byte order mark",
         "\xFF\xFE",
         false,
         {"the file is UTF-16 text; save it as UTF-8 or plain ASCII"}},
        // One byte of a byte order mark, then text, is no byte order mark.
        {"a first byte 0xFF alone", "\xFFTrim = 1;", false, {"line 1: ?Trim names no parameter"}},
        {"a first byte 0xFE alone", "\xFETrim = 1;", false, {"line 1: ?Trim names no parameter"}},
        // A key set twice is named once for it, whatever its second value.
        {"a key set a second time with a value out of range",
         "TrimCenDZ = 1;\nTrimCenDZ = 256;",
         false,
         {"line 2: TrimCenDZ is set a second time (first on line 1)"}},
        {"big-endian UTF-16",
         std::string("\xFE\xFF\0T\0=\0001\0;", 10),
         false,
         {"the file is UTF-16 text; save it as UTF-8 or plain ASCII"}},
        // The tolerant reading keeps the value 1 of the 511 bytes it takes, not the 12 written.
        {"a statement longer than 511 bytes",
         std::string(498, ' ') + "TrimCenDZ = 1" + "2;",
         false,
         {"line 1: the value of TrimCenDZ is not a number from 0 to 255 (0xFF)"}},
        {"the ratios up to 2147483647 when asked for",
         "nIdle_Btn_Start_Ratio = 2147483647;\nnIdle_Btn_Stop_Ratio = 0x80000000;",
         true,
         {"line 2: the value of nIdle_Btn_Stop_Ratio is not a number from 0 to 2147483647 "
          "(0x7FFFFFFF)"}},
        {"the ratios unchecked otherwise",
         "nIdle_Btn_Start_Ratio = 2147483647;\nnIdle_Btn_Stop_Ratio = 0x80000000;",
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CalibrationStrictRules rules;
        rules.ratios = c.ratios;
        EXPECT_EQ(FindCalibrationFileProblems(c.content, rules), c.problems);
    }
}
