/*
 * Pins down the text that a calibration record is written as, and shows that the loader can read
 * it back. Hand-written records are formatted and compared with complete expected files or with
 * selected lines, then saved to a temporary file and compared byte for byte. The round trip goes
 * from record to file to a zeroed record, with the lost minus sign of a ratio as the expected
 * difference. Expected files are kept with LF line ends and converted before comparing, because
 * the formatter produces CR LF.
 */
#include "calibration/calibration_file.h"
#include "tests/calibration/load_from_bytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Puts a CR before every LF without looking at what precedes it, so the input must have bare LF
// line ends; CR LF input would come out with two CRs.
std::string WithCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Drops every CR wherever it stands. On formatter output, where a CR comes only as part of a line
// end, this leaves the same text with LF line ends.
std::string WithoutCr(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != '\r')
            out += c;
    }
    return out;
}

// Binary mode keeps CR LF as it is on disk. A file that cannot be opened gives an empty string,
// which the comparisons in the callers then report.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Gives each test the path of an existing, empty file of its own, and removes that file
// afterwards.
class TempPath : public ::testing::Test {
protected:
    void SetUp() override {
        // The system's temporary folder: "/tmp" means nothing to Windows.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "talvek_calibration_XXXXXX").string();
        // mkstemp fills in the X characters in place and also creates the file, so the name is
        // already taken when the test starts.
        const int fd = mkstemp(pattern.data());
        ASSERT_GE(fd, 0);
        // Only the name is needed; the tests open the file again through it.
        close(fd);
        path = pattern;
    }
    void TearDown() override { std::remove(path.c_str()); }
    std::string path;
};

// The raw string begins directly after the parenthesis, so the first byte is the '/' of the
// comment. Apart from the two ratios, 33 and 66, every value is zero, which shows the zero
// padding: two, four or eight hexadecimal digits by field width. The ratios are decimal.
const char kStartStateFile[] = R"(/*
  Dravomek Talvek Throttle Calibration Tool - Output/Configuration file.
*/


FW_Checksum    = 0x00000000; // 00..02
SerialNum      = 0x00000000; // 03..06
TestPrgStatus  = 0x00;   // 07

TrimCenDZ      = 0x00;   // 18

Standard_DZ_SX = 0x00;   // 20
Standard_DZ_SY = 0x00;   // 21
Standard_DZ_T  = 0x00;   // 22
Standard_DZ_RT = 0x00;   // 23
Standard_DZ_LT = 0x00;   // 24

Idle_Btn_Start = 0x0000; // 26-27
Idle_Btn_Stop  = 0x0000; // 28-29

Initial_Min_SX = 0x0000; // 30-31
Initial_Min_SY = 0x0000; // 32-33
Initial_Min_T  = 0x0000; // 34-35
Initial_Min_RT = 0x0000; // 36-37
Initial_Min_LT = 0x0000; // 38-39

IdleSize_RT    = 0x0000; // 40-41
IdleSize_LT    = 0x0000; // 42-43

MultShifts_SX  = 0x00;   // 44
MultShifts_SY  = 0x00;   // 45
MultShifts_T   = 0x00;   // 46
MultShifts_RT  = 0x00;   // 47
MultShifts_LT  = 0x00;   // 48

MultInit_SXP   = 0x00;   // 50
MultInit_SXN   = 0x00;   // 51
MultInit_SYP   = 0x00;   // 52
MultInit_SYN   = 0x00;   // 53
MultInit_TP    = 0x00;   // 54
MultInit_TN    = 0x00;   // 55
MultInit_RT    = 0x00;   // 56
MultInit_LT    = 0x00;   // 57

Center_Area    = 0x0000; // 58-59

Center_Reduc   = 0x00;   // 60
Center_Shift   = 0x00;   // 61
Center_BM      = 0x00;   // 62

nIdle_Btn_Start_Ratio = 33;
nIdle_Btn_Stop_Ratio  = 66;

)";

