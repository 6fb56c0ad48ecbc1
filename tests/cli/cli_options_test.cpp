/*
 * Checks how a command line becomes a CliOptions value or a one-line usage error. Tables of
 * argument lists go through one helper, which adds the program name and returns the parser's
 * result, options and error text together. Accepted rows compare the option fields, while rejected
 * rows look for a fragment of the message. No state is shared between rows, so their order does
 * not matter.
 */
#include "cli/cli_options.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

struct Parsed {
    int ok;
    CliOptions options;
    std::string error;
};

// Takes the list by value, so inserting the name leaves the caller's table row unchanged.
Parsed Parse(std::vector<const char*> args) {
    // Fills the argv[0] slot. An empty list therefore reaches the parser with a count of 1, which
    // is the "no command given" case.
    args.insert(args.begin(), "talvek-cli");
    Parsed parsed;
    parsed.ok =
        ParseCliOptions(static_cast<int>(args.size()), args.data(), &parsed.options, &parsed.error);
    return parsed;
}

TEST(ParseCliOptions, AcceptsEveryCommandWithItsArguments) {
    struct Case {
        std::vector<const char*> args;
        CliCommand command;
        const char* device;
        const char* file;
        bool all;
        bool raw;
        // Defaults to false so that only the row passing --force has to name it.
        bool force = false;
    };
    // Options may stand before or after the command. A lone "-" is kept as the file, and after
    // "--" a name starting with a dash is a file, not an option.
    const Case cases[] = {
        {{"list"}, CliCommand::List, "", "", false, false},
        {{"list", "--all"}, CliCommand::List, "", "", true, false},
        {{"--all", "list"}, CliCommand::List, "", "", true, false},
        {{"monitor", "--raw"}, CliCommand::Monitor, "", "", false, true},
        {{"dump"}, CliCommand::Dump, "", "", false, false},
        {{"dump", "out.txt"}, CliCommand::Dump, "", "out.txt", false, false},
        {{"dump", "-"}, CliCommand::Dump, "", "-", false, false},
        {{"restore", "a.txt"}, CliCommand::Restore, "", "a.txt", false, false},
        {{"verify", "a.txt", "--device", "/dev/hidraw3"},
         CliCommand::Verify,
         "/dev/hidraw3",
         "a.txt",
         false,
         false},
        {{"--device=/dev/hidraw1", "dump"}, CliCommand::Dump, "/dev/hidraw1", "", false, false},
        {{"restore", "--", "-odd-name.txt"},
         CliCommand::Restore,
         "",
         "-odd-name.txt",
         false,
         false},
        {{"backups"}, CliCommand::Backups, "", "", false, false},
        {{"restore", "--force", "a.txt"}, CliCommand::Restore, "", "a.txt", false, false, true},
    };
    for (const Case& c : cases) {
        Parsed parsed = Parse(c.args);
        // A rejected row ends the whole test here, since its option fields would not be worth
        // comparing.
        ASSERT_EQ(parsed.ok, 1) << parsed.error;
        EXPECT_EQ(parsed.options.command, c.command);
        EXPECT_EQ(parsed.options.devicePath, c.device);
        EXPECT_EQ(parsed.options.file, c.file);
        EXPECT_EQ(parsed.options.all, c.all);
        EXPECT_EQ(parsed.options.raw, c.raw);
        EXPECT_EQ(parsed.options.force, c.force);
    }
}

TEST(ParseCliOptions, HelpAndVersionWinOverEverythingElse) {
    EXPECT_TRUE(Parse({"--help"}).options.help);
    EXPECT_TRUE(Parse({"restore", "-h"}).options.help);
    // Without --help, an unknown command such as "bogus" would be refused; here the parse must
    // succeed.
    EXPECT_EQ(Parse({"bogus", "--help"}).ok, 1);
    EXPECT_TRUE(Parse({"--version"}).options.version);
}

TEST(ParseCliOptions, RejectsUsageErrorsWithAOneLineHint) {
    struct Case {
        std::vector<const char*> args;
        const char* words;
    };
    // A --device at the end of the list and an empty "--device=" must give the same message.
    const Case cases[] = {
        {{}, "no command given"},
        {{"calibrate"}, "unknown command 'calibrate'"},
        {{"list", "--fast"}, "unknown option '--fast'"},
        {{"restore"}, "restore needs exactly one FILE"},
        {{"verify", "a", "b"}, "verify needs exactly one FILE"},
        {{"dump", "a", "b"}, "dump takes at most one FILE"},
        {{"list", "extra"}, "list takes no argument"},
        {{"--device"}, "--device needs a device path"},
        {{"dump", "--device="}, "--device needs a device path"},
        {{"--device", "a", "--device", "b", "dump"}, "--device given twice"},
        {{"dump", "--all"}, "--all belongs to the list command"},
        {{"list", "--raw"}, "--raw belongs to the monitor command"},
        {{"verify", "--force", "a.txt"}, "--force belongs to the restore command"},
        {{"backups", "--device", "/dev/hidraw0"}, "backups does not use --device"},
    };
    for (const Case& c : cases) {
        Parsed parsed = Parse(c.args);
        EXPECT_EQ(parsed.ok, 0) << c.words;
        EXPECT_NE(parsed.error.find(c.words), std::string::npos) << parsed.error;
        EXPECT_NE(parsed.error.find("talvek-cli --help"), std::string::npos) << parsed.error;
        // Holds for a trailing newline too: the line end seen on standard error is added outside
        // the parser.
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << parsed.error;
    }
}

} // namespace
