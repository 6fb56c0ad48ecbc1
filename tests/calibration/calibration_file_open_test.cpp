// Opening calibration files: only regular files of sane size, and never a wait on a pipe.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "calibration/calibration_file.h"
#include "calibration/calibration_file_open.h"
#include "tests/calibration/fifo_rescue.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a new directory of its own and deletes it with all its contents afterwards, so
// fixed names such as limit.txt cannot clash between tests or runs.
class CalibrationFileOpen : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string and holds the real directory name afterwards.
        std::string pattern = (fs::temp_directory_path() / "talvek-open-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // A file of exactly `size` bytes that starts with a statement.
    std::string FileOfSize(const std::string& name, long long size) {
        const std::string path = m_dir / name;
        std::ofstream(path) << "SerialNum = 0x2A;";
        // The temporary stream above is closed at the end of its statement, so the text is on disk
        // before the resize. The statement is 17 bytes long: size 17 keeps it exactly, 0 cuts it
        // away, and a larger size appends zero bytes.
        fs::resize_file(path, static_cast<uintmax_t>(size));
        return path;
    }

    fs::path m_dir;
};

TEST_F(CalibrationFileOpen, OpensOnlyRegularFilesUpToOneMebibyte) {
    const std::string fifo = m_dir / "fifo.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(m_dir / "folder.txt");
    struct Case {
        const char* what;
        std::string path;
        CalibrationFileProblem problem; // None: opened
    };
    const Case cases[] = {
        {"small file", FileOfSize("small.txt", 17), CalibrationFileProblem::None},
        {"empty file", FileOfSize("empty.txt", 0), CalibrationFileProblem::None},
        {"exactly 1 MiB", FileOfSize("limit.txt", 1048576), CalibrationFileProblem::None},
        {"1 MiB and a byte", FileOfSize("over.txt", 1048577), CalibrationFileProblem::TooLarge},
        {"FIFO without writer", fifo, CalibrationFileProblem::NotRegular},
        {"folder", m_dir / "folder.txt", CalibrationFileProblem::NotRegular},
        {"device node", "/dev/null", CalibrationFileProblem::NotRegular},
        {"missing", m_dir / "missing.txt", CalibrationFileProblem::CannotOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FifoRescue rescue(fifo);
        // No case expects ReadFailed, so an open that forgets to set the problem fails the
        // comparison below.
        CalibrationFileProblem problem = CalibrationFileProblem::ReadFailed;
        // Cleared so that the ENOENT checked below comes from this open and not from an earlier
        // call.
        errno = 0;
        FILE* stream = OpenCalibrationFile(c.path.c_str(), &problem);
        EXPECT_FALSE(rescue.Rescued()) << "the open waited on the pipe";
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(stream != nullptr, c.problem == CalibrationFileProblem::None);
        if (c.problem == CalibrationFileProblem::CannotOpen) {
            EXPECT_EQ(errno, ENOENT);
        }
        // A stream that was opened belongs to the caller, which has to close it.
        if (stream != nullptr)
            std::fclose(stream);
    }
}

TEST_F(CalibrationFileOpen, ReadsTheWholeFileOnceOrNothing) {
    std::string content;
    CalibrationFileProblem problem;
    ASSERT_EQ(ReadCalibrationFile(FileOfSize("limit.txt", 1048576).c_str(), &content, &problem), 1);
    EXPECT_EQ(problem, CalibrationFileProblem::None);
    ASSERT_EQ(content.size(), 1048576u);
    CalibrationRecord record = CalibrationRecordStartState();
    LoadCalibrationText(content, record);
    // 0x2A is 42; the zero bytes that fill the file after the ';' must not disturb the stored
    // value.
    EXPECT_EQ(record.SerialNum, 42u);

    // Stale text in the string shows that a refused read empties it rather than leaving it alone.
    content = "left over";
    EXPECT_EQ(ReadCalibrationFile(FileOfSize("over.txt", 1048577).c_str(), &content, &problem), 0);
    EXPECT_EQ(problem, CalibrationFileProblem::TooLarge);
    EXPECT_TRUE(content.empty());
    EXPECT_EQ(ReadCalibrationFile((m_dir / "missing.txt").c_str(), &content, &problem), 0);
    EXPECT_EQ(problem, CalibrationFileProblem::CannotOpen);
}

} // namespace
