// What talvek-cli prints of device names and why a file could not be read or saved.

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "cli/file_messages.h"
#include "common/printable_text.h"
#include "tests/cli/temp_dir.h"

namespace {

// An empty part is found at offset 0, so a table row with empty expected words would pass whatever
// the message says.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(PrintableText, ReplacesControlsAndBytesOutsideUtf8AndKeepsEverythingElse) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // Some literals are split because a hex escape takes every hex digit after it: "\x9B2Jz" in
    // one piece would read 9B2 as a single escape. The rows of neighbours pin the ends of the
    // replaced ranges: U+200D, U+202F, U+2065 and U+206A stand just outside them and must come
    // through unchanged.
    const Case cases[] = {
        {"plain", "Corvix Ostrel Throttle", "Corvix Ostrel Throttle"},
        {"C0 and DEL", "Stick\x1b[2J\r\nX\x7f", "Stick?[2J??X?"},
        {"BEL", "a\x07z", "a?z"},
        {"UTF-8 CSI U+009B",
         "a\xC2\x9B"
         "2Jz",
         "a?2Jz"},
        {"UTF-8 U+0080 and U+009F", "\xC2\x80\xC2\x9F", "??"},
        {"UTF-8 OSC U+009D with ST U+009C",
         "\xC2\x9D"
         "0;x\xC2\x9C",
         "?0;x?"},
        {"raw CSI byte",
         "a\x9B"
         "2Jz",
         "a?2Jz"},
        {"raw bytes 0x80 and 0x9F", "\x80\x9F", "??"},
        {"lead byte cut short before a C1 byte", "\xE2\x9B", "??"},
        {"overlong form of ESC", "\xC0\x9B", "??"},
        {"right-to-left override U+202E", "evil\xE2\x80\xAEtxt.exe", "evil?txt.exe"},
        {"embeddings U+202A..U+202D and pop U+202C",
         "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "????"},
        {"isolates U+2066..U+2069", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "????"},
        {"marks U+200E, U+200F and U+061C", "a\xE2\x80\x8E\xE2\x80\x8F\xD8\x9Cz", "a???z"},
        {"neighbours of the controls pass", "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
         "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
        {"raw byte 0xA0 and above", "a\xA0\xFF\xC2z", "a???z"},
        {"no-break space U+00A0 and e acute", "\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9"},
        {"three and four byte characters", "\xE2\x82\xAC \xF0\x9F\x8E\xAE",
         "\xE2\x82\xAC \xF0\x9F\x8E\xAE"},
        {"stray Latin-1 letter", "caf\xE9", "caf?"},
        {"last code point U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"one past U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"surrogates U+D800 and U+DFFF", "\xED\xA0\x80\xED\xBF\xBF", "??????"},
        {"their neighbours U+D7FF and U+E000 pass", "\xED\x9F\xBF\xEE\x80\x80",
         "\xED\x9F\xBF\xEE\x80\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrintableText(c.in), c.out) << c.name;
    }
}

// The file cal.txt is never created: its messages follow from the problem and errno passed in. The
// folder itself must exist, though, because saving onto it is reported as "it is a folder" even
// when errno says ENOENT.
TEST(FileMessages, NameTheRealCause) {
    TempDir temp;
    struct Case {
        const char* name;
        std::string message;
        std::string words;
    };
    const std::string file = temp / "cal.txt";
    // ENOENT reads differently by direction: on opening, the file is missing; on saving, which
    // would create the file, its folder is. The ELOOP and EIO rows expect the C library's own
    // error text, in glibc's English wording.
    const Case cases[] = {
        {"missing", DescribeFileProblem(file, CalibrationFileProblem::CannotOpen, ENOENT),
         "there is no such file; check the file name"},
        {"unreadable", DescribeFileProblem(file, CalibrationFileProblem::CannotOpen, EACCES),
         "permission denied"},
        {"other open error", DescribeFileProblem(file, CalibrationFileProblem::CannotOpen, ELOOP),
         "Too many levels of symbolic links"},
        {"folder", DescribeFileProblem(file, CalibrationFileProblem::NotRegular, 0),
         "not a regular file"},
        {"dump into a folder", DescribeSaveFailure(temp.path(), EISDIR),
         "it is a folder; name a file, such as " + temp.path() + "/calibration.txt"},
        {"dump into a folder, whatever errno", DescribeSaveFailure(temp.path(), ENOENT),
         "it is a folder"},
        {"dump into a missing folder", DescribeSaveFailure(temp / "none/cal.txt", ENOENT),
         "its folder does not exist"},
        {"dump without permission", DescribeSaveFailure(file, EACCES), "permission denied"},
        {"dump onto a full disk", DescribeSaveFailure(file, ENOSPC), "the disk is full"},
        {"dump with another error", DescribeSaveFailure(file, EIO), "Input/output error"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Contains(c.message, c.words)) << c.name << ": " << c.message;
    }
}

} // namespace