// Every hexadecimal value made of letter digits only, each field its own value, so that
// lower-case digits, a swapped field or a sign-extended byte shows.
const char kLetterDigitsFile[] = R"(/*
  Dravomek Talvek Throttle Calibration Tool - Output/Configuration file.
*/


FW_Checksum    = 0xFACEBEAD; // 00..02
SerialNum      = 0xDECAFBAD; // 03..06
TestPrgStatus  = 0xFF;   // 07

TrimCenDZ      = 0xAB;   // 18

Standard_DZ_SX = 0xAC;   // 20
Standard_DZ_SY = 0xAD;   // 21
Standard_DZ_T  = 0xAE;   // 22
Standard_DZ_RT = 0xAF;   // 23
Standard_DZ_LT = 0xBA;   // 24

Idle_Btn_Start = 0xFFFF; // 26-27
Idle_Btn_Stop  = 0xBEEF; // 28-29

Initial_Min_SX = 0xCAFE; // 30-31
Initial_Min_SY = 0xFACE; // 32-33
Initial_Min_T  = 0xBEAD; // 34-35
Initial_Min_RT = 0xDEAF; // 36-37
Initial_Min_LT = 0xFADE; // 38-39

IdleSize_RT    = 0xACED; // 40-41
IdleSize_LT    = 0xBADE; // 42-43

MultShifts_SX  = 0xBB;   // 44
MultShifts_SY  = 0xBC;   // 45
MultShifts_T   = 0xBD;   // 46
MultShifts_RT  = 0xBE;   // 47
MultShifts_LT  = 0xBF;   // 48

MultInit_SXP   = 0xCA;   // 50
MultInit_SXN   = 0xCB;   // 51
MultInit_SYP   = 0xCC;   // 52
MultInit_SYN   = 0xCD;   // 53
MultInit_TP    = 0xCE;   // 54
MultInit_TN    = 0xCF;   // 55
MultInit_RT    = 0xDA;   // 56
MultInit_LT    = 0xDB;   // 57

Center_Area    = 0xDEED; // 58-59

Center_Reduc   = 0xDC;   // 60
Center_Shift   = 0xDD;   // 61
Center_BM      = 0xDE;   // 62

nIdle_Btn_Start_Ratio = 171;
nIdle_Btn_Stop_Ratio  = 205;

)";

// Holds the values of kLetterDigitsFile, so a change to one needs the same change to the other.
// The LT fields are set before the RT fields here while the file lists RT first; match them by
// name, not by position.
CalibrationRecord LetterDigits() {
    CalibrationRecord r{};
    r.FW_Checksum = 0xFACEBEAD;
    r.SerialNum = 0xDECAFBAD;
    r.TestPrgStatus = 0xFF;
    r.TrimCenDZ = 0xAB;
    r.Standard_DZ_SX = 0xAC;
    r.Standard_DZ_SY = 0xAD;
    r.Standard_DZ_T = 0xAE;
    r.Standard_DZ_LT = 0xBA;
    r.Standard_DZ_RT = 0xAF;
    r.Idle_Btn_Start = 0xFFFF;
    r.Idle_Btn_Stop = 0xBEEF;
    r.Initial_Min_SX = 0xCAFE;
    r.Initial_Min_SY = 0xFACE;
    r.Initial_Min_T = 0xBEAD;
    r.Initial_Min_LT = 0xFADE;
    r.Initial_Min_RT = 0xDEAF;
    r.IdleSize_LT = 0xBADE;
    r.IdleSize_RT = 0xACED;
    r.MultShifts_SX = 0xBB;
    r.MultShifts_SY = 0xBC;
    r.MultShifts_T = 0xBD;
    r.MultShifts_LT = 0xBF;
    r.MultShifts_RT = 0xBE;
    r.MultInit_SXP = 0xCA;
    r.MultInit_SXN = 0xCB;
    r.MultInit_SYP = 0xCC;
    r.MultInit_SYN = 0xCD;
    r.MultInit_TP = 0xCE;
    r.MultInit_TN = 0xCF;
    r.MultInit_LT = 0xDB;
    r.MultInit_RT = 0xDA;
    r.Center_Area = 0xDEED;
    r.Center_Reduc = 0xDC;
    r.Center_Shift = 0xDD;
    r.Center_BM = 0xDE;
    // In hexadecimal these are 0xAB and 0xCD, so a ratio printed in base 16 would not match the
    // decimal text.
    r.nIdle_Btn_Start_Ratio = 171;
    r.nIdle_Btn_Stop_Ratio = 205;
    return r;
}

