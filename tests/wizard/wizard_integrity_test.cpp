// What the last step must never do: write parameters no file gave, write without a backup
// unasked, run its transfers while another program runs its own, or announce a calibration
// the throttle did not keep.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "common/throttle_lock.h"
#include "res/resource.h"
#include "tests/wizard/wizard_fixture.h"
#include "wizard/wizard_texts.h"

namespace {

using WizardIntegrityTest = WizardTest;

constexpr const char* SOME_DEFAULTS =
    "Standard_DZ_LT = 3; Standard_DZ_RT = 3; Standard_DZ_T = 2;"
    "Standard_DZ_SX = 4; Standard_DZ_SY = 4; TrimCenDZ = 5;"
    "MultShifts_SX = 0; MultShifts_SY = 0; MultShifts_T = 0; MultShifts_RT = 0;"
    "MultShifts_LT = 0; Center_Area = 0; Center_Reduc = 0; Center_Shift = 0; Center_BM = 0;";

// Takes the text by value, so the shared constant stays as it is, and changes the first match
// alone. If nothing matches, the text comes back unchanged: a case built on it would then load a
// complete file and fail at its box count.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Returns the paths in whatever order the file system lists them, so callers use the count or the
// sole element. The error code keeps a missing state folder from throwing: the loop then has
// nothing to visit and the list is empty.
std::vector<std::string> BackupFiles(const std::string& root) {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(root + "/state", error)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path().string());
        }
    }
    return files;
}

TEST_F(WizardIntegrityTest, WithoutADefaultsFileTheLastStepWritesNothingAndSaysWhereToPutIt) {
    // The throttle is plugged in before Start so that discovery at start-up finds it. Without one,
    // SPACE would not move the wizard through its steps to the write.
    PlugThrottle();
    Start();
    ASSERT_EQ(m_view.boxes.size(), 1u);
    // rfind with position 0 can match at the very start and nowhere else, so a result of 0 means
    // "begins with". The other prefix checks below work the same way.
    EXPECT_EQ(m_view.boxes[0].text.rfind("Error loading talvek_calibration.txt file.\n\nNo ", 0),
              0u)
        << "the start-up box keeps the design's line first";
    // Taken after start-up and before the steps, so the comparison at the end covers everything
    // the wizard does up to and including its last step.
    const ParameterMemory before = VirtualThrottleGetMemory(m_throttle);
    RunStepsOneToSix();
    EXPECT_TRUE(PressSpace());

    ASSERT_EQ(m_view.boxes.size(), 2u);
    const std::string text = m_view.boxes[1].text;
    EXPECT_EQ(m_view.boxes[1].icon, BoxIcon::Error);
    EXPECT_NE(text.find("talvek_calibration.txt was missing"), std::string::npos) << text;
    EXPECT_NE(text.find("left unchanged"), std::string::npos) << text;
    // Every folder looked in, in the order they were tried.
    const std::string places = "It was looked for in these folders, in this order:\n    " + m_root +
                               "/work\n    " + m_root + "/config/talvek-calibration\n    " +
                               m_root + "/machine/talvek-calibration\n\n";
    EXPECT_NE(text.find(places), std::string::npos) << text;
    // Two views of the same promise: no write request reached the throttle, and its memory is byte
    // for byte what it was.
    EXPECT_TRUE(WriteRequests().empty());
    EXPECT_EQ(VirtualThrottleGetMemory(m_throttle), before);
    // The timer runs after a calibration that succeeded, so a stopped timer here means that no
    // completion was announced.
    EXPECT_FALSE(m_view.timerRunning);
}

