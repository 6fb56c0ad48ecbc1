/*
 * Checks how calibration backups are named, saved, parsed and listed, working on real files in
 * temporary folders. SampleRecord and SAMPLE_TIME fix the serial number and the second, so the
 * expected name 00ABCDEF-20261216T213000Z is known beforehand and a second save collides with the
 * first. Saving and listing both depend on the state of the backup folder, so tests that plant
 * files call EnsureBackupDirectory first. UnnamedFile, which takes its content before it gets a
 * name, is tested directly. The umask, the environment and the current folder belong to the whole
 * process, so tests that change them must not share it with others running at the same time.
 */
#include "common/backup_store.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "calibration/calibration_file.h"
#include "common/file_write_posix.h"
#include "tests/cli/temp_dir.h"

namespace {

// Binary mode keeps the bytes as stored, line ends included. A path that cannot be opened gives an
// empty string, not an error.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The mask drops the file type and keeps the permission, set-id and sticky bits. For a missing
// path stat leaves the zeroed struct alone and the result is 0, which matches none of the modes
// expected here. Links are followed.
mode_t ModeOf(const std::string& path) {
    struct stat info = {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Several fields are moved off their start values, the ratio from 33 to 40 among them, so a record
// that was never read from the file cannot pass for this one. The serial number has two leading
// zeros, which shows the padding in the file name.
CalibrationRecord SampleRecord() {
    CalibrationRecord record = CalibrationRecordStartState();
    record.SerialNum = 0x00ABCDEF;
    record.FW_Checksum = 0x123456;
    record.Standard_DZ_T = 7;
    record.Center_Area = 0xBEEF;
    record.nIdle_Btn_Start_Ratio = 40;
    return record;
}

// 2026-12-16 21:30:00 UTC
constexpr time_t SAMPLE_TIME = 1797456600;

TEST(BackupDirectoryPath, FollowsStateHomeOnlyWhenAbsolute) {
    struct Case {
        const char* stateHome;
        const char* home;
        const char* expected;
    };
    // A relative, empty or unset XDG_STATE_HOME counts as not given, and the path falls back to
    // .local/state under HOME. A slash at its end must not be doubled.
    const Case cases[] = {
        {"/var/state", "/home/pilot", "/var/state/talvek-calibration/backups"},
        {"/var/state/", "/home/pilot", "/var/state/talvek-calibration/backups"},
        {"relative/state", "/home/pilot", "/home/pilot/.local/state/talvek-calibration/backups"},
        {"", "/home/pilot", "/home/pilot/.local/state/talvek-calibration/backups"},
        {nullptr, "/home/pilot", "/home/pilot/.local/state/talvek-calibration/backups"},
    };
    for (const Case& c : cases) {
        ScopedEnv state("XDG_STATE_HOME", c.stateHome);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(BackupDirectoryPath(), c.expected)
            << "XDG_STATE_HOME=" << (c.stateHome ? c.stateHome : "(unset)");
    }
}

// The serial number is padded to eight digits, and the time is written without separators, so
// names of one serial number sort by time as text. Time 0 pins the result to UTC: in another time
// zone it would not read 1970-01-01 00:00:00.
TEST(BackupFileStem, SerialAsEightHexDigitsAndUtcTime) {
    EXPECT_EQ(BackupFileStem(0x00ABCDEF, SAMPLE_TIME), "00ABCDEF-20261216T213000Z");
    EXPECT_EQ(BackupFileStem(0xFFFFFFFF, 0), "FFFFFFFF-19700101T000000Z");
}

TEST(SaveBackupFile, CreatesOwnerOnlyFoldersAndFileWithTheDumpContent) {
    TempDir temp;
    // None of these three folders exists yet, so the save has to make each of them, and each is
    // checked for mode 0700 below.
    const std::string directory = temp / "state/talvek-calibration/backups";
    mode_t oldMask = umask(0); // a permissive umask must not widen the modes
    std::string path, error;
    int saved = SaveBackupFile(directory, SampleRecord(), SAMPLE_TIME, &path, &error);
    // Put back before the ASSERT, which leaves the test on failure and would otherwise hand a mask
    // of 0 to the tests that follow.
    umask(oldMask);
    ASSERT_EQ(saved, 1) << error;

    EXPECT_EQ(path, directory + "/00ABCDEF-20261216T213000Z.txt");
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(ModeOf(directory), 0700u);
    EXPECT_EQ(ModeOf(temp / "state/talvek-calibration"), 0700u);
    EXPECT_EQ(ModeOf(temp / "state"), 0700u);

    std::string content = ReadWhole(path);
    // Pins one line of the dump to the byte, with its column padding, its memory offsets and the
    // CR LF at the end.
    EXPECT_NE(content.find("SerialNum      = 0x00ABCDEF; // 03..06\r\n"), std::string::npos);
    // Begins at the start state, which differs from the sample, so equality shows that the values
    // came out of the file.
    CalibrationRecord readBack = CalibrationRecordStartState();
    ASSERT_EQ(LoadCalibrationFile(fopen(path.c_str(), "rb"), readBack), 1);
    EXPECT_EQ(readBack, SampleRecord());
}

// Three saves share serial number and second, so all three want the same name. The records differ
// in one field, which lets the contents be told apart afterwards.
TEST(SaveBackupFile, NeverOverwritesAnEarlierBackup) {
    TempDir temp;
    const std::string directory = temp / "backups";
    CalibrationRecord first = SampleRecord();
    CalibrationRecord second = SampleRecord();
    second.Standard_DZ_T = 9;
    CalibrationRecord third = SampleRecord();
    third.Standard_DZ_T = 11;

    std::string path1, path2, path3, error;
    ASSERT_EQ(SaveBackupFile(directory, first, SAMPLE_TIME, &path1, &error), 1) << error;
    const std::string firstContent = ReadWhole(path1);
    ASSERT_EQ(SaveBackupFile(directory, second, SAMPLE_TIME, &path2, &error), 1) << error;
    ASSERT_EQ(SaveBackupFile(directory, third, SAMPLE_TIME, &path3, &error), 1) << error;

    // Numbering goes on at 2 because the name without a suffix counts as the first backup.
    EXPECT_EQ(path2, directory + "/00ABCDEF-20261216T213000Z-2.txt");
    EXPECT_EQ(path3, directory + "/00ABCDEF-20261216T213000Z-3.txt");
    EXPECT_EQ(ReadWhole(path1), firstContent);
    EXPECT_NE(ReadWhole(path2), firstContent);
}

// Suffixes run up to -999 in one second; past that the save fails and says so, leaving every
// earlier backup as it was.
TEST(SaveBackupFile, TakesSuffixesUpTo999AndThenSaysTooMany) {
    TempDir temp;
    const std::string directory = temp / "backups";
    std::string error;
    // The folder is made by the code's own function, so it has the modes that SaveBackupFile
    // accepts before files are planted in it.
    ASSERT_EQ(EnsureBackupDirectory(directory, &error), 1) << error;
    const std::string stem = directory + "/00ABCDEF-20261216T213000Z";
    std::ofstream(stem + ".txt") << "earlier";
    // The plain name and the suffixes 2 to 998 make 998 files, which leaves -999 as the last free
    // name. The first save below takes it and the second finds none.
    for (int suffix = 2; suffix <= 998; ++suffix) {
        std::ofstream(stem + "-" + std::to_string(suffix) + ".txt") << "earlier";
    }

    std::string path;
    ASSERT_EQ(SaveBackupFile(directory, SampleRecord(), SAMPLE_TIME, &path, &error), 1) << error;
    EXPECT_EQ(path, stem + "-999.txt");

    // Set to a known word to show that a failing save leaves the caller's path alone.
    path = "untouched";
    EXPECT_EQ(SaveBackupFile(directory, SampleRecord(), SAMPLE_TIME, &path, &error), 0);
    EXPECT_EQ(error,
              "too many backups for one second in " + directory + "; wait a second and retry");
    EXPECT_EQ(path, "untouched");
    EXPECT_FALSE(std::filesystem::exists(stem + "-1000.txt"));
    EXPECT_EQ(ReadWhole(stem + "-998.txt"), "earlier");
    // Nothing of the failed save is left in the folder: the 999 backups alone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory),
                            std::filesystem::directory_iterator()),
              999);
}

TEST(SaveBackupFile, DoesNotFollowASymlinkPlacedAtTheName) {
    TempDir temp;
    const std::string directory = temp / "backups";
    std::string error;
    ASSERT_EQ(EnsureBackupDirectory(directory, &error), 1) << error;
    const std::string victim = temp / "victim.txt";
    { std::ofstream(victim) << "keep me"; }
    // The link sits at the first name the save would try. It has to count as a taken name, so the
    // backup goes to -2 and nothing is written through the link into the victim.
    ASSERT_EQ(symlink(victim.c_str(), (directory + "/00ABCDEF-20261216T213000Z.txt").c_str()), 0);

    std::string path;
    ASSERT_EQ(SaveBackupFile(directory, SampleRecord(), SAMPLE_TIME, &path, &error), 1) << error;
    EXPECT_EQ(path, directory + "/00ABCDEF-20261216T213000Z-2.txt");
    EXPECT_EQ(ReadWhole(victim), "keep me");
}

TEST(SaveBackupFile, FailsWithAMessageWhenTheFolderCannotBeMade) {
    TempDir temp;
    { std::ofstream(temp / "state") << "a file where a folder belongs"; }
    struct Case {
        std::string directory;
        const char* expectedWords;
    };
    // The three ways to fail differ in where the path breaks: the folder itself is a file, a
    // parent of it is a file, or there is no path at all. Each has its own wording, so the user
    // can tell what to change.
    const Case cases[] = {
        {temp / "state", "in the way"},
        {temp / "state/talvek-calibration/backups", "cannot create the backup folder"},
        {"", "set HOME or XDG_STATE_HOME"},
    };
    for (const Case& c : cases) {
        std::string path = "untouched", error;
        EXPECT_EQ(SaveBackupFile(c.directory, SampleRecord(), SAMPLE_TIME, &path, &error), 0);
        EXPECT_NE(error.find(c.expectedWords), std::string::npos) << error;
        EXPECT_EQ(path, "untouched");
    }
}

TEST(ParseBackupFileName, AcceptsOnlyTheBackupForm) {
    struct Case {
        const char* name;
        int ok;
        uint32_t serial;
        int suffix;
    };
    // A name without a suffix parses as suffix 1, so -1 is refused; otherwise one backup could go
    // by two names. Accepted suffixes run from 2 to 999, the range that saving hands out.
    // Lower-case hex digits, a changed separator and trailing characters are refused too.
    const Case cases[] = {
        {"00ABCDEF-20261216T213000Z.txt", 1, 0x00ABCDEF, 1},
        {"00ABCDEF-20261216T213000Z-2.txt", 1, 0x00ABCDEF, 2},
        {"00ABCDEF-20261216T213000Z-999.txt", 1, 0x00ABCDEF, 999},
        {"00ABCDEF-20261216T213000Z-1.txt", 0, 0, 0},
        {"00ABCDEF-20261216T213000Z-x.txt", 0, 0, 0},
        {"00ABCDEF-20261216T213000Zx2.txt", 0, 0, 0},
        {"00ABCDEF-20261216T213000Z-1000.txt", 0, 0, 0},
        {"00abcdef-20261216T213000Z.txt", 0, 0, 0},
        {"00ABCDEF-20261216T213000Z.txt~", 0, 0, 0},
        {"00ABCDEF-20261216-213000Z.txt", 0, 0, 0},
        {"notes.txt", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        BackupEntry entry;
        EXPECT_EQ(ParseBackupFileName(c.name, &entry), c.ok) << c.name;
        // The entry is looked at just for accepted names; what a refused name leaves in it is not
        // part of the check.
        if (c.ok) {
            EXPECT_EQ(entry.serialNum, c.serial) << c.name;
            EXPECT_EQ(entry.suffix, c.suffix) << c.name;
            EXPECT_EQ(entry.timestamp, "20261216T213000Z") << c.name;
        }
    }
}

TEST(ListBackups, NewestFirstAcrossSerialsAndSuffixes) {
    TempDir temp;
    const std::string directory = temp / "backups";
    std::string error;
    ASSERT_EQ(EnsureBackupDirectory(directory, &error), 1);
    // Three names share one second, with suffixes 10, 2 and none, which counts as 1. Suffixes must
    // compare as numbers, since as text -2 would rank above -10. The serial number FFFFFFFF does
    // not lift its entry above the others of that second.
    const char* names[] = {
        "00000001-20251231T235959Z.txt",
        "FFFFFFFF-20260101T000000Z.txt",
        "00000001-20260101T000000Z-2.txt",
        "00000002-20270101T000000Z.txt",
        "README.txt",
        "00000001-20260101T000000Z-10.txt",
    };
    for (const char* name : names)
        std::ofstream(directory + "/" + name) << "x";
    // Its name has the right form and the latest time of all, so it would head the list if folders
    // were not passed over.
    mkdir((directory + "/00000003-20280101T000000Z.txt").c_str(), 0700); // not a file

    std::vector<BackupEntry> entries;
    ASSERT_EQ(ListBackups(directory, &entries, &error), 1) << error;
    std::vector<std::string> order;
    for (const BackupEntry& entry : entries)
        order.push_back(entry.fileName);
    EXPECT_EQ(order, (std::vector<std::string>{
                         "00000002-20270101T000000Z.txt",
                         "00000001-20260101T000000Z-10.txt",
                         "00000001-20260101T000000Z-2.txt",
                         "FFFFFFFF-20260101T000000Z.txt",
                         "00000001-20251231T235959Z.txt",
                     }));
    EXPECT_EQ(entries[0].path, directory + "/00000002-20270101T000000Z.txt");
}

TEST(ListBackups, MissingFolderIsAnEmptyList) {
    TempDir temp;
    // Starts with one element, so an empty result shows that the call clears what the caller
    // passed in.
    std::vector<BackupEntry> entries(1);
    std::string error;
    EXPECT_EQ(ListBackups(temp / "never-made", &entries, &error), 1);
    EXPECT_TRUE(entries.empty());
}

// A path that runs through a file is no missing folder: listing it fails and names the folder.
TEST(ListBackups, APathThroughAFileIsNotTakenForAMissingFolder) {
    TempDir temp;
    std::ofstream(temp / "file") << "x";
    std::vector<BackupEntry> entries(1);
    std::string error;
    // Looking below a regular file fails with ENOTDIR, not with the ENOENT of a missing folder, so
    // it must be reported and not taken for an empty list.
    EXPECT_EQ(ListBackups(temp / "file/talvek-calibration/backups", &entries, &error), 0);
    // rfind with position 0 can match at the start alone, so this tests how the message begins and
    // leaves its ending open. The folder named is the parent, talvek-calibration, not the backups
    // folder below it.
    EXPECT_EQ(error.rfind("cannot check the backup folder " + (temp / "file/talvek-calibration") +
                              ": " + strerror(ENOTDIR),
                          0),
              0u)
        << error;
    EXPECT_TRUE(entries.empty());
}

// The ways a folder stops being acceptable: its permission bits, its owner, or being a link
// instead of a real folder.
enum class Spoil { Mode, Owner, Link };

// Spoils `folder` as a careless or hostile setup would; 0 on success, else -1 with errno set.
int SpoilFolder(const std::string& folder, Spoil spoil, mode_t mode, const std::string& elsewhere) {
    switch (spoil) {
        case Spoil::Mode:
            return chmod(folder.c_str(), mode);
        case Spoil::Owner:
            return chown(folder.c_str(), 4242, 4242);
        case Spoil::Link:
            // The real folder moves away and a link takes its old name. Its content and modes stay
            // reachable through the link, so being a link is the one thing left to refuse it for.
            return rename(folder.c_str(), elsewhere.c_str()) == 0
                       ? symlink(elsewhere.c_str(), folder.c_str())
                       : -1;
    }
    // Reached for a value outside the enum; the cases above all return.
    return -1;
}

// A backup folder another user could reach is refused for saving and listing alike, with a
// message that names the folder and says what is wrong; a file planted there is never listed.
TEST(BackupFolder, RefusesFoldersThatAreNotOursAlone) {
    struct Case {
        const char* name;
        const char* badFolder; // relative to the temporary folder
        Spoil spoil;
        mode_t mode;
        const char* words;
    };
    // Both levels are covered, the backups folder and its parent, because either one being open or
    // replaced gives others a way in. 0770 has group bits set and 0705 has bits for everyone else.
    const Case cases[] = {
        {"group writable", "talvek-calibration/backups", Spoil::Mode, 0770,
         "open to other users (mode 0770)"},
        {"world readable parent", "talvek-calibration", Spoil::Mode, 0705,
         "open to other users (mode 0705)"},
        {"another user's", "talvek-calibration/backups", Spoil::Owner, 0,
         "belongs to another user (uid 4242)"},
        {"symbolic link", "talvek-calibration/backups", Spoil::Link, 0, "is a symbolic link"},
        {"linked parent", "talvek-calibration", Spoil::Link, 0, "is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        const std::string directory = temp / "talvek-calibration/backups";
        std::string error, path;
        // Made correctly first and then spoiled in one respect, so a refusal can be put down to
        // that one change.
        ASSERT_EQ(EnsureBackupDirectory(directory, &error), 1) << error;
        // The name is valid and far in the future, so it would come first in a listing that did
        // not stop at the folder.
        std::ofstream(directory + "/00000001-20991231T235959Z.txt") << "planted";
        const std::string folder = temp / c.badFolder;
        if (SpoilFolder(folder, c.spoil, c.mode, temp / "elsewhere") != 0) {
            // Without the right to change owners chown fails with EPERM, and the case is passed
            // over, not failed. Other errors mean the setup went wrong and do fail the test.
            if (errno == EPERM) {
                continue; // giving a folder away needs root
            }
            ADD_FAILURE() << "cannot set the case up: " << strerror(errno);
            continue;
        }

        std::vector<BackupEntry> entries;
        EXPECT_EQ(ListBackups(directory, &entries, &error), 0);
        EXPECT_TRUE(entries.empty());
        // The space after the folder ends the match there: when the parent is at fault, a message
        // naming the backups folder inside it does not pass.
        EXPECT_NE(error.find("the backup folder " + folder + " "), std::string::npos) << error;
        EXPECT_NE(error.find(c.words), std::string::npos) << error;

        // Emptied so that the words found next must come from the save and not from the listing
        // before it.
        error.clear();
        EXPECT_EQ(SaveBackupFile(directory, SampleRecord(), SAMPLE_TIME, &path, &error), 0);
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
        // The path is followed through links, so a file written into the moved folder would be
        // found as well.
        EXPECT_FALSE(std::filesystem::exists(directory + "/00ABCDEF-20261216T213000Z.txt"));
    }
}

// A file written whole before it has a name: a program ended by a signal after the write and
// before the naming leaves nothing in the folder; once named, the file is whole.
TEST(UnnamedFile, EndedBeforeItsNameLeavesNothingBehind) {
    TempDir temp;
    const std::string content(64 * 1024, 'x');
    for (int signal : {SIGKILL, SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const pid_t child = fork();
        if (child == 0) {
            // Started from a shell's background job, the tests inherit SIGINT ignored; the
            // child has to end by it all the same.
            std::signal(signal, SIG_DFL);
            // Death by a signal runs no destructors, so nothing in the program can tidy up for
            // this object; the folder has to stay empty without such help.
            UnnamedFile file;
            // The child leaves through _exit, which skips exit handlers and the destructors of
            // objects copied by fork, so it cannot disturb what the parent still uses.
            if (!file.Write(temp.path(), content, 0600))
                _exit(1);
            raise(signal);
            // Reached if the signal did not end the child. Like the exit code 1 above, it makes
            // WIFSIGNALED false in the parent, so the check there fails.
            _exit(2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
    }
    UnnamedFile file;
    // Write stores content and mode while the folder still looks empty; the file appears in it
    // when Name succeeds.
    ASSERT_EQ(file.Write(temp.path(), content, 0640), 1);
    EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << "no name before it is named";
    ASSERT_EQ(file.Name("named.txt"), 1);
    std::ifstream named(temp / "named.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(named), {}), content);
    struct stat info;
    ASSERT_EQ(stat((temp / "named.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    UnnamedFile second;
    ASSERT_EQ(second.Write(temp.path(), "other", 0600), 1);
    // Name refuses a name in use with EEXIST and leaves the object usable: the same content goes
    // out through Replace just below, which does take the name over.
    EXPECT_EQ(second.Name("named.txt"), 0) << "a name is never taken over";
    EXPECT_EQ(errno, EEXIST);
    ASSERT_EQ(second.Replace("named.txt"), 1);
    std::ifstream replaced(temp / "named.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(replaced), {}), "other");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary name stays";
}

// A relative folder would put backups wherever the program was started: refused, and no folder
// is made for it.
TEST(EnsureBackupDirectory, RefusesAnEmptyOrRelativeFolder) {
    TempDir temp;
    const std::string startFolder = std::filesystem::current_path();
    // Relative paths now resolve inside an empty temporary folder, so a folder made by mistake
    // would show in the check at the end.
    std::filesystem::current_path(temp.path());
    for (const char* directory : {"", "backups", "state/talvek-calibration/backups"}) {
        SCOPED_TRACE(directory);
        std::string error;
        // EXPECT carries on after a failure where ASSERT would leave the test, so the line that
        // restores the start folder is still reached.
        EXPECT_EQ(EnsureBackupDirectory(directory, &error), 0);
        EXPECT_EQ(error, "no folder for backups: set HOME or XDG_STATE_HOME to an absolute path");
    }
    // Restored before temp goes out of scope, so the process is not left standing in the temporary
    // folder.
    std::filesystem::current_path(startFolder);
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

} // namespace