// Every field distinct and using its full width, so that a swapped or truncated field shows.
CalibrationRecord Distinct() {
    CalibrationRecord r{};
    r.FW_Checksum = 0xF1234567;
    r.SerialNum = 0x89ABCDEF;
    // 0xFF here and 0xFFFF in Idle_Btn_Start have their top bits set; sign-extended they would
    // print as 0xFFFFFFFF, which the width test searches for.
    r.TestPrgStatus = 0xFF;
    r.TrimCenDZ = 0x81;
    r.Standard_DZ_SX = 0x02;
    r.Standard_DZ_SY = 0x03;
    r.Standard_DZ_T = 0x04;
    r.Standard_DZ_LT = 0x05;
    r.Standard_DZ_RT = 0x06;
    r.Idle_Btn_Start = 0xFFFF;
    r.Idle_Btn_Stop = 0x8001;
    r.Initial_Min_SX = 0x7F00;
    r.Initial_Min_SY = 0x8100;
    r.Initial_Min_T = 0x8200;
    // LT and RT differ in each pair, so exchanging the two when formatting or loading changes the
    // result.
    r.Initial_Min_LT = 0x0740;
    r.Initial_Min_RT = 0x0940;
    r.IdleSize_LT = 0x0F88;
    r.IdleSize_RT = 0x1066;
    r.MultShifts_SX = 4;
    r.MultShifts_SY = 3;
    r.MultShifts_T = 0x90;
    r.MultShifts_LT = 0x91;
    r.MultShifts_RT = 0x92;
    r.MultInit_SXP = 0xDF;
    r.MultInit_SXN = 0xB8;
    r.MultInit_SYP = 0x8D;
    r.MultInit_SYN = 0x7C;
    r.MultInit_TP = 0x93;
    r.MultInit_TN = 0x94;
    r.MultInit_LT = 0x96;
    r.MultInit_RT = 0x98;
    r.Center_Area = 0xC0DE;
    r.Center_Reduc = 0xA1;
    r.Center_Shift = 0xA2;
    r.Center_BM = 0xA3;
    // The largest int32_t value, next to a ratio of zero, covers the longest positive number and
    // the shortest one.
    r.nIdle_Btn_Start_Ratio = 2147483647;
    r.nIdle_Btn_Stop_Ratio = 0;
    return r;
}

// Compares complete files, so a changed blank, comment, blank line or field order fails as well as
// a wrong value.
TEST(FormatCalibrationFile, ExactText) {
    const struct {
        const char* what;
        CalibrationRecord record;
        const char* text;
    } cases[] = {
        {"start state", CalibrationRecordStartState(), kStartStateFile},
        {"letter digits in every field", LetterDigits(), kLetterDigitsFile},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatCalibrationFile(c.record), WithCrLf(c.text)) << c.what;
}

// INT32_MIN is the edge case: its magnitude 2147483648 does not fit an int32_t, so it cannot be
// printed by negating the value in that type.
CalibrationRecord NegativeRatios() {
    CalibrationRecord record = CalibrationRecordStartState();
    record.nIdle_Btn_Start_Ratio = -5;
    record.nIdle_Btn_Stop_Ratio = INT32_MIN;
    return record;
}

