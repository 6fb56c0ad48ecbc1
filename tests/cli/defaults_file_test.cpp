// The defaults file counts as loaded only when it sets every value the calibration takes from
// it, once, as a clean number that fits; otherwise the lookup says which file and what is wrong.

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "calibration/calibration_file.h"
#include "common/defaults_file.h"
#include "tests/cli/temp_dir.h"

namespace {

// Every key the calibration takes from the file, with the values a test reads back.
constexpr const char* COMPLETE =
    "// defaults\r\n"
    "TrimCenDZ = 0x10;\r\n"
    "Standard_DZ_SX = 0x04; Standard_DZ_SY = 4; Standard_DZ_T = 3;\r\n"
    "Standard_DZ_RT = 0x02; Standard_DZ_LT = 0x02;\r\n"
    "MultShifts_SX = 5; MultShifts_SY = 5; MultShifts_T = 6; MultShifts_RT = 7;\r\n"
    "MultShifts_LT = 8;\r\n"
    "Center_Area = 0x0400; Center_Reduc = 2; Center_Shift = 1; Center_BM = 3;\r\n";

// Fifteen keys, in the order the report lists them; problems are compared as whole strings, so
// order and punctuation count. The two nIdle_Btn ratios are absent because a file may leave them
// out and still load.
constexpr const char* ALL_KEYS_NOT_SET =
    "not set: TrimCenDZ, Standard_DZ_SX, Standard_DZ_SY, Standard_DZ_T, Standard_DZ_RT, "
    "Standard_DZ_LT, MultShifts_SX, MultShifts_SY, MultShifts_T, MultShifts_RT, MultShifts_LT, "
    "Center_Area, Center_Reduc, Center_Shift, Center_BM";

// Changes the first occurrence only. A `from` that is not in the text fails the test but still
// returns the text unchanged, since a function that returns a value cannot use ASSERT; without
// that check a row could quietly test the unmodified file.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Expects CR LF input. On each pair it writes `end` and steps once more to pass the LF, so
// "a\r\nb" with "\r" becomes "a\rb". Near the end of the text compare() looks at what is left, so
// a lone last character is simply copied.
std::string WithLineEnds(std::string text, const std::string& end) {
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 2, "\r\n") == 0) {
            out += end;
            ++at;
        } else {
            out += text[at];
        }
    }
    return out;
}

