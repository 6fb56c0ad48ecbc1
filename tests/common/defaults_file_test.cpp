// Where the defaults file is looked for, and which of several is taken: the working folder, the
// user's configuration folder, then the machine's folders (each of $XDG_CONFIG_DIRS on Linux,
// the program's own folder on Windows).

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/defaults_file.h"
#include "common/user_folders.h"
#include "tests/wizard/complete_defaults.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

// Sets one environment variable (or unsets it, for std::nullopt) for a test's length.
class ScopedEnvironment {
public:
    // Keeps the pointer and not a copy of the name, so the string must outlive the object; the
    // tests pass literals. The value before the test is read first and the new one set after it.
    ScopedEnvironment(const char* name, const std::optional<std::string>& value) : m_name(name) {
        // Copied into a std::string at once, because the memory getenv points to may change with
        // the next change to the environment.
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        Set(value);
    }
    // An empty m_old means the variable did not exist, so it is unset again and not left behind as
    // an empty string.
    ~ScopedEnvironment() { Set(m_old); }
    // A copy would put the old value back a second time, perhaps in the middle of another test.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void Set(const std::optional<std::string>& value) {
#ifdef _WIN32
        // _putenv_s removes a variable when given an empty value, so on Windows unset and empty
        // come to the same thing.
        _putenv_s(m_name, value ? value->c_str() : "");
#else
        if (value) {
            // The 1 lets setenv replace a value that is already there.
            setenv(m_name, value->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
#endif
    }
    const char* m_name;
    std::optional<std::string> m_old;
};

// A private folder, made the working folder for the test's length.
class TemporaryWorkingFolder {
public:
    // The old working folder is noted before the switch, since the destructor has to go back to
    // it.
    TemporaryWorkingFolder() {
        // The address alone is not enough for a unique name: a loop that builds this object anew
        // on each pass may well get the same stack address. The counter tells those passes apart.
        static int counter = 0;
        m_oldCwd = fs::current_path();
        m_folder = fs::temp_directory_path() /
                   ("talvek-defaults-test-" + std::to_string(reinterpret_cast<uintptr_t>(this)) +
                    "-" + std::to_string(++counter));
        // The working folder is a subfolder, so that a test can put its config, site and vendor
        // folders beside it under the same root.
        fs::create_directories(m_folder / "work");
        fs::current_path(m_folder / "work");
    }
    ~TemporaryWorkingFolder() {
        // The error_code overloads keep a failed clean-up from throwing out of the destructor. The
        // working folder is left before the removal, as Windows does not delete a folder that is
        // some process's current one.
        std::error_code ignored;
        fs::current_path(m_oldCwd, ignored);
        fs::remove_all(m_folder, ignored);
    }
    TemporaryWorkingFolder(const TemporaryWorkingFolder&) = delete;
    TemporaryWorkingFolder& operator=(const TemporaryWorkingFolder&) = delete;
    const fs::path& Root() const { return m_folder; }

private:
    fs::path m_oldCwd;
    fs::path m_folder;
};

// A defaults file whose Standard_DZ_LT tells which folder it came from.
void WriteDefaultsFile(const fs::path& folder, int mark) {
    fs::create_directories(folder);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a test loads it.
    std::ofstream(folder / "talvek_calibration.txt", std::ios::binary)
        << CompleteDefaults("Standard_DZ_LT = " + std::to_string(mark) + ";");
}

#ifndef _WIN32
TEST(DefaultsFileFolders, MachineFoldersComeFromXdgConfigDirsInTheirOrder) {
    struct Case {
        std::optional<std::string> variable;
        std::vector<std::string> folders;
    };
    // Unset and empty both give the standard's default, /etc/xdg, while a list with only relative
    // entries gives no folder at all. "/b:/a/" must give /b before /a, so the list is not sorted,
    // and the slash after /a must not be doubled.
    const Case cases[] = {
        {std::nullopt, {"/etc/xdg/talvek-calibration"}},
        {"", {"/etc/xdg/talvek-calibration"}},
        {"/opt/site/xdg", {"/opt/site/xdg/talvek-calibration"}},
        {"/b:/a/", {"/b/talvek-calibration", "/a/talvek-calibration"}},
        // Relative and empty entries are ignored.
        {"relative::/a:./b:", {"/a/talvek-calibration"}},
        {"relative", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable.value_or("(unset)"));
        // Lives for one pass of the loop, so the variable is back to its old state before the next
        // case sets it.
        ScopedEnvironment dirs("XDG_CONFIG_DIRS", c.variable);
        EXPECT_EQ(MachineConfigFolders(), c.folders);
    }
}

TEST(DefaultsFileFolders, WorkingThenUserThenMachineFolders) {
    TemporaryWorkingFolder world;
    const std::string root = world.Root().string();
    ScopedEnvironment config("XDG_CONFIG_HOME", root + "/config");
    // One variable gives two machine folders, split at the colon; site must stay ahead of vendor.
    ScopedEnvironment dirs("XDG_CONFIG_DIRS", root + "/site:" + root + "/vendor");
    EXPECT_EQ(DefaultsFileFolders(),
              (std::vector<std::string>{root + "/work", root + "/config/talvek-calibration",
                                        root + "/site/talvek-calibration",
                                        root + "/vendor/talvek-calibration"}));
}

// Each file carries 10 plus its folder's index as its mark, so the value read back names the
// folder that won. With files in folders 1, 2 and 3 the marks are 11, 12 and 13, and 11 is
// expected.
TEST(DefaultsFileFolders, TheFirstFolderHoldingAFileGivesTheDefaults) {
    // Folders as indexes into the lookup order: 0 work, 1 user, 2 and 3 the machine's.
    struct Case {
        const char* name;
        std::vector<int> holding;
        int loaded; // the mark read, 0 when none was loaded
    };
    const Case cases[] = {
        {"none", {}, 0},
        {"working folder before all", {0, 1, 2, 3}, 10},
        {"user before machine", {1, 2, 3}, 11},
        {"first machine folder", {2, 3}, 12},
        {"second machine folder alone", {3}, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each case, so files written for an earlier one cannot be found.
        TemporaryWorkingFolder world;
        const fs::path root = world.Root();
        ScopedEnvironment config("XDG_CONFIG_HOME", (root / "config").string());
        ScopedEnvironment dirs("XDG_CONFIG_DIRS",
                               (root / "site").string() + ":" + (root / "vendor").string());
        const fs::path folders[] = {root / "work", root / "config/talvek-calibration",
                                    root / "site/talvek-calibration",
                                    root / "vendor/talvek-calibration"};
        for (int index : c.holding) {
            WriteDefaultsFile(folders[index], 10 + index);
        }
        CalibrationRecord record;
        // The return value tells whether a file was loaded: 1 in the cases with a mark, 0 for
        // "none", where Standard_DZ_LT has to stay 0.
        EXPECT_EQ(LoadDefaultsFile(record), c.loaded != 0 ? 1 : 0);
        EXPECT_EQ(record.Standard_DZ_LT, c.loaded);
        EXPECT_EQ(record.nIdle_Btn_Stop_Ratio, 66) << "the start state under the file";
    }
}
#else
// The program's own folder, where the installer puts the programs.
fs::path ProgramFolder() {
    char path[MAX_PATH] = {};
    // A null module means the running executable, here the test program itself, so its folder
    // plays the machine's part.
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path();
}

TEST(DefaultsFileFolders, WorkingThenUserThenTheProgramsFolder) {
    TemporaryWorkingFolder world;
    const std::vector<std::string> folders = DefaultsFileFolders();
    // Fatal on failure, because the lines below index three entries.
    ASSERT_EQ(folders.size(), 3u);
    // equivalent() asks whether both paths lead to the same folder, so a short name or other
    // letter case in the temporary path does not matter.
    EXPECT_TRUE(fs::equivalent(folders[0], world.Root() / "work")) << folders[0];
    EXPECT_EQ(folders[1], UserConfigFolder());
    EXPECT_TRUE(fs::equivalent(folders[2], ProgramFolder())) << folders[2];
    EXPECT_NE(folders[2].back(), '\\');
}

TEST(DefaultsFileFolders, TheProgramsFolderServesWhenNoOtherHoldsOne) {
    TemporaryWorkingFolder world;
    const fs::path machineFile = ProgramFolder() / "talvek_calibration.txt";
    // Checked before writing: this test overwrites and later deletes the file in the program's
    // folder, and a file in the user's folder would be taken ahead of it.
    ASSERT_FALSE(fs::exists(machineFile)) << "left over from an earlier run";
    ASSERT_FALSE(fs::exists(fs::path(UserConfigFolder()) / "talvek_calibration.txt"));
    WriteDefaultsFile(ProgramFolder(), 12);
    CalibrationRecord record;
    EXPECT_EQ(LoadDefaultsFile(record), 1);
    EXPECT_EQ(record.Standard_DZ_LT, 12);

    // The same record is loaded again, so the 10 has to replace the 12 from the first load.
    WriteDefaultsFile(world.Root() / "work", 10);
    EXPECT_EQ(LoadDefaultsFile(record), 1);
    EXPECT_EQ(record.Standard_DZ_LT, 10) << "the working folder comes first";
    std::error_code ignored;
    // This file lies outside the temporary folder, whose destructor will not remove it. Left
    // behind, it would fail the first assertion of the next run. The checks since it was written
    // are EXPECTs, so a failed one still gets here.
    fs::remove(machineFile, ignored);
}
#endif

} // namespace
