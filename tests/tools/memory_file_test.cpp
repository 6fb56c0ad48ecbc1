// The memory file: text hex of the 63 parameter memory bytes, loaded and saved by the device.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "tools/virtual_throttle/virtual_throttle.h"

namespace {

// The cell carries its own separator, so Repeat("00 ", 62) ends in a space and another byte can be
// appended directly.
std::string Repeat(const std::string& cell, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += cell;
    return text;
}

// Each text spells exactly 63 bytes: a first value, 61 or 62 zero fillers and, where needed, a
// last value. The ends differ from the filler, so a byte dropped, added or shifted by a separator
// or comment shows up at one end or as a parse error.
TEST(ParameterMemoryText, AcceptsTheWrittenFormsOfAByte) {
    const struct {
        const char* what;
        std::string text;
        uint8_t first, last;
    } cases[] = {
        {"plain pairs", Repeat("00 ", 62) + "FF", 0x00, 0xFF},
        {"0x and lower case", "0x1a " + Repeat("0X00,", 61) + " ab", 0x1A, 0xAB},
        {"single digits, commas, tabs", "7,\t" + Repeat("0\n", 61) + "f", 0x07, 0x0F},
        {"comments and blank lines",
         "# header\n\n// another\n12 # first\n" + Repeat("00 ", 61) + "\n34 // last\n", 0x12, 0x34},
        {"CRLF line ends", "56\r\n" + Repeat("00\r\n", 61) + "78\r\n", 0x56, 0x78},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ParameterMemory memory = {};
        std::string error;
        ASSERT_EQ(ParseParameterMemoryText(c.text, memory, &error), 1) << error;
        EXPECT_EQ(memory.front(), c.first);
        EXPECT_EQ(memory.back(), c.last);
    }
}

TEST(ParameterMemoryText, RejectsMalformedTextAndKeepsTheMemory) {
    const struct {
        const char* what;
        std::string text;
        const char* in_error;
    } cases[] = {
        {"empty", "", "only 0 bytes"},
        {"too few", Repeat("00 ", 62), "only 62 bytes"},
        {"too many", Repeat("00 ", 64), "more than 63"},
        {"three digits", "100 " + Repeat("00 ", 62), "not a hex byte"},
        {"not hex", "GG " + Repeat("00 ", 62), "not a hex byte"},
        {"bare 0x", "0x " + Repeat("00 ", 62), "not a hex byte"},
        {"glued bytes", "0011 " + Repeat("00 ", 61), "not a hex byte"},
        {"error on a later line", Repeat("00\n", 10) + "zz\n", "line 11"},
        {"binary junk", std::string("\x01\xFF\x00", 3), "not a hex byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ParameterMemory memory;
        // No case contains CC, so a single byte written before the error is found would show. The
        // 62-byte text is the sharpest check: all of it is valid until the text runs out.
        memory.fill(0xCC);
        std::string error;
        EXPECT_EQ(ParseParameterMemoryText(c.text, memory, &error), 0);
        EXPECT_NE(error.find(c.in_error), std::string::npos) << error;
        for (uint8_t byte : memory)
            ASSERT_EQ(byte, 0xCC);
    }
}

TEST(ParameterMemoryText, FormatParsesBackToTheSameBytes) {
    ParameterMemory memory;
    // 37 is odd, so the 63 values all differ modulo 256 (i = 6 gives 227, i = 7 gives 264, stored
    // as 8). Any swapped or shifted byte therefore breaks the comparison.
    for (size_t i = 0; i < memory.size(); ++i)
        memory[i] = static_cast<uint8_t>(i * 37 + 5);
    ParameterMemory parsed = {};
    ASSERT_EQ(ParseParameterMemoryText(FormatParameterMemoryText(memory), parsed), 1);
    EXPECT_EQ(parsed, memory);
}

class MemoryFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vthrottle-memory-XXXXXX";
        m_dir = mkdtemp(pattern);
        VirtualThrottleOptions options;
        options.start_plugged = false;
        options.directory = m_dir;
        m_device = VirtualThrottleCreate(options);
        // A fatal failure here makes GoogleTest skip the test body, which is why the tests use
        // m_device without checking it.
        ASSERT_NE(m_device, nullptr);
    }
    void TearDown() override {
        // The device was given m_dir as its directory, so it is destroyed before the directory is
        // removed.
        VirtualThrottleDestroy(m_device);
        std::filesystem::remove_all(m_dir);
    }
    void WriteFile(const std::string& path, const std::string& text) {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a load reads it. Binary mode keeps the bytes as given.
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string m_dir;
    VirtualThrottle* m_device = nullptr;
};

TEST_F(MemoryFileTest, SaveAndLoadRoundTrip) {
    ParameterMemory memory;
    for (size_t i = 0; i < memory.size(); ++i)
        memory[i] = static_cast<uint8_t>(0xFF - i);
    VirtualThrottleSetMemory(m_device, memory);
    std::string path = m_dir + "/memory.txt";
    std::string error;
    ASSERT_EQ(VirtualThrottleSaveMemory(m_device, path, &error), 1) << error;
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // Different contents go in between, so a load that did nothing would fail: byte 30 is 0x80 in
    // the factory memory but 0xE1 in the pattern.
    VirtualThrottleSetMemory(m_device, VirtualThrottleFactoryMemory());
    ASSERT_EQ(VirtualThrottleLoadMemory(m_device, path, &error), 1) << error;
    EXPECT_EQ(VirtualThrottleGetMemory(m_device), memory);
}

TEST_F(MemoryFileTest, FailedLoadsSayWhyAndKeepTheMemory) {
    std::string malformed = m_dir + "/short.txt";
    WriteFile(malformed, "00 11 22\n");
    std::string huge = m_dir + "/huge.txt";
    // Blanks alone would otherwise be reported as "only 0 bytes", so expecting "too large" shows
    // that the size is judged before the content.
    WriteFile(huge, std::string(200000, ' '));
    const struct {
        std::string path;
        const char* in_error;
    } cases[] = {
        {m_dir + "/missing.txt", "Cannot open"},
        {malformed, "only 3 bytes"},
        {huge, "too large"},
        {m_dir, "Cannot read"}, // a directory
    };
    ParameterMemory before = VirtualThrottleGetMemory(m_device);
    // The version is compared after all the failed loads, so none of them may count as a change,
    // even one that put back equal bytes.
    uint64_t version = VirtualThrottleMemoryVersion(m_device);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_EQ(VirtualThrottleLoadMemory(m_device, c.path, &error), 0);
        EXPECT_NE(error.find(c.in_error), std::string::npos) << error;
    }
    EXPECT_EQ(VirtualThrottleGetMemory(m_device), before);
    EXPECT_EQ(VirtualThrottleMemoryVersion(m_device), version);
}