// Starts with the byte order mark FF FE, then writes each character as its low byte and a zero
// high byte: 'T' becomes 54 00. That holds for ASCII input only.
std::string Utf16LittleEndian(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Gives each test a fresh folder tree with the two places the tests write to: "work", which
// becomes the current folder and is looked in first, and "config", reached through
// XDG_CONFIG_HOME. The current folder and the environment belong to the whole process, so tests of
// this fixture must not run in parallel threads.
class DefaultsFileTest : public ::testing::Test {
protected:
    // The old folder is recorded before chdir because TearDown needs it to go back. The ASSERTs
    // stop a test whose setup failed, which would otherwise write its files into whatever folder
    // the process was started in.
    void SetUp() override {
        ASSERT_FALSE(m_temp.path().empty());
        std::filesystem::create_directories(m_temp / "work");
        std::filesystem::create_directories(m_temp / "config/talvek-calibration");
        ASSERT_EQ(getcwd(m_oldCwd, sizeof m_oldCwd), m_oldCwd);
        ASSERT_EQ(chdir((m_temp / "work").c_str()), 0);
    }
    // Runs before the members are destroyed, so the process has left the temporary tree by the
    // time m_temp goes.
    void TearDown() override { ASSERT_EQ(chdir(m_oldCwd), 0); }

    // Binary mode keeps CR, LF and NUL bytes as given. The stream replaces any earlier content
    // and, being a temporary, is closed at the end of the statement, so a load on the next line
    // sees the complete file. A relative path lands in "work".
    void Write(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }

    // Must stay declared before m_config, whose initializer builds its path from it: members are
    // initialized in order of declaration.
    TempDir m_temp;
    ScopedEnv m_config{"XDG_CONFIG_HOME", (m_temp / "config").c_str()};
    char m_oldCwd[4096] = {};
};

// Each form must give the same values: hex or decimal numbers, either line end, a byte order mark,
// comments and blanks inside a key, keys in any case, and empty statements between semicolons.
TEST_F(DefaultsFileTest, AFileThatSetsEveryValueCleanlyIsLoadedInAnyOfItsFreeForms) {
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"CR LF", COMPLETE},
        {"LF", WithLineEnds(COMPLETE, "\n")},
        {"byte order mark", "\xEF\xBB\xBF" + std::string(COMPLETE)},
        {"comments, blanks inside keys, any case",
         Replaced(Replaced(COMPLETE, "TrimCenDZ = 0x10;", "/* trim */ trim cen\tdz /**/ = 0x10;"),
                  "Center_BM = 3;", "CENTER_bm = 3; // last\r\n")},
        {"ratios",
         std::string(COMPLETE) + "nIdle_Btn_Start_Ratio = 25; nIdle_Btn_Stop_Ratio = 70;"},
        {"blank and comment after the last ';', empty statements",
         std::string(COMPLETE) + ";; \r\n /* end */ \r\n// done\r\n\t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write("talvek_calibration.txt", c.content);
        CalibrationRecord record;
        // A value no row contains, so the 0x10 checked below can only come from the load.
        record.TrimCenDZ = 0xEE;
        DefaultsFileReport report;
        ASSERT_EQ(LoadDefaultsFile(record, &report), 1);
        EXPECT_TRUE(report.problems.empty());
        EXPECT_EQ(record.TrimCenDZ, 0x10);
        EXPECT_EQ(record.Standard_DZ_SY, 4);
        EXPECT_EQ(record.MultShifts_LT, 8);
        EXPECT_EQ(record.Center_Area, 0x0400);
        EXPECT_EQ(record.Center_BM, 3);
        // Only the "ratios" row holds "= 25". In the others the key is missing, which is no
        // problem, and the ratio ends up at 33.
        EXPECT_EQ(record.nIdle_Btn_Start_Ratio,
                  c.content.find("= 25") != std::string::npos ? 25 : 33);
    }
}