// A file that is there but does not set every value is not loaded: the last step names it and
// what is wrong, and writes nothing.
TEST_F(WizardIntegrityTest, ADefaultsFileThatDoesNotSetEveryValueIsNamedWithWhatIsWrong) {
    // Each row gives a file and the exact complaints it must draw. 0x10400 is 66560, above the
    // 65535 that Center_Area can hold, and must be refused rather than cut to its low 16 bits,
    // 0x0400. In the minus sign row the refused -2 still counts as the first setting, and the
    // lower-case spelling as the same key, hence the second complaint.
    const struct {
        const char* name;
        std::string defaults;
        const char* listed;
    } cases[] = {
        {"empty", "",
         "- not set: TrimCenDZ, Standard_DZ_SX, Standard_DZ_SY, Standard_DZ_T, Standard_DZ_RT, "
         "Standard_DZ_LT, MultShifts_SX, MultShifts_SY, MultShifts_T, MultShifts_RT, "
         "MultShifts_LT, Center_Area, Center_Reduc, Center_Shift, Center_BM\n"},
        {"a typo in a value", Replaced(SOME_DEFAULTS, "TrimCenDZ = 5;", "TrimCenDZ = 3.5;"),
         "- line 1: the value of TrimCenDZ is not a number from 0 to 255 (0xFF)\n"},
        {"a value too wide", Replaced(SOME_DEFAULTS, "Center_Area = 0;", "Center_Area = 0x10400;"),
         "- line 1: the value of Center_Area is not a number from 0 to 65535 (0xFFFF)\n"},
        {"a minus sign and a key given twice",
         Replaced(SOME_DEFAULTS, "Standard_DZ_T = 2;", "Standard_DZ_T = -2; standard_dz_t = 2;"),
         "- line 1: the value of Standard_DZ_T is not a number from 0 to 255 (0xFF)\n"
         "- line 1: Standard_DZ_T is set a second time (first on line 1)\n"},
        {"a misspelt key", std::string(SOME_DEFAULTS) + "\nnIdle_Btn_Stop_Ratoi = 80;",
         "- line 2: nIdle_Btn_Stop_Ratoi names no parameter\n"},
        {"the last statement without ';'",
         std::string(SOME_DEFAULTS) + "\nnIdle_Btn_Stop_Ratio = 80",
         "- line 2: the last statement has no ';' after it\n"},
        {"an unclosed /*", std::string(SOME_DEFAULTS) + "\n/* nIdle_Btn_Stop_Ratio = 80;",
         "- line 2: a comment opened with /* is never closed with */\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework has already called SetUp once, so each round ends the current fixture
        // and begins a new one. That gives every row its own folders, view and throttle, and the
        // framework's final TearDown then closes the last round.
        TearDown();
        SetUp();
        // The file has to exist before Start, because the defaults are loaded at start-up and the
        // last step reports what was found then.
        WriteDefaultsFile(c.defaults);
        PlugThrottle();
        Start();
        const ParameterMemory before = VirtualThrottleGetMemory(m_throttle);
        RunStepsOneToSix();
        EXPECT_TRUE(PressSpace());
        // One box comes from start-up and one from the last step. The count is asserted because
        // the lines below index both.
        ASSERT_EQ(m_view.boxes.size(), 2u);
        EXPECT_EQ(m_view.boxes[0].text.rfind("Error loading talvek_calibration.txt file.\n\n", 0),
                  0u)
            << "the start-up box keeps the design's line first";
        // The whole message is compared, not a part of it, so a surplus complaint fails as well.
        // For "TrimCenDZ = 3.5;" the list must hold the bad value alone, without also calling
        // TrimCenDZ not set.
        const std::string expected =
            "The defaults file " + m_root +
            "/work/talvek_calibration.txt could not be loaded, so no calibration was written to "
            "the throttle:\n" +
            c.listed +
            "The throttle was left unchanged.\n\n"
            "Correct the file as the example shows: every statement names a key as the example "
            "spells it and ends with ';', each key is set once, to a number (decimal, or "
            "hexadecimal after 0x) that fits it, and every key but the two idle button ratios is "
            "set, then start the calibration tool again.\n\n"
            "The example /usr/share/doc/talvek-calibration/examples/talvek_calibration.txt shows "
            "the format with sample values; the right values for your throttle come with the "
            "throttle. A dump of the throttle made before its first calibration (talvek-cli "
            "dump) can serve as the defaults file too; in a dump made later, the slew shift "
            "counts (MultShifts_SX, MultShifts_SY) are those of the last calibration.";
        EXPECT_EQ(m_view.boxes[1].text, expected);
        EXPECT_EQ(m_view.boxes[1].icon, BoxIcon::Error);
        EXPECT_TRUE(WriteRequests().empty());
        EXPECT_EQ(VirtualThrottleGetMemory(m_throttle), before);
        EXPECT_FALSE(m_view.timerRunning);
    }
}

// A folder under the defaults file's name cannot be corrected: the last step names it as what
// it is and asks for a file in its place.
TEST_F(WizardIntegrityTest, AFolderUnderTheDefaultsFileNameIsNamedAsAFolder) {
    // The folder stands in the working folder, the first place searched, and is made before Start
    // so that the start-up load runs into it.
    std::filesystem::create_directory(m_root + "/work/talvek_calibration.txt");
    PlugThrottle();
    Start();
    RunStepsOneToSix();
    EXPECT_TRUE(PressSpace());
    ASSERT_EQ(m_view.boxes.size(), 2u);
    const std::string text = m_view.boxes[1].text;
    // The expected prefix goes on past the reason into the advice, so it also pins that the reason
    // is the sole list entry and that the user is told to move the folder, not to edit it.
    EXPECT_EQ(text.rfind("The defaults file " + m_root +
                             "/work/talvek_calibration.txt could not be loaded, so no calibration "
                             "was written to the throttle:\n- it is a folder, not a file\n"
                             "The throttle was left unchanged.\n\nMove or rename it, and put the "
                             "defaults file talvek_calibration.txt in its place, then start the "
                             "calibration tool again.\n\n",
                         0),
              0u)
        << text;
    // The advice for a faulty file must not appear as well, since there is no file whose
    // statements could be corrected.
    EXPECT_EQ(text.find("Correct the file"), std::string::npos) << text;
    EXPECT_TRUE(WriteRequests().empty());
}

TEST_F(WizardIntegrityTest, TheDefaultsFileInTheConfigurationFolderIsUsed) {
    std::filesystem::create_directories(m_root + "/config/talvek-calibration");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before Start reads it. The working folder holds no defaults file here, so the search
    // has to go on to the second place.
    std::ofstream(m_root + "/config/talvek-calibration/talvek_calibration.txt") << SOME_DEFAULTS;
    PlugThrottle();
    Start();
    EXPECT_TRUE(m_view.boxes.empty());
    // 5 and 4 are the values in SOME_DEFAULTS. Finding them in the record shows that the file was
    // parsed into it, beyond the mere absence of an error box.
    EXPECT_EQ(m_wizard->m_record.TrimCenDZ, 5u);
    EXPECT_EQ(m_wizard->m_record.Standard_DZ_SY, 4u);
    RunStepsOneToSix();
    EXPECT_TRUE(PressSpace());
    EXPECT_TRUE(m_view.boxes.empty());
    // With the virtual throttle's usual report length the whole calibration fits in one request.
    // The tests that shorten the reports to 8 bytes see twelve.
    EXPECT_EQ(WriteRequests().size(), 1u);
    EXPECT_TRUE(m_view.timerRunning);
}

TEST_F(WizardIntegrityTest, WithoutABackupTheUserDecidesWhetherToWrite) {
    // Both answers start from the same blocked backup, so the difference in outcome comes from the
    // answer alone.
    for (const bool writeAnyway : {false, true}) {
        SCOPED_TRACE(writeAnyway ? "write anyway" : "stop");
        TearDown();
        SetUp();
        // A state folder that is a file: no backup folder can be made below it.
        std::filesystem::remove_all(m_root + "/state");
        std::ofstream(m_root + "/state") << "not a folder";
        WriteDefaultsFile(SOME_DEFAULTS);
        PlugThrottle();
        Start();
        // The reference copy for the "stop" round, where the memory must come through untouched.
        const ParameterMemory before = VirtualThrottleGetMemory(m_throttle);
        RunStepsOneToSix();
        // The fake view answers while the key press is still being handled, so the answer has to
        // be in place before SPACE is pressed.
        m_view.questionAnswer = writeAnyway;
        EXPECT_TRUE(PressSpace());

        ASSERT_EQ(m_view.questions.size(), 1u);
        // The preselected answer must be No, so that writing without a backup takes a deliberate
        // Yes.
        EXPECT_EQ(m_view.questionDefaults, std::vector<QuestionAnswer>{QuestionAnswer::No});
        EXPECT_EQ(m_view.questions[0].caption, WINDOW_TITLE);
        EXPECT_EQ(m_view.questions[0].icon, BoxIcon::Warning);
        // The question has to name the place that failed, or the user could not tell what to mend
        // before answering.
        EXPECT_NE(m_view.questions[0].text.find(m_root + "/state"), std::string::npos)
            << m_view.questions[0].text;
        // After Yes the write runs as it would with a backup: one request, no error box, and the
        // completion timer started.
        if (writeAnyway) {
            EXPECT_TRUE(m_view.boxes.empty());
            EXPECT_EQ(WriteRequests().size(), 1u);
            EXPECT_TRUE(m_view.timerRunning);
        } else {
            const std::string expected =
                "No backup could be made, and you chose not to write without one, so no "
                "calibration was written to the throttle.\n"
                "The throttle was left unchanged.\n\n"
                "The backup could not be saved: cannot create the backup folder " +
                m_root +
                "/state: a file of that name is in the way; move it aside.\n\n"
                "Follow that advice, then close this window and calibrate again.";
            // Comparing the whole list checks the number of boxes, the caption and the icon along
            // with the text.
            EXPECT_EQ(m_view.boxes,
                      (std::vector<RecordedBox>{{expected, WINDOW_TITLE, BoxIcon::Error}}));
            EXPECT_TRUE(WriteRequests().empty());
            EXPECT_EQ(VirtualThrottleGetMemory(m_throttle), before);
            EXPECT_FALSE(m_view.timerRunning);
        }
    }
}

// The counterpart of the test above: when the backup can be saved, the last step must go straight
// on without asking. One file on disk and a recorded path show that the silence comes from a
// backup made, not from one skipped.
TEST_F(WizardIntegrityTest, WithABackupNoQuestionIsAsked) {
    WriteDefaultsFile(SOME_DEFAULTS);
    PlugThrottle();
    Start();
    RunStepsOneToSix();
    EXPECT_TRUE(PressSpace());
    EXPECT_TRUE(m_view.questions.empty());
    EXPECT_EQ(BackupFiles(m_root).size(), 1u);
    EXPECT_FALSE(m_wizard->m_strBackupPath.empty());
}

TEST_F(WizardIntegrityTest, AThrottleInUseByAnotherProgramIsLeftAlone) {
    WriteDefaultsFile(SOME_DEFAULTS);
    PlugThrottle();
    Start();
    // Read before the other program takes the lock, while the throttle is still free.
    const ParameterMemory before = VirtualThrottleGetMemory(m_throttle);
    RunStepsOneToSix();

    // What talvek-cli holds during its command.
    ThrottleLock other;
    std::string error;
    // The lock is requested for the device path the wizard itself opened, so both contend for the
    // same throttle. It is taken after the six steps, so the last step is where the conflict
    // shows. The result must be 1, or nothing would be held and the test would prove nothing.
    ASSERT_EQ(AcquireThrottleLock(m_wizard->m_link.m_szDevicePath, "talvek-cli", 0, other, &error),
              1)
        << error;
    EXPECT_TRUE(PressSpace());
    ASSERT_EQ(m_view.boxes.size(), 1u);
    // The text stops after "pid " because the process number differs from run to run.
    EXPECT_NE(m_view.boxes[0].text.find("in use by talvek-cli (pid "), std::string::npos)
        << m_view.boxes[0].text;
    EXPECT_NE(m_view.boxes[0].text.find("left unchanged"), std::string::npos);
    // SPACE does not run the last step again, and the box says what does.
    const std::string advice = "\n\nSPACE does not retry the calibration: once that program has "
                               "finished, close this window and calibrate again.";
    // Compares the end of the text, so nothing may follow the advice.
    EXPECT_EQ(m_view.boxes[0].text.substr(m_view.boxes[0].text.size() - advice.size()), advice);
    // With the lock gone, a second SPACE could succeed if it ran the last step again. The
    // unchanged box count and the empty request list show that it does not.
    other.Release();
    EXPECT_TRUE(PressSpace());
    EXPECT_EQ(m_view.boxes.size(), 1u);
    EXPECT_TRUE(WriteRequests().empty());
    // No backup file either: the lock is tried before the backup is made, so a busy throttle is
    // not even read for one.
    EXPECT_TRUE(BackupFiles(m_root).empty());
    EXPECT_EQ(VirtualThrottleGetMemory(m_throttle), before);
    EXPECT_FALSE(m_view.timerRunning);
}

// The box after No to the backup question says what stopped the backup and how to mend it: a
// folder others may write is made private, a throttle that did not answer is plugged in anew.
TEST_F(WizardIntegrityTest, NoBackupAdviceFitsWhatStoppedTheBackup) {
    // The two rounds reach the same question by different failures, one in the file system and one
    // on the device, and must end with different advice.
    for (const bool folderOpen : {true, false}) {
        SCOPED_TRACE(folderOpen ? "backup folder mode 0777" : "throttle silent");
        TearDown();
        SetUp();
        const std::string folder = m_root + "/state/talvek-calibration";
        if (folderOpen) {
            std::filesystem::create_directory(folder);
            // chmod sets the mode exactly. A mode given when the folder is created would be
            // narrowed by the process umask, and 0777 could end up as 0755, which is not open to
            // others for writing.
            ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        }
        WriteDefaultsFile(SOME_DEFAULTS);
        PlugThrottle();
        Start();
        const ParameterMemory before = VirtualThrottleGetMemory(m_throttle);
        RunStepsOneToSix();
        if (!folderOpen) {
            // The throttle goes silent only now, because start-up and the six steps need it to
            // respond. The first thing to miss its answer is the memory read for the backup.
            VirtualThrottleSetMode(m_throttle, VirtualThrottleMode::Silent);
        }
        EXPECT_TRUE(PressSpace());

        // The answer is left as the fixture sets it. The expected text, "you chose not to write
        // without one", holds only if that answer is No.
        EXPECT_EQ(m_view.questions.size(), 1u);
        const std::string advice =
            folderOpen ? "The backup could not be saved: the backup folder " + folder +
                             " is open to other users (mode 0777); check the files in it, then "
                             "run 'chmod 700 " +
                             folder +
                             "' and retry.\n\nFollow that advice, then close this "
                             "window and calibrate again."
                       : "The throttle did not answer the read of its memory: unplug it, plug "
                         "it in again, then close this window and calibrate again.";
        // The opening is the same for both failures and only the advice at the end differs, so the
        // user learns first that nothing was written.
        const std::string expected = "No backup could be made, and you chose not to write "
                                     "without one, so no calibration was written to the "
                                     "throttle.\nThe throttle was left unchanged.\n\n" +
                                     advice;
        EXPECT_EQ(m_view.boxes,
                  (std::vector<RecordedBox>{{expected, WINDOW_TITLE, BoxIcon::Error}}));
        EXPECT_TRUE(WriteRequests().empty());
        EXPECT_EQ(VirtualThrottleGetMemory(m_throttle), before);
    }
}

// talvek-cli dump during the capture: its memory answers reach the wizard's reader too.
TEST_F(WizardIntegrityTest, ADumpByAnotherProgramDuringTheCaptureLeavesTheCaptureAlone) {
    // A complete defaults file keeps the start-up free of errors, so that the capture is all this
    // test exercises.
    WriteDefaultsFile(SOME_DEFAULTS);
    VirtualThrottleOptions options;
    ParameterMemory memory = VirtualThrottleFactoryMemory();
    // Answer bytes 16..25 that would read as far-off axis positions.
    for (int offset = 0; offset < EEPROM_SIZE; ++offset) {
        // Even bytes are 0xFF and odd bytes 0x01, so offset 16 holds 0xFF and offset 17 holds
        // 0x01. Misread as axis data, such bytes would shift the captured values visibly.
        memory[offset] = offset % 2 == 0 ? 0xFF : 0x01;
    }
    options.memory = memory;
    options.use_memory = true;
    PlugThrottle(options);
    Start();
    RunStepsOneToSix();
    // Taken once the six steps are over, so no key press changes the capture between this copy and
    // the later comparison.
    const AxisCaptureSnapshot before = SnapshotAxisCapture(m_wizard->m_capture);

    AxisCapture otherCapture;
    ThrottleConnection other;
    // The second connection gets a capture of its own. Whatever its reader folds goes there, so a
    // change in the wizard's capture can come only through the wizard's reader.
    InitThrottleConnection(other, &otherCapture, ThrottleLinkHooks{});
    ASSERT_EQ(OpenThrottle(other, m_wizard->m_link.m_szDevicePath), ThrottleOpenResult::Opened);
    CalibrationRecord dumped = CalibrationRecordStartState();
    // The dump has to succeed. If it failed, no memory answers would have been sent and the check
    // below would pass without testing anything.
    EXPECT_EQ(ReadEeprom(other, dumped), 1);
    CloseDevice(other);
    // The wizard's reader had the answers when the dump did; give it a moment to fold them.
    const auto changed = [&] {
        const AxisCaptureSnapshot now = SnapshotAxisCapture(m_wizard->m_capture);
        return std::memcmp(&now, &before, sizeof now) != 0;
    };
    // This wait is meant to run out: false means that the capture did not change for a whole
    // second. A passing run therefore costs that second.
    EXPECT_FALSE(WaitFor(changed, std::chrono::milliseconds(1000)));
}

// The two ways the check after a write can fail: the memory comes back with other values, or it
// does not come back at all.
enum class ReadBack { Differs, NoAnswer };

TEST_F(WizardIntegrityTest, AWriteTheThrottleDidNotKeepEndsInAnErrorNamingTheBackup) {
    for (const ReadBack failure : {ReadBack::Differs, ReadBack::NoAnswer}) {
        SCOPED_TRACE(failure == ReadBack::Differs ? "differs" : "no answer");
        TearDown();
        SetUp();
        WriteDefaultsFile(SOME_DEFAULTS);
        VirtualThrottleOptions options;
        // Twelve requests have eleven pauses between them, about 2.75 seconds in all. That is the
        // time the second thread has to interfere while the write is still going on.
        options.output_report_length = 8; // 12 requests of 4 bytes, 250 ms apart
        PlugThrottle(options);
        Start();
        RunStepsOneToSix();
        // Once the first request (bytes 18 to 21) is stored, byte 18 changes behind the
        // write's back, or the throttle stops answering reads.
        std::thread meddler([&] {
            // PressSpace does not return until the write and its check are over, so the
            // interference has to come from a second thread. It waits for the first request
            // because byte 18 is part of it: a change made earlier would be overwritten.
            EXPECT_TRUE(WaitFor([&] { return !WriteRequests().empty(); }));
            if (failure == ReadBack::Differs) {
                ParameterMemory memory = VirtualThrottleGetMemory(m_throttle);
                // The calibration writes 0x05 here, so the byte becomes 0x06. The whole memory is
                // fetched and stored again, which must fit into the pause between two requests, or
                // the older copy would undo a newer request.
                memory[18] = static_cast<uint8_t>(memory[18] + 1);
                VirtualThrottleSetMemory(m_throttle, memory);
            } else {
                // The requests are still counted in this mode, so the write runs to its end and
                // the failure shows up when the memory is read back.
                VirtualThrottleSetMode(m_throttle, VirtualThrottleMode::Silent);
            }
        });
        EXPECT_TRUE(PressSpace());
        // Joined before any check, so the thread no longer touches the throttle while the results
        // are read. No ASSERT may stand between its start and this line: leaving the scope with a
        // thread still joinable ends the whole program.
        meddler.join();

        // All twelve requests go out in both rounds, since the comparison follows the complete
        // write.
        EXPECT_EQ(WriteRequests().size(), 12u);
        ASSERT_EQ(m_view.boxes.size(), 1u);
        const std::string text = m_view.boxes[0].text;
        EXPECT_EQ(m_view.boxes[0].icon, BoxIcon::Error);
        EXPECT_NE(text.find("may hold an incomplete calibration"), std::string::npos) << text;
        // The path is asserted non-empty first, because a search for an empty string succeeds in
        // any text.
        ASSERT_FALSE(m_wizard->m_strBackupPath.empty());
        EXPECT_NE(text.find(m_wizard->m_strBackupPath), std::string::npos) << text;
        if (failure == ReadBack::Differs) {
            // What was not kept, with its values; then what changed from the backup's memory.
            EXPECT_NE(text.find("did not keep the calibration that was written: TrimCenDZ (byte "
                                "18): kept 0x06, written 0x05; the fields it changed: TrimCenDZ, "),
                      std::string::npos)
                << text;
        } else {
            EXPECT_NE(text.find("could not be read back"), std::string::npos) << text;
        }
        EXPECT_FALSE(m_view.timerRunning) << "no completion";
        // The failed write closes the link, and a further SPACE brings neither another write nor
        // another box.
        EXPECT_FALSE(IsConnectionOpen(m_wizard->m_link));
        EXPECT_TRUE(PressSpace());
        EXPECT_EQ(m_view.boxes.size(), 1u);
        EXPECT_FALSE(m_wizard->m_bCalibrationDone);
    }
}

// After a write the throttle did not keep, the box offers to write the backup back at once (No
// the default, as every question here). Yes puts back the memory the throttle had before, by
// the same write-and-check as talvek-cli restore, and says so; No leaves the memory as the
// failed write left it and names the command that restores it later. A backup file that no
// longer sets every parameter is not written at all, and the box says why; a throttle that stops
// answering during the undo is sent to its cable; one that does not keep the undo either is
// named with what it did not keep and what the undo changed of the failed write's memory.
enum class Undo { No, Yes, YesWithSpoiltBackup, YesThenSilent, YesNotKept };

TEST_F(WizardIntegrityTest, AWriteTheThrottleDidNotKeepCanBeUndoneFromTheWindow) {
    for (const Undo undo :
         {Undo::No, Undo::Yes, Undo::YesWithSpoiltBackup, Undo::YesThenSilent, Undo::YesNotKept}) {
        SCOPED_TRACE(static_cast<int>(undo));
        TearDown();
        SetUp();
        WriteDefaultsFile(SOME_DEFAULTS);
        VirtualThrottleOptions options;
        options.output_report_length = 8; // 12 requests of 4 bytes, 250 ms apart
        PlugThrottle(options);
        Start();
        // The memory before the first write, which is also what the backup must hold. Byte 18 is
        // 0x10 in it, the value the undo writes back.
        const ParameterMemory before = VirtualThrottleGetMemory(m_throttle);
        RunStepsOneToSix();
        // Once the first request (bytes 18 to 21) is stored, byte 18 changes behind the
        // write's back.
        std::thread meddler([&] {
            // The thread works through both writes, since the question is answered inside the same
            // key press and the undo follows at once. It first spoils the calibration in every
            // round, then adds what the round calls for.
            EXPECT_TRUE(WaitFor([&] { return !WriteRequests().empty(); }));
            ParameterMemory memory = VirtualThrottleGetMemory(m_throttle);
            memory[18] = static_cast<uint8_t>(memory[18] + 1);
            VirtualThrottleSetMemory(m_throttle, memory);
            if (undo == Undo::YesWithSpoiltBackup) {
                const std::vector<std::string> backups = BackupFiles(m_root);
                // The backup is on disk before the first request goes out, so it can be found by
                // now. An ASSERT inside the lambda leaves the lambda alone; the test goes on to
                // the join.
                ASSERT_EQ(backups.size(), 1u);
                // Truncating leaves a readable file with one parameter, so the undo must refuse it
                // for what it lacks and not for a failure to open it.
                std::ofstream(backups[0], std::ios::trunc) << "TrimCenDZ = 5;\n";
            }
            if (undo == Undo::YesThenSilent) {
                // The calibration takes exactly twelve requests, so a thirteenth can only be the
                // first one of the undo.
                EXPECT_TRUE(WaitFor([&] { return WriteRequests().size() > 12; }));
                VirtualThrottleSetMode(m_throttle, VirtualThrottleMode::Silent);
            }
            if (undo == Undo::YesNotKept) {
                // Once the undo's first request is stored, byte 18 changes again.
                EXPECT_TRUE(WaitFor([&] { return WriteRequests().size() > 12; }));
                // The memory is read afresh, since the copy from the first interference is out of
                // date by now. Byte 18 holds the backup's 0x10 at this point, and adding 2 makes
                // it 0x12.
                memory = VirtualThrottleGetMemory(m_throttle);
                memory[18] = static_cast<uint8_t>(memory[18] + 2);
                VirtualThrottleSetMemory(m_throttle, memory);
            }
        });
        // Only the undo question is asked in these rounds, because the backup succeeded, so one
        // preset answer is enough.
        m_view.questionAnswer = undo != Undo::No;
        EXPECT_TRUE(PressSpace());
        meddler.join();

        const std::string backup = m_wizard->m_strBackupPath;
        ASSERT_FALSE(backup.empty());
        ASSERT_EQ(m_view.questions.size(), 1u);
        EXPECT_EQ(m_view.questionDefaults, std::vector<QuestionAnswer>{QuestionAnswer::No});
        EXPECT_EQ(m_view.questions[0].icon, BoxIcon::Warning);
        const std::string& question = m_view.questions[0].text;
        // The start and the end of the question are pinned separately. The list of changed fields
        // between them is left open after its first name.
        EXPECT_EQ(question.rfind("The throttle did not keep the calibration that was written: "
                                 "TrimCenDZ (byte 18): kept 0x06, written 0x05; the fields it "
                                 "changed: TrimCenDZ, ",
                                 0),
                  0u)
            << question;
        const std::string ask =
            "\nThe throttle may hold an incomplete calibration.\n\nThe backup " + backup +
            " holds the calibration the throttle had before.\n\n"
            "Write the backup back to the throttle now?";
        // The length is compared first because the sizes are unsigned: subtracting from a shorter
        // text would wrap round to a huge position.
        EXPECT_TRUE(question.size() > ask.size() &&
                    question.compare(question.size() - ask.size(), ask.size(), ask) == 0)
            << question;

        ASSERT_EQ(m_view.boxes.size(), 1u);
        EXPECT_EQ(m_view.boxes[0].icon, BoxIcon::Error);
        const std::string& text = m_view.boxes[0].text;
        const ParameterMemory after = VirtualThrottleGetMemory(m_throttle);
        if (undo == Undo::Yes) {
            // Twelve requests for the calibration and twelve for the backup, as the undo sends its
            // data in reports of the same length.
            EXPECT_EQ(WriteRequests().size(), 24u) << "the calibration, then the backup";
            EXPECT_EQ(text, "The backup " + backup +
                                " was written back: the throttle holds the calibration it had "
                                "before, which the read-back confirmed.\n"
                                "No new calibration was written.\n\n"
                                "Close this window and calibrate again.");
            // Bytes 19, 25 and 49 hold no parameter: a file carries nothing for them.
            for (int offset = 0; offset < EEPROM_SIZE; ++offset) {
                // The rest of the memory must equal the copy from before the calibration. This
                // compares the device itself, independently of what the box claims.
                if (offset != 19 && offset != 25 && offset != 49) {
                    EXPECT_EQ(after[offset], before[offset]) << offset;
                }
            }
        } else if (undo == Undo::YesThenSilent) {
            // The text claims neither success nor a known state: the undo was sent, but without a
            // read-back nobody can say what was stored.
            EXPECT_EQ(text, "The backup " + backup +
                                " could not be written back: its memory could not be read back, "
                                "so what it now holds is not known.\n"
                                "The throttle may hold an incomplete calibration.\n\n"
                                "Check the throttle's USB cable, then run talvek-cli restore \"" +
                                backup + "\"; or close this window and calibrate again.");
        } else if (undo == Undo::YesNotKept) {
            EXPECT_EQ(WriteRequests().size(), 24u) << "the calibration, then the backup";
            EXPECT_EQ(text.rfind("The backup " + backup +
                                     " could not be written back: it did not keep TrimCenDZ (byte "
                                     "18): kept 0x12, written 0x10; the fields it changed: "
                                     "TrimCenDZ, ",
                                 0),
                      0u)
                << text;
            const std::string end = ".\nThe throttle may hold an incomplete calibration.\n\n"
                                    "To try again, run talvek-cli restore \"" +
                                    backup + "\"; or close this window and calibrate again.";
            EXPECT_TRUE(text.size() > end.size() &&
                        text.compare(text.size() - end.size(), end.size(), end) == 0)
                << text;
            // The message and the device must agree: the text above says kept 0x12, and the memory
            // holds it.
            EXPECT_EQ(after[18], 0x12) << "the backup's 0x10, changed again";
        } else if (undo == Undo::YesWithSpoiltBackup) {
            // Still the calibration's twelve: the file is checked for completeness before the
            // first byte of it is sent.
            EXPECT_EQ(WriteRequests().size(), 12u) << "nothing written from the backup";
            const std::string start =
                "The backup " + backup + " could not be written back: the file does not set ";
            // No restore command is offered here, because it would be given the same incomplete
            // file.
            const std::string end = ", so nothing was written from it.\n"
                                    "The throttle may hold an incomplete calibration.\n\n"
                                    "Close this window and calibrate again.";
            EXPECT_EQ(text.rfind(start, 0), 0u) << text;
            EXPECT_TRUE(text.size() > end.size() &&
                        text.compare(text.size() - end.size(), end.size(), end) == 0)
                << text;
            // The missing parameters are named and the one that is present is not. TrimCenDZ is
            // the single key in the truncated file.
            EXPECT_NE(text.find("Standard_DZ_LT"), std::string::npos) << text;
            EXPECT_EQ(text.find("TrimCenDZ"), std::string::npos) << "the file sets it: " << text;
            EXPECT_EQ(after[18], 0x06) << "as the failed write left it";
        } else {
            // The answer was No: no further request is sent, and the box gives the command that
            // can restore the backup later.
            EXPECT_EQ(WriteRequests().size(), 12u);
            EXPECT_NE(text.find("run talvek-cli restore \"" + backup + "\""), std::string::npos)
                << text;
            EXPECT_EQ(after[18], 0x06) << "as the failed write left it";
            // Confirms that the failed write really left its mark, byte 18 alone being 0x06
            // instead of 0x10.
            EXPECT_NE(after, before);
        }
        EXPECT_FALSE(m_view.timerRunning) << "no completion";
        EXPECT_FALSE(IsConnectionOpen(m_wizard->m_link));
        // These last checks hold for all five outcomes, a successful undo included: no completion
        // is announced, the link is closed, and the step text sends the user to a new window.
        EXPECT_EQ(m_view.texts[IDC_STEP7], "7.    Close this window and calibrate again.");
    }
}

// The two hidden buttons take the lock as the last step does: with the throttle in use by
// another program, each says so and neither reads nor writes.
TEST_F(WizardIntegrityTest, TheButtonsLeaveAThrottleInUseByAnotherProgramAlone) {
    WriteDefaultsFile(SOME_DEFAULTS);
    PlugThrottle();
    Start();
    const ParameterMemory before = VirtualThrottleGetMemory(m_throttle);
    RunStepsOneToSix(); // where the write button runs the last step
    ThrottleLock other;
    std::string error;
    // The lock is taken after the six steps, so that the two button calls are the first to meet
    // it.
    ASSERT_EQ(AcquireThrottleLock(m_wizard->m_link.m_szDevicePath, "talvek-cli", 0, other, &error),
              1)
        << error;
    // Start-up and the steps may have sent requests of their own. Clearing the record makes the
    // emptiness check below speak for the two buttons alone.
    VirtualThrottleClearReceived(m_throttle);

    // The handlers are called directly because the buttons are hidden. Each call must produce its
    // own box, hence two in the end.
    WizardReadEeprom(*m_wizard);
    WizardWriteCalibration(*m_wizard);
    ASSERT_EQ(m_view.boxes.size(), 2u);
    for (const auto& box : m_view.boxes) {
        EXPECT_NE(box.text.find("in use by talvek-cli (pid "), std::string::npos) << box.text;
    }
    // The read button must notice the lock before it asks for a file name, or the user would
    // choose a file for a dump that cannot be made.
    EXPECT_EQ(m_view.saveDialogs, 0);
    EXPECT_TRUE(VirtualThrottleReceived(m_throttle).empty()) << "no request of any kind";
    EXPECT_EQ(VirtualThrottleGetMemory(m_throttle), before);
}

} // namespace