TEST_F(MemoryFileTest, FailedSaveLeavesTheOldFileWhole) {
    std::string error;
    // The parent directory does not exist, so the save fails before there is anything to rename.
    EXPECT_EQ(VirtualThrottleSaveMemory(m_device, m_dir + "/no/such/dir/memory.txt", &error), 0);
    EXPECT_NE(error.find("Cannot create"), std::string::npos) << error;

    // The target is a directory: the rename fails and the temporary file is cleaned up.
    std::string target = m_dir + "/taken";
    std::filesystem::create_directories(target + "/inside");
    EXPECT_EQ(VirtualThrottleSaveMemory(m_device, target, &error), 0);
    EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));
    EXPECT_TRUE(std::filesystem::is_directory(target + "/inside"));
}

TEST(FactoryMemory, LooksLikeACalibratedThrottle) {
    ParameterMemory memory = VirtualThrottleFactoryMemory();
    // Slew centres at the nominal middle, bytes the calibration never uses left zero.
    EXPECT_EQ(memory[30], 0x80);
    EXPECT_EQ(memory[31], 0x00);
    EXPECT_EQ(memory[32], 0x80);
    EXPECT_EQ(memory[33], 0x00);
    for (int unused : {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 25, 49})
        EXPECT_EQ(memory[unused], 0) << "byte " << unused;
    // Two-byte values are stored high byte first: bytes 0x12, 0x34 would read as 0x1234. Read the
    // same way, bytes 30 and 31 above give 0x8000, the middle of the 16-bit range.
    uint16_t idle_start = (memory[26] << 8) | memory[27];
    uint16_t idle_stop = (memory[28] << 8) | memory[29];
    EXPECT_LT(idle_start, idle_stop);
}

} // namespace
