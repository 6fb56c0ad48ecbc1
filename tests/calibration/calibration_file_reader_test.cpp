/*
 * Checks how calibration text becomes record fields, first one statement at a time and then as
 * whole streams. The statement tests pass a string straight to ParseCalibrationStatement and look
 * at the field it should reach. The stream tests go through LoadCalibrationFile, directly or by
 * LoadFromBytes, and cover comments, the 511-byte statement limit and the return value. Both start
 * from the record made by Marked, so a field that should stay untouched can be told from one that
 * was written.
 */
#include "calibration/calibration_file.h"
#include "tests/calibration/load_from_bytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
int pipe(int fds[2]) {
    // Binary mode keeps the C run time from translating line ends in the bytes sent through the
    // pipe; 4096 is the buffer size asked for.
    return _pipe(fds, 4096, _O_BINARY);
}
#endif

// A record whose fields all differ from anything a test writes, so an untouched field shows.
CalibrationRecord Marked() {
    CalibrationRecord record = CalibrationRecordStartState();
    record.SerialNum = 0xDEADBEEF;
    record.TestPrgStatus = 0xEE;
    record.Center_Area = 0xEEEE;
    return record;
}

// One table row for fields of different widths. Exactly one of the four member pointers is set and
// the rest are null; which one is set tells Read the type of the field.
struct StatementCase {
    const char* statement;
    uint32_t CalibrationRecord::*wide;
    uint16_t CalibrationRecord::*word;
    uint8_t CalibrationRecord::*byte;
    int32_t CalibrationRecord::*ratio;
    int64_t expected;
};

// This builder and the three after it each fill one pointer slot, so a row cannot name two fields
// and the compiler rejects a field of the wrong type.
StatementCase Wide(const char* s, uint32_t CalibrationRecord::*f, int64_t v) {
    return {s, f, nullptr, nullptr, nullptr, v};
}
StatementCase Word(const char* s, uint16_t CalibrationRecord::*f, int64_t v) {
    return {s, nullptr, f, nullptr, nullptr, v};
}
StatementCase Byte(const char* s, uint8_t CalibrationRecord::*f, int64_t v) {
    return {s, nullptr, nullptr, f, nullptr, v};
}
StatementCase Ratio(const char* s, int32_t CalibrationRecord::*f, int64_t v) {
    return {s, nullptr, nullptr, nullptr, f, v};
}

// Widening to 64 bits keeps signed and unsigned results apart: 0xFFFFFFFF in a uint32_t field
// reads as 4294967295, in a ratio field as -1. The ratio is the fallback and is not tested for
// null, so a row needs one pointer set.
int64_t Read(const CalibrationRecord& r, const StatementCase& c) {
    if (c.wide)
        return r.*c.wide;
    if (c.word)
        return r.*c.word;
    if (c.byte)
        return r.*c.byte;
    return r.*c.ratio;
}

using R = CalibrationRecord;