// A checksum as the parameter memory holds it: 24 bits.
CalibrationRecord DecodedChecksum() {
    // Multi-byte values are stored high byte first: bytes 0 to 2 give 0xABCDEF, printed with two
    // leading zeros as 0x00ABCDEF, and bytes 30 and 31 give Initial_Min_SX = 0x7FF0.
    EepromImage image;
    image.bytes[0] = 0xAB;
    image.bytes[1] = 0xCD;
    image.bytes[2] = 0xEF;
    image.bytes[30] = 0x7F;
    image.bytes[31] = 0xF0;
    CalibrationRecord record = CalibrationRecordStartState();
    DecodeEepromImage(image, record);
    return record;
}

// Looks for selected pieces of the text instead of the whole. Pieces that end in two CR LF pairs
// also fix the blank line after a group, and those spanning several lines fix the order, such as
// RT before LT.
TEST(FormatCalibrationFile, EachValueAtTheWidthOfItsField) {
    const struct {
        const char* what;
        CalibrationRecord record;
        std::vector<const char*> lines;
    } cases[] = {
        {"full-width values",
         Distinct(),
         {
             "FW_Checksum    = 0xF1234567; // 00..02\r\n",
             "SerialNum      = 0x89ABCDEF; // 03..06\r\n",
             "TestPrgStatus  = 0xFF;   // 07\r\n\r\n",
             "Idle_Btn_Start = 0xFFFF; // 26-27\r\n",
             "Initial_Min_RT = 0x0940; // 36-37\r\n",
             "Initial_Min_LT = 0x0740; // 38-39\r\n\r\n",
             ("MultShifts_T   = 0x90;   // 46\r\nMultShifts_RT  = 0x92;   // 47\r\n"
              "MultShifts_LT  = 0x91;   // 48\r\n"),
             "MultInit_RT    = 0x98;   // 56\r\nMultInit_LT    = 0x96;   // 57\r\n",
             "Center_Area    = 0xC0DE; // 58-59\r\n",
             "nIdle_Btn_Start_Ratio = 2147483647;\r\nnIdle_Btn_Stop_Ratio  = 0;\r\n\r\n",
         }},
        {"negative ratios with a minus sign",
         NegativeRatios(),
         {"nIdle_Btn_Start_Ratio = -5;\r\n", "nIdle_Btn_Stop_Ratio  = -2147483648;\r\n"}},
        {"decoded checksum with leading zeros",
         DecodedChecksum(),
         {"FW_Checksum    = 0x00ABCDEF;", "Initial_Min_SX = 0x7FF0;"}},
    };
    // The last check in this loop applies to every case, so a new case must not use a 32-bit value
    // that starts with 0xFFFFFF, which would be found although it is printed correctly.
    for (const auto& c : cases) {
        const std::string text = FormatCalibrationFile(c.record);
        for (const char* line : c.lines)
            EXPECT_NE(text.find(line), std::string::npos) << c.what << ": " << line;
        // No 8- or 16-bit field is printed sign-extended.
        EXPECT_EQ(text.find("0xFFFFFF"), std::string::npos) << c.what;
    }
}

TEST_F(TempPath, SaveWritesTheFormattedBytes) {
    // Distinct builds the same record at each call, so the saved file and the text formatted below
    // have the same source.
    ASSERT_EQ(SaveCalibrationFile(path.c_str(), Distinct()), 1);
    const std::string written = ReadWholeFile(path);
    EXPECT_EQ(written, FormatCalibrationFile(Distinct()));
    // CR LF line ends whatever the platform, and a bare LF nowhere.
    for (size_t i = 0; i < written.size(); ++i) {
        if (written[i] == '\n') {
            // The test for i > 0 comes first because an LF at offset 0 has no byte before it to
            // look at.
            ASSERT_TRUE(i > 0 && written[i - 1] == '\r') << "offset " << i;
        }
    }
    // The file ends with a blank line: the line end of the last ratio, then an empty line.
    EXPECT_EQ(written.substr(written.size() - 4), "\r\n\r\n");
}