TEST_F(DefaultsFileTest, AFileThatDoesNotSetEveryValueCleanlyIsNotLoadedAndSaysWhy) {
    const struct {
        const char* name;
        std::string content;
        std::vector<std::string> problems;
    } cases[] = {
        {"empty", "", {ALL_KEYS_NOT_SET}},
        {"UTF-16",
         Utf16LittleEndian(COMPLETE),
         {"the file is UTF-16 text; save it as UTF-8 or plain ASCII", ALL_KEYS_NOT_SET}},
        {"CR-only line ends: the first comment runs to the end",
         WithLineEnds(COMPLETE, "\r"),
         {ALL_KEYS_NOT_SET}},
        {"a missing ';'",
         Replaced(COMPLETE, "Center_Reduc = 2;", "Center_Reduc = 2"),
         {"line 7: the value of Center_Reduc is not a number from 0 to 255 (0xFF)",
          "not set: Center_Shift"}},
        {"the last ';' missing",
         Replaced(COMPLETE, "Center_BM = 3;", "Center_BM = 3"),
         {"line 7: the last statement has no ';' after it", "not set: Center_BM"}},
        {"a ratio after the last ';' without its own",
         std::string(COMPLETE) + "// ratios\r\nnIdle_Btn_Stop_Ratio = 80\r\n",
         {"line 9: the last statement has no ';' after it"}},
        {"a misspelt ratio key",
         std::string(COMPLETE) + "nIdle_Btn_Stop_Ratoi = 80;",
         {"line 8: nIdle_Btn_Stop_Ratoi names no parameter"}},
        {"an unknown key",
         std::string(COMPLETE) + "Comment = what ever;",
         {"line 8: Comment names no parameter"}},
        {"a value without a key",
         std::string(COMPLETE) + "\r\n = 5;",
         {"line 9: a value is given without a key"}},
        {"a key without '='",
         Replaced(COMPLETE, "Center_Shift = 1;", "Center_Shift 1;"),
         {"line 7: Center_Shift1 names no parameter", "not set: Center_Shift"}},
        {"a long key, cut short to 40 characters",
         std::string(COMPLETE) + "Standard_DZ_LT_and_a_few_more_words_to_make_it_long = 1;",
         {"line 8: Standard_DZ_LT_and_a_few_more_words_to_m... names no parameter"}},
        {"a key of 40 characters, shown whole",
         std::string(COMPLETE) + "Standard_DZ_LT_and_a_few_more_words_to_m = 1;",
         {"line 8: Standard_DZ_LT_and_a_few_more_words_to_m names no parameter"}},
        {"a key with bytes that are not ASCII",
         std::string(COMPLETE) + "Trim\xC3\xA9 = 1;",
         {"line 8: Trim?? names no parameter"}},
        {"an unclosed /* before the last statements",
         Replaced(COMPLETE, "Center_Area = 0x0400;", "/* centre Center_Area = 0x0400;"),
         {"line 7: a comment opened with /* is never closed with */",
          "not set: Center_Area, Center_Reduc, Center_Shift, Center_BM"}},
        {"an unclosed /* after every value",
         std::string(COMPLETE) + "/* nIdle_Btn_Stop_Ratio = 80;\r\n",
         {"line 8: a comment opened with /* is never closed with */"}},
        {"a decimal point",
         Replaced(COMPLETE, "Standard_DZ_SX = 0x04;", "Standard_DZ_SX = 3.5;"),
         {"line 3: the value of Standard_DZ_SX is not a number from 0 to 255 (0xFF)"}},
        {"too wide",
         Replaced(COMPLETE, "Center_Area = 0x0400;", "Center_Area = 0x10400;"),
         {"line 7: the value of Center_Area is not a number from 0 to 65535 (0xFFFF)"}},
        {"a minus sign",
         Replaced(COMPLETE, "Standard_DZ_LT = 0x02;", "Standard_DZ_LT = -2;"),
         {"line 4: the value of Standard_DZ_LT is not a number from 0 to 255 (0xFF)"}},
        {"no value",
         Replaced(COMPLETE, "MultShifts_T = 6;", "MultShifts_T = ;"),
         {"line 5: the value of MultShifts_T is not a number from 0 to 255 (0xFF)"}},
        {"a key twice",
         std::string(COMPLETE) + "multshifts_sx = 4;\r\n",
         {"line 8: MultShifts_SX is set a second time (first on line 5)"}},
        {"a NUL inside a value",
         Replaced(COMPLETE, "Center_Shift = 1;",
                  std::string("Center_Shift = 0x0\0"
                              "3;",
                              21)),
         {"line 7: a statement holds the control character 0x00", "not set: Center_Shift"}},
        {"a negative ratio",
         std::string(COMPLETE) + "nIdle_Btn_Stop_Ratio = -5;",
         {"line 8: the value of nIdle_Btn_Stop_Ratio is not a number from 0 to 2147483647 "
          "(0x7FFFFFFF)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write("talvek_calibration.txt", c.content);
        CalibrationRecord record;
        record.TrimCenDZ = 0xEE;
        DefaultsFileReport report;
        EXPECT_EQ(LoadDefaultsFile(record, &report), 0);
        // The report names the full path although the file was written under a relative name.
        EXPECT_EQ(report.path,
                  (std::filesystem::current_path() / "talvek_calibration.txt").string());
        // Compares the whole list, so an extra, missing or reordered problem fails too.
        EXPECT_EQ(report.problems, c.problems);
        EXPECT_FALSE(report.notAFile);
        // Most rows set TrimCenDZ to 0x10 correctly, and the record came in with 0xEE. Zero shows
        // that neither the good part of the file nor the caller's old value survives a refusal.
        EXPECT_EQ(record.TrimCenDZ, 0) << "nothing of a refused file is kept";
        EXPECT_EQ(record.nIdle_Btn_Start_Ratio, 33);
    }
}

// Walks one record and one report through a series of lookups, so every step also checks that
// nothing from the step before is left in them.
TEST_F(DefaultsFileTest, TheFirstFileThatIsThereDecides) {
    const std::string configured = m_temp / "config/talvek-calibration/talvek_calibration.txt";
    // 0x22 instead of 0x10 tells this file apart from any other copy of COMPLETE.
    Write(configured, Replaced(COMPLETE, "TrimCenDZ = 0x10;", "TrimCenDZ = 0x22;"));
    CalibrationRecord record;
    DefaultsFileReport report;
    ASSERT_EQ(LoadDefaultsFile(record, &report), 1) << "none in the working folder";
    EXPECT_EQ(record.TrimCenDZ, 0x22);
    EXPECT_EQ(report.path, configured);

    // A broken file in the working folder is not passed over for another one.
    Write("talvek_calibration.txt", "TrimCenDZ = 0x10;");
    // The file sets one key of fifteen, so it is refused, while the complete one in the config
    // folder stays unused. The record still holds 0x22 from the first load, and must be cleared to
    // 0.
    EXPECT_EQ(LoadDefaultsFile(record, &report), 0);
    EXPECT_EQ(report.path, (std::filesystem::current_path() / "talvek_calibration.txt").string());
    EXPECT_EQ(record.TrimCenDZ, 0);

    // The name has to be free first: create_directory does not replace a file.
    std::filesystem::remove("talvek_calibration.txt");
    std::filesystem::create_directory("talvek_calibration.txt");
    EXPECT_EQ(LoadDefaultsFile(record, &report), 0);
    EXPECT_EQ(report.problems, std::vector<std::string>{"it is a folder, not a file"});
    EXPECT_TRUE(report.notAFile);
    std::filesystem::remove("talvek_calibration.txt");
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. The lookup
    // has to recognise the pipe without such a wait, or the test would hang.
    ASSERT_EQ(mkfifo("talvek_calibration.txt", 0600), 0);
    EXPECT_EQ(LoadDefaultsFile(record, &report), 0);
    EXPECT_EQ(report.problems, std::vector<std::string>{"it is a named pipe (FIFO), not a file"});
    EXPECT_TRUE(report.notAFile);

    std::filesystem::remove("talvek_calibration.txt");
    std::filesystem::remove(configured);
    // The report still carries the path and problem of the pipe; a lookup that finds nothing must
    // empty the path.
    EXPECT_EQ(LoadDefaultsFile(record, &report), 0);
    EXPECT_TRUE(report.path.empty()) << "none there at all";
}

// Whatever stands under the name in the working folder and cannot be read is refused with what it
// is, not passed over as absent for the complete file further away.
TEST_F(DefaultsFileTest, WhatIsThereButCannotBeReadIsRefusedWithWhy) {
    // A complete file waits in the second place, so passing over the unreadable one would show up
    // as a return of 1 and TrimCenDZ at 0x10.
    const std::string configured = m_temp / "config/talvek-calibration/talvek_calibration.txt";
    Write(configured, COMPLETE);
    // `make` is a plain function pointer, so its lambdas capture nothing and get the name as an
    // argument. An ASSERT that fails inside one leaves only that lambda; the loop goes on with the
    // checks.
    struct Case {
        const char* what;
        void (*make)(const char* path);
        std::string problem;
        bool notAFile;
    };
    // notAFile is true only where the thing under the name is of the wrong kind. A file that is
    // too large, a link that cannot be followed and a failed read leave it false.
    const Case cases[] = {
        {"a device", [](const char* path) { ASSERT_EQ(symlink("/dev/null", path), 0); },
         "it is a device, not a file", true},
        {"a file over 1 MiB",
         [](const char* path) {
             std::ofstream(path, std::ios::binary) << COMPLETE;
             // Growing the file fills it with zero bytes up to 1048577, one more than the 1048576
             // allowed. The text in front is complete, but the size is what gets reported.
             std::filesystem::resize_file(path, 1024 * 1024 + 1);
         },
         "it is larger than 1 MiB", false},
        {"a link that leads back to itself",
         [](const char* path) { ASSERT_EQ(symlink(path, path), 0); },
         "it cannot be opened (Too many levels of symbolic links)", false},
        // Opened and taken for a regular file, but reading it fails (at address 0).
        {"a file whose bytes cannot be read",
         [](const char* path) { ASSERT_EQ(symlink("/proc/self/mem", path), 0); },
         "it cannot be read", false},
    };
    const std::string path = (std::filesystem::current_path() / "talvek_calibration.txt").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make("talvek_calibration.txt");
        CalibrationRecord record;
        DefaultsFileReport report;
        EXPECT_EQ(LoadDefaultsFile(record, &report), 0);
        // For the links, too, the path is the name that was looked up, not the target it leads to.
        EXPECT_EQ(report.path, path);
        EXPECT_EQ(report.problems, std::vector<std::string>{c.problem});
        EXPECT_EQ(report.notAFile, c.notAFile);
        EXPECT_EQ(record.TrimCenDZ, 0);
        // Removes the link itself, not what it points to, and frees the name: symlink() fails if
        // it is already taken.
        std::filesystem::remove("talvek_calibration.txt");
    }
}

// The sample that comes with the tool sets every value, also with a byte order mark.
TEST_F(DefaultsFileTest, TheSampleIsLoaded) {
    std::ifstream sample(TALVEK_SAMPLE_DEFAULTS, std::ios::binary);
    ASSERT_TRUE(sample.good()) << TALVEK_SAMPLE_DEFAULTS;
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    const std::string content((std::istreambuf_iterator<char>(sample)),
                              std::istreambuf_iterator<char>());
    for (const std::string& text : {content, "\xEF\xBB\xBF" + content}) {
        Write("talvek_calibration.txt", text);
        CalibrationRecord record;
        DefaultsFileReport report;
        EXPECT_EQ(LoadDefaultsFile(record, &report), 1)
            << ::testing::PrintToString(report.problems);
        EXPECT_EQ(record.TrimCenDZ, 0x10);
        EXPECT_EQ(record.Center_Area, 0x0400);
    }
}

// A file saved by a dump serves as a defaults file: every key it writes names a parameter, and
// nothing follows its last ';' but the line end.
TEST_F(DefaultsFileTest, ADumpIsLoaded) {
    // Starts from the record's start state and changes a few fields to values that can be
    // recognised after the round trip. SerialNum with all 32 bits set checks that a dump writes
    // even that in a form the loader accepts.
    CalibrationRecord dumped = CalibrationRecordStartState();
    dumped.TrimCenDZ = 0x10;
    dumped.Center_Area = 0x0400;
    dumped.SerialNum = 0xFFFFFFFF;
    dumped.nIdle_Btn_Stop_Ratio = 70;
    Write("talvek_calibration.txt", FormatCalibrationFile(dumped));
    CalibrationRecord record;
    DefaultsFileReport report;
    EXPECT_EQ(LoadDefaultsFile(record, &report), 1) << ::testing::PrintToString(report.problems);
    EXPECT_EQ(record.TrimCenDZ, 0x10);
    EXPECT_EQ(record.Center_Area, 0x0400);
    // Checked on its own because a ratio is optional: a dump that left it out would still load
    // with 1.
    EXPECT_EQ(record.nIdle_Btn_Stop_Ratio, 70);
}

} // namespace