TEST(ParseCalibrationStatement, StoresValuesAsTheFormatReadsThem) {
    // Characters that are no digits are skipped, so "-5" gives 5 and "1 = 2" gives 12. An 'x'
    // switches to base 16 but keeps what was read: "20x1" is 20 * 16 + 1 = 321 = 0x141. Values too
    // large keep their low bits: 65537 in 16 bits is 1, and 4294967297 in 32 bits is 1.
    const StatementCase cases[] = {
        Byte("Standard_DZ_LT = 5", &R::Standard_DZ_LT, 5),
        Byte("standard_dz_lt=6", &R::Standard_DZ_LT, 6),
        Byte("STANDARD_DZ_RT = 0x07", &R::Standard_DZ_RT, 7),
        Byte("Stan dard_\tDZ_\r\nLT = 8", &R::Standard_DZ_LT, 8),
        Byte("TrimCenDZ = 0x1FF", &R::TrimCenDZ, 0xFF),
        Word("Center_Area = 0x12345", &R::Center_Area, 0x2345),
        Word("Idle_Btn_Start = 65537", &R::Idle_Btn_Start, 1),
        Wide("SerialNum = -5", &R::SerialNum, 5),
        Wide("SerialNum = 1 2", &R::SerialNum, 12),
        Wide("SerialNum = 12abc", &R::SerialNum, 12),
        Wide("SerialNum = 0x1g2", &R::SerialNum, 0x12),
        Wide("SerialNum = 0X1f", &R::SerialNum, 0x1F),
        Byte("TrimCenDZ = 0xab", &R::TrimCenDZ, 0xAB),
        Word("Center_Area = 0xABcd", &R::Center_Area, 0xABCD),
        Wide("SerialNum = 0xfedcba98", &R::SerialNum, 0xFEDCBA98),
        // The characters next to the letter ranges are no digits.
        Wide("SerialNum = 0x@a`f{G", &R::SerialNum, 0xAF),
        Wide("SerialNum = 20x1", &R::SerialNum, 0x141),
        Wide("SerialNum =", &R::SerialNum, 0),
        Wide("SerialNum = 1 = 2", &R::SerialNum, 12),
        Wide("SerialNum = 4294967297", &R::SerialNum, 1),
        Wide("FW_Checksum = 0xFFFFFFFF", &R::FW_Checksum, 0xFFFFFFFF),
        Wide("FW_Checksum = 0x123456789", &R::FW_Checksum, 0x23456789),
        Ratio("nIdle_Btn_Start_Ratio = 0xFFFFFFFF", &R::nIdle_Btn_Start_Ratio, -1),
        Ratio("nIdle_Btn_Stop_Ratio = -40", &R::nIdle_Btn_Stop_Ratio, 40),
        Ratio("nIdle_Btn_Stop_Ratio = 2147483648", &R::nIdle_Btn_Stop_Ratio, INT32_MIN),
    };
    for (const StatementCase& c : cases) {
        // A new record for each row, so a value stored by one row cannot make a later one pass.
        CalibrationRecord record = Marked();
        ParseCalibrationStatement(c.statement, record);
        EXPECT_EQ(Read(record, c), c.expected) << c.statement;
    }
}

TEST(ParseCalibrationStatement, IgnoresWhatNamesNoFieldOrHasNoValue) {
    // Both keys are 100 characters long. The second begins with a real field name, so it would
    // wrongly match if only its first nine characters were compared.
    const std::string longKey = std::string(100, 'S') + " = 1";
    const std::string cutKey = "SerialNum" + std::string(91, 'x') + "=1"; // 100 characters
    const char* statements[] = {
        nullptr, // a caller with no statement at all
        "",      "SerialNum 5",   "SerialNum",    "Serial_Num = 5", "SerialNumber = 5",
        "= 5",   longKey.c_str(), cutKey.c_str(),
    };
    for (const char* statement : statements) {
        CalibrationRecord record = Marked();
        ParseCalibrationStatement(statement, record);
        // Comparing the whole record also catches a store into some unrelated field.
        EXPECT_EQ(record, Marked()) << statement;
    }
}

struct FileCase {
    const char* what;
    std::string content;
    uint32_t serialNum;    // expected SerialNum (Marked() has 0xDEADBEEF)
    uint8_t testPrgStatus; // expected TestPrgStatus (Marked() has 0xEE)
};

// Puts blanks in front, so the statement ends exactly at the given length: "SerialNum = 8" has 13
// characters, and length 511 adds 498 blanks. The length must not be below the statement's size,
// or the unsigned subtraction wraps to a huge count.
std::string Padded(const std::string& statement, size_t length) {
    return std::string(length - statement.size(), ' ') + statement;
}

