// Reading a calibration file whole: every byte of it, whatever its size, and no descriptor
// left open by a file that is refused.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "calibration/calibration_file.h"
#include "calibration/calibration_file_open.h"
#include "tests/support/process_use.h"

namespace {

namespace fs = std::filesystem;

class CalibrationFileRead : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "talvek-read-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Write(const std::string& name, const std::string& content) {
        const std::string path = m_dir / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    fs::path m_dir;
};

// Sizes around the reader's 4096-byte chunks: a last chunk of a single byte is still read.
TEST_F(CalibrationFileRead, ReadsEveryByteWhateverTheSize) {
    for (size_t size :
         {size_t{1}, size_t{2}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{8193}}) {
        SCOPED_TRACE(size);
        std::string text(size, ' ');
        text.back() = 'Z';
        std::string content = "left over";
        CalibrationFileProblem problem = CalibrationFileProblem::ReadFailed;
        ASSERT_EQ(ReadCalibrationFile(Write("sized.txt", text).c_str(), &content, &problem), 1);
        EXPECT_EQ(problem, CalibrationFileProblem::None);
        EXPECT_EQ(content, text);
    }
}

TEST_F(CalibrationFileRead, RefusedFilesLeaveNoDescriptorOpen) {
    fs::create_directory(m_dir / "folder.txt");
    const std::string large = Write("large.txt", "");
    fs::resize_file(large, 1048577);
    struct Case {
        std::string path;
        CalibrationFileProblem problem;
    };
    const Case cases[] = {
        {large, CalibrationFileProblem::TooLarge},
        {m_dir / "folder.txt", CalibrationFileProblem::NotRegular},
        {"/dev/null", CalibrationFileProblem::NotRegular},
    };
    const long before = OpenDescriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CalibrationFileProblem problem = CalibrationFileProblem::None;
        EXPECT_EQ(OpenCalibrationFile(c.path.c_str(), &problem), nullptr);
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

// The loader takes over the stream it is given: an empty file and one it scans are closed alike.
TEST_F(CalibrationFileRead, LoadedFilesLeaveNoDescriptorOpen) {
    const long before = OpenDescriptors();
    for (const char* content : {"", "SerialNum = 5;"}) {
        SCOPED_TRACE(content);
        FILE* stream = std::fopen(Write("loaded.txt", content).c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        CalibrationRecord record = CalibrationRecordStartState();
        EXPECT_EQ(LoadCalibrationFile(stream, record), 1);
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

} // namespace