TEST_F(TempPath, SaveEmptiesAnExistingFile) {
    {
        // The inner block closes the stream, so all 5000 bytes are on disk before the save. The
        // formatted file is much shorter, so a save that wrote over the old bytes without emptying
        // the file would leave a tail of 'z'.
        std::ofstream out(path, std::ios::binary);
        out << std::string(5000, 'z');
    }
    ASSERT_EQ(SaveCalibrationFile(path.c_str(), CalibrationRecordStartState()), 1);
    EXPECT_EQ(ReadWholeFile(path), WithCrLf(kStartStateFile));
}

// Saving and loading gives back the record; a negative ratio comes back without its sign.
TEST_F(TempPath, SaveLoadRoundTrip) {
    CalibrationRecord negative = Distinct();
    negative.nIdle_Btn_Start_Ratio = -33;
    negative.nIdle_Btn_Stop_Ratio = INT32_MIN;
    // The formatter writes -33 with its sign and the parser skips the '-', so 33 comes back.
    CalibrationRecord negativeReadBack = negative;
    negativeReadBack.nIdle_Btn_Start_Ratio = 33;
    negativeReadBack.nIdle_Btn_Stop_Ratio = INT32_MIN; // 2147483648 wraps back to itself

    const struct {
        const char* what;
        CalibrationRecord saved;
        CalibrationRecord expected;
    } cases[] = {
        {"start state", CalibrationRecordStartState(), CalibrationRecordStartState()},
        {"distinct full-width fields", Distinct(), Distinct()},
        {"negative ratios", negative, negativeReadBack},
    };
    for (const auto& c : cases) {
        // All cases use the same path, so each save also has to replace the file of the case
        // before.
        ASSERT_EQ(SaveCalibrationFile(path.c_str(), c.saved), 1) << c.what;
        // Starts from zeros and not from the start state, so the ratios 33 and 66 of the first
        // case can only come from the file.
        CalibrationRecord loaded{};
        FILE* stream = std::fopen(path.c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        // The loader closes the stream, so there is no fclose here, and the next case can write
        // the file again.
        ASSERT_EQ(LoadCalibrationFile(stream, loaded), 1) << c.what;
        EXPECT_EQ(loaded, c.expected) << c.what;
    }
}

TEST(LoadCalibrationFile, ReadsLfOnlyFilesAlike) {
    // The same text is loaded twice, with its CRs and without. Each result is compared with the
    // original record and not just with the other, so a mistake common to both would still show.
    const std::string crlf = FormatCalibrationFile(Distinct());
    CalibrationRecord fromCrLf{}, fromLf{};
    ASSERT_EQ(LoadFromBytes(crlf, fromCrLf), 1);
    ASSERT_EQ(LoadFromBytes(WithoutCr(crlf), fromLf), 1);
    EXPECT_EQ(fromCrLf, Distinct());
    EXPECT_EQ(fromLf, Distinct());
}

// Covers a failure while writing, one while opening, and a null path; each returns 0. Buffered
// output may meet the full device only when it is flushed or closed, so those steps count toward
// the result too.
TEST(SaveCalibrationFile, ReportsFailures) {
#ifndef _WIN32
    // /dev/full opens but every write fails with "no space left". Windows has no such file.
    EXPECT_EQ(SaveCalibrationFile("/dev/full", Distinct()), 0);
#endif
    // The directory does not exist, so the file cannot be created and the save fails before
    // anything is written.
    EXPECT_EQ(SaveCalibrationFile("/nonexistent-dir/talvek.txt", Distinct()), 0);
    EXPECT_EQ(SaveCalibrationFile(nullptr, Distinct()), 0);
}

} // namespace
