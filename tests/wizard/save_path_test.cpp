/*
 * Checks, from a table of typed paths, when a default extension is added.
 */
#include <gtest/gtest.h>

#include "wizard/save_path.h"

namespace {

// Dots in folder names do not count, .profile counts as complete, and an empty path or one ending
// in a slash stays unchanged.
TEST(SavePathTest, DefaultExtensionOnlyForANameWithoutOne) {
    const struct {
        const char* typed;
        const char* expected;
    } cases[] = {
        {"/home/u/dump", "/home/u/dump.txt"},
        {"/home/u/dump.txt", "/home/u/dump.txt"},
        {"/home/u/dump.cal", "/home/u/dump.cal"},
        {"/home/u.v/dump", "/home/u.v/dump.txt"},
        {"C:\\Users\\u.v\\dump", "C:\\Users\\u.v\\dump.txt"},
        {"/home/u/.profile", "/home/u/.profile"},
        {"dump", "dump.txt"},
        {"/home/u/", "/home/u/"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithDefaultExtension(c.typed, "txt"), c.expected) << c.typed;
    }
}

} // namespace
