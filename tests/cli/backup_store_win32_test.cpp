// The Windows backup store, under Wine: the folder under the local application data, files
// created anew with the same bytes as on Linux, never one overwritten, the listing.

#include "common/backup_store.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "calibration/calibration_file.h"

namespace {

// A private folder under the system's temporary folder, removed when the fixture ends.
class WinTempDir {
public:
    // The process ID keeps two test runs apart and the static counter two fixtures in one process,
    // so with process 512 the first folder ends in "talvek-backup-test-512-1". GetTempPathA
    // returns a path that already ends in a backslash, so none is added.
    WinTempDir() {
        char base[MAX_PATH + 1] = {};
        GetTempPathA(sizeof base, base);
        static int counter = 0;
        path_ = std::string(base) + "talvek-backup-test-" + std::to_string(GetCurrentProcessId()) +
                "-" + std::to_string(++counter);
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    // The error_code overload reports a failed removal without throwing, since an exception
    // leaving a destructor would end the whole test program.
    ~WinTempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would delete the folder on its own destruction while the first object still uses it.
    WinTempDir(const WinTempDir&) = delete;
    WinTempDir& operator=(const WinTempDir&) = delete;

    // Only joins text: the name may span several levels, and none of them is created here.
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

// Binary mode keeps CR LF pairs as stored, which the byte comparisons below depend on. A file that
// cannot be opened reads as an empty string.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

CalibrationRecord SampleRecord() {
    CalibrationRecord record = CalibrationRecordStartState();
    // Backup names begin with this number as eight hex digits, here 00ABCDEF.
    record.SerialNum = 0x00ABCDEF;
    record.FW_Checksum = 0x123456;
    record.Standard_DZ_T = 7;
    return record;
}

// 2026-12-16 21:30:00 UTC
constexpr time_t SAMPLE_TIME = 1797456600;

TEST(BackupDirectoryPathWin32, IsUnderTheLocalApplicationData) {
    const char* localAppData = getenv("LOCALAPPDATA");
    // Must stop the test here, because building a std::string from a null pointer below is
    // undefined.
    ASSERT_NE(localAppData, nullptr);
    EXPECT_EQ(BackupDirectoryPath(), std::string(localAppData) + "\\TalvekCalibration\\backups");
}

TEST(SaveBackupFileWin32, MakesTheFoldersAndWritesTheDumpBytesUnchanged) {
    WinTempDir temp;
    // None of these three levels exists yet, so the save has to create the parents as well.
    const std::string directory = temp / "Local\\TalvekCalibration\\backups";
    std::string path, error;
    ASSERT_EQ(SaveBackupFile(directory, SampleRecord(), SAMPLE_TIME, &path, &error), 1) << error;

    EXPECT_EQ(path, directory + "\\00ABCDEF-20261216T213000Z.txt");
    // Written as bytes: the file's CR LF line ends must not gain a second CR.
    const std::string content = ReadWhole(path);
    EXPECT_EQ(content, FormatCalibrationFile(SampleRecord()));
    EXPECT_NE(content.find("SerialNum      = 0x00ABCDEF; // 03..06\r\n"), std::string::npos);
    EXPECT_EQ(content.find("\r\r"), std::string::npos);
}

TEST(SaveBackupFileWin32, NeverOverwritesAFileAtTheName) {
    WinTempDir temp;
    const std::string directory = temp / "backups";
    std::string error;
    ASSERT_EQ(EnsureBackupDirectory(directory, &error), 1) << error;
    // The name the save would choose first for this serial number and time.
    const std::string taken = directory + "\\00ABCDEF-20261216T213000Z.txt";
    { std::ofstream(taken, std::ios::binary) << "keep me"; }

    CalibrationRecord second = SampleRecord();
    // A value unlike the sample's lets the last check tell the second record's file from the
    // third's.
    second.Standard_DZ_T = 9;
    std::string path2, path3;
    ASSERT_EQ(SaveBackupFile(directory, second, SAMPLE_TIME, &path2, &error), 1) << error;
    ASSERT_EQ(SaveBackupFile(directory, SampleRecord(), SAMPLE_TIME, &path3, &error), 1) << error;

    // The suffix counts from 2, the planted file being the first of that name.
    EXPECT_EQ(path2, directory + "\\00ABCDEF-20261216T213000Z-2.txt");
    EXPECT_EQ(path3, directory + "\\00ABCDEF-20261216T213000Z-3.txt");
    EXPECT_EQ(ReadWhole(taken), "keep me");
    EXPECT_EQ(ReadWhole(path2), FormatCalibrationFile(second));
}

TEST(SaveBackupFileWin32, FailsWithAMessageWhenAFileIsInTheFoldersWay) {
    // The plain file stands where a parent of the backup folder belongs, so creation fails partway
    // down the path.
    WinTempDir temp;
    { std::ofstream(temp / "TalvekCalibration") << "x"; }
    std::string path, error;
    EXPECT_EQ(SaveBackupFile(temp / "TalvekCalibration\\backups", SampleRecord(), SAMPLE_TIME,
                             &path, &error),
              0);
    EXPECT_NE(error.find("cannot create the backup folder"), std::string::npos) << error;
    EXPECT_NE(error.find("a file of that name is in the way"), std::string::npos) << error;

    // A relative folder is refused as well.
    EXPECT_EQ(EnsureBackupDirectory("relative\\backups", &error), 0);
}

// The time in the name ranks before the serial number: FFFFFFFF from 2026 precedes 00000001 from
// 2025.
TEST(ListBackupsWin32, NewestFirstPassingOverFoldersAndOtherNames) {
    WinTempDir temp;
    const std::string directory = temp / "backups";
    std::string error;
    ASSERT_EQ(EnsureBackupDirectory(directory, &error), 1) << error;
    for (const char* name : {"00000001-20251231T235959Z.txt", "00000001-20260101T000000Z-2.txt",
                             "FFFFFFFF-20260101T000000Z.txt", "README.txt"})
        std::ofstream(directory + "\\" + name) << "x";
    // A folder with a well-formed backup name and the latest date, which would head the list if
    // folders were counted.
    CreateDirectoryA((directory + "\\00000003-20280101T000000Z.txt").c_str(), nullptr);

    std::vector<BackupEntry> entries;
    ASSERT_EQ(ListBackups(directory, &entries, &error), 1) << error;
    std::vector<std::string> order;
    for (const BackupEntry& entry : entries)
        order.push_back(entry.fileName);
    EXPECT_EQ(order, (std::vector<std::string>{
                         "00000001-20260101T000000Z-2.txt",
                         "FFFFFFFF-20260101T000000Z.txt",
                         "00000001-20251231T235959Z.txt",
                     }));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].path, directory + "\\00000001-20260101T000000Z-2.txt");

    // One stale entry stays in the vector, so finding it empty afterwards proves that the listing
    // clears its output. A folder that was never made counts as success with no backups.
    entries.resize(1);
    EXPECT_EQ(ListBackups(temp / "never-made", &entries, &error), 1);
    EXPECT_TRUE(entries.empty());
}

} // namespace