TEST(LoadCalibrationFile, CutsStatementsAndDropsComments) {
    using namespace std::string_literals;
    // A statement is parsed at its ';' or when 511 bytes are held, and in the latter case the next
    // byte is dropped. With 512 padded bytes the dropped one is the '8', which leaves "SerialNum =
    // " and so the value 0. The s suffix on the NUL row keeps the bytes after the NUL in the
    // string.
    const FileCase cases[] = {
        {"plain", "SerialNum = 5;\nTestPrgStatus = 3;\n", 5, 3},
        {"CR LF line ends", "SerialNum = 5;\r\nTestPrgStatus = 3;\r\n", 5, 3},
        {"later statement wins", "SerialNum = 5; SerialNum = 6;", 6, 0xEE},
        {"no ';' after the last", "SerialNum = 5;\nTestPrgStatus = 3", 5, 0xEE},
        {"';' in a block comment", "SerialNum /* ; */ = 5;", 5, 0xEE},
        {"';' in a line comment", "SerialNum // ;\n = 5;", 5, 0xEE},
        {"comment between key and '='", "Serial/* x */Num = 7;", 7, 0xEE},
        {"line comment ends at LF only", "// a\r SerialNum = 5;\nTestPrgStatus = 3;", 0xDEADBEEF,
         3},
        {"line comment to the end", "SerialNum = 1; // TestPrgStatus = 3;", 1, 0xEE},
        {"unterminated block comment", "SerialNum = 1; /* SerialNum = 2;", 1, 0xEE},
        {"comments do not nest", "/* /* */ SerialNum = 3;", 3, 0xEE},
        {"'/*/' opens only", "/*/ SerialNum = 3; */ TestPrgStatus = 4;", 0xDEADBEEF, 4},
        {"'//' inside a block comment", "/* // */ SerialNum = 3;", 3, 0xEE},
        {"'/*' inside a line comment", "// /*\nSerialNum = 3;", 3, 0xEE},
        {"lone '/' is a statement byte", "SerialNum = 1/2;", 12, 0xEE},
        {"'/' as the last byte", "SerialNum = 1;/", 1, 0xEE},
        {"'*' '/' outside a comment", "SerialNum = 1*/2;", 12, 0xEE},
        {"NUL ends the parsed text", "SerialNum = 1\0 2;TestPrgStatus = 3;"s, 1, 3},
        {"full buffer, next byte lost", Padded("TestPrgStatus = 9", 511) + "X" + "SerialNum = 5;",
         5, 9},
        {"blanks count toward the 511", std::string(511, '\n') + "X" + "SerialNum = 5;", 5, 0xEE},
        {"511 bytes then ';' is one statement", Padded("SerialNum = 8", 511) + ";", 8, 0xEE},
        {"the 512th byte is lost", Padded("SerialNum = 8", 512) + ";", 0, 0xEE},
    };
    for (const FileCase& c : cases) {
        CalibrationRecord record = Marked();
        ASSERT_EQ(LoadFromBytes(c.content, record), 1) << c.what;
        EXPECT_EQ(record.SerialNum, c.serialNum) << c.what;
        EXPECT_EQ(record.TestPrgStatus, c.testPrgStatus) << c.what;
    }
}

TEST(LoadCalibrationFile, EmptyFileChangesNothing) {
    CalibrationRecord record = Marked();
    // An empty file counts as loaded and returns 1, unlike a missing stream or one of unknown
    // length, which return 0.
    EXPECT_EQ(LoadFromBytes("", record), 1);
    EXPECT_EQ(record, Marked());
}

TEST(LoadCalibrationFile, UnknownLengthChangesNothingAndClosesTheStream) {
    // A pipe cannot seek, so its length cannot be found.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The pipe holds a complete, valid statement, so a loader that read on without knowing the
    // length would set SerialNum to 5 and fail the comparison.
    ASSERT_EQ(write(fds[1], "SerialNum = 5;", 14), 14);
    // From here the stream owns the read end. LoadCalibrationFile closes it even when it fails, so
    // the test itself closes only the write end.
    FILE* stream = fdopen(fds[0], "rb");
    ASSERT_NE(stream, nullptr);

    CalibrationRecord record = Marked();
    EXPECT_EQ(LoadCalibrationFile(stream, record), 0);
    EXPECT_EQ(record, Marked());

    // With the read end closed, writing to the pipe fails.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    errno = 0;
    // With SIGPIPE ignored, the write returns -1 instead of ending the process. If the loader had
    // left the read end open, this one byte would be accepted.
    EXPECT_EQ(write(fds[1], "x", 1), -1);
#ifndef _WIN32
    EXPECT_EQ(errno, EPIPE); // the Windows C run time reports another number
#endif
    close(fds[1]);
}

TEST(LoadCalibrationFile, NoStreamFails) {
    CalibrationRecord record = Marked();
    EXPECT_EQ(LoadCalibrationFile(nullptr, record), 0);
    EXPECT_EQ(record, Marked());
}

} // namespace
