// What talvek-cli.exe does differently on Windows, under Wine.

#include "cli/cli_system.h"

#include <windows.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "cli/cli_session.h"

namespace {

// --device matches the path `list` shows however its letters are typed: Windows device
// interface paths ignore case.
TEST(CanonicalPathWin32, FoldsTheLettersOfADevicePath) {
    const std::string listed =
        "\\\\?\\hid#vid_1234&pid_5678#7&2f1b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    const std::string typed =
        "\\\\?\\HID#VID_1234&PID_5678#7&2F1B3C&0&0000#{4D1E55B2-F16F-11CF-88CB-001111000030}";
    EXPECT_EQ(CanonicalPath(typed), listed);
    EXPECT_EQ(CanonicalPath(listed), listed);
    EXPECT_NE(CanonicalPath("\\\\?\\hid#vid_1234&pid_5679"), CanonicalPath(listed));
}

TEST(CanRedrawInPlaceWin32, NotIntoAFile) {
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(CanRedrawInPlace(file));
    fclose(file);
}

// A dump to standard output, a text-mode stream, ends its lines in CR LF as a saved dump does:
// the stream adds no second CR, and text written around it keeps the stream's own line ends.
TEST(WriteBytesAsTheyAreWin32, ATextModeStreamGetsTheLineEndsAsGiven) {
    char folder[MAX_PATH];
    char path[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, folder), 0u);
    ASSERT_NE(GetTempFileNameA(folder, "tlv", 0, path), 0u);
    FILE* text = fopen(path, "w"); // text mode, as standard output is
    ASSERT_NE(text, nullptr);
    fputs("before\n", text);
    EXPECT_EQ(WriteBytesAsTheyAre(text, "A = 1;\r\n\r\nB = 2;\r\n"), 1);
    fputs("after\n", text);
    ASSERT_EQ(fclose(text), 0);
    FILE* raw = fopen(path, "rb");
    ASSERT_NE(raw, nullptr);
    char content[128] = {};
    const size_t got = fread(content, 1, sizeof content - 1, raw);
    fclose(raw);
    remove(path);
    EXPECT_EQ(std::string(content, got), "before\r\nA = 1;\r\n\r\nB = 2;\r\nafter\r\n");
}

TEST(DevicePermissionAdviceWin32, SaysNothingOfUdev) {
    const std::string advice = DevicePermissionAdvice();
    EXPECT_EQ(advice.find("udev"), std::string::npos) << advice;
    EXPECT_NE(DescribeOpenFailure("\\\\?\\hid#x", ThrottleOpenResult::CreateFileFailed,
                                  ERROR_ACCESS_DENIED, 0)
                  .find("no permission to open the throttle at \\\\?\\hid#x; close any other "
                        "program"),
              std::string::npos);
}

} // namespace
