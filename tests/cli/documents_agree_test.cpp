// The documents describe the program that is built: the options and commands of
// 'talvek-cli --help' against its man page, and the places the defaults file is looked for
// against the READMEs and the man pages.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_options.h"
#include "tests/cli/temp_dir.h"
#include "common/defaults_file.h"
#include "wizard/wizard_texts.h"

namespace {

std::string ReadSource(const std::string& relative) {
    std::ifstream file(std::string(TALVEK_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(file.good()) << relative;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The man page as it reads: roff's escaped minus as a plain one.
std::string ManText(const std::string& relative) {
    std::string text = ReadSource(relative);
    for (size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at))
        text.erase(at, 1);
    return text;
}

std::set<std::string> OptionsIn(const std::string& text) {
    std::set<std::string> options;
    const std::regex option(R"((?:^|[\s\[(])(--?[a-z][a-z-]*))");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
        options.insert((*it)[1]);
    return options;
}

// The text from the line that starts with `from` to the next that starts with `to`.
std::string Section(const std::string& text, const std::string& from, const std::string& to) {
    const size_t start = text.find("\n" + from);
    if (start == std::string::npos)
        return std::string();
    const size_t end = text.find("\n" + to, start + 1);
    return text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(DocumentsAgree, TheManPageHasTheOptionsAndCommandsOfTheHelp) {
    const std::string help = CliUsageText();
    const std::string man = ManText("dist/man/talvek-cli.1");
    EXPECT_EQ(OptionsIn(man), OptionsIn(help));
    EXPECT_TRUE(OptionsIn(help).count("--raw")) << "the help is read";

    // Each command begins a line of its own in the help's list, and a tagged paragraph
    // (.TP, then the command in bold) in the man page's COMMANDS.
    std::set<std::string> helpCommands;
    const std::regex helpCommand(R"(^  ([a-z]+)\b)");
    for (const std::string& line : Lines(Section(help, "Commands:", "Options:"))) {
        std::smatch match;
        if (std::regex_search(line, match, helpCommand))
            helpCommands.insert(match[1]);
    }
    std::set<std::string> manCommands;
    const std::vector<std::string> lines = Lines(Section(man, ".SH COMMANDS", ".SH "));
    const std::regex manCommand(R"(^\.B[IR]? "?([a-z]+))");
    for (size_t i = 1; i < lines.size(); ++i) {
        std::smatch match;
        if (lines[i - 1] == ".TP" && std::regex_search(lines[i], match, manCommand))
            manCommands.insert(match[1]);
    }
    EXPECT_EQ(manCommands, helpCommands);
    EXPECT_EQ(helpCommands.size(), 6u) << "list, monitor, dump, restore, verify, backups";

    // What monitor --raw prints: one line per report, as the program does.
    EXPECT_NE(help.find("--raw prints a plain line per report"), std::string::npos);
    EXPECT_NE(man.find("print a plain line for each input report"), std::string::npos);
}

// README.md's table, README.txt and the program list the same places, in the same order.
TEST(DocumentsAgree, TheDefaultsFilePlacesAreTheProgramsOwn) {
    // The Linux program with the folders the system gives by default.
    ScopedEnv dirs("XDG_CONFIG_DIRS", nullptr);
    const std::vector<std::string> folders = DefaultsFileFolders();
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[2], "/etc/xdg/talvek-calibration");

    const std::string readme = ReadSource("README.md");
    std::vector<std::string> rows;
    for (const std::string& line :
         Lines(Section(readme, "Default parameters come from", "The third row"))) {
        if (std::regex_search(line, std::regex(R"(^\| [0-9] \|)")))
            rows.push_back(line);
    }
    ASSERT_EQ(rows.size(), folders.size()) << "one row of the README's table per place";
    EXPECT_NE(rows[2].find("`/etc/xdg/talvek-calibration/`"), std::string::npos) << rows[2];

    // README.txt numbers the Windows places as the table's Windows column has them.
    const std::string windowsReadme = ReadSource("dist/windows/README.txt");
    std::vector<std::string> places;
    for (const std::string& line : Lines(windowsReadme)) {
        if (std::regex_search(line, std::regex(R"(^    [0-9]\. )")))
            places.push_back(line);
    }
    ASSERT_EQ(places.size(), rows.size()) << windowsReadme;
    EXPECT_NE(places[0].find("the folder the tool is started in"), std::string::npos);
    EXPECT_NE(rows[0].find("the folder the tool is started in |"), std::string::npos);
    for (const char* windowsFolder :
         {"%APPDATA%\\TalvekCalibration\\", "Talvek Calibration\\bin\\"}) {
        const size_t row = windowsFolder[0] == '%' ? 1 : 2;
        EXPECT_NE(rows[row].find(windowsFolder), std::string::npos) << rows[row];
        EXPECT_NE(places[row].find(windowsFolder), std::string::npos) << places[row];
    }

    // Both man pages name the machine's place and the example the boxes name.
    for (const char* page : {"dist/man/TalvekCalibration.1", "dist/man/talvek-cli.1"}) {
        const std::string man = ManText(page);
        EXPECT_NE(man.find("/etc/xdg/talvek-calibration/"), std::string::npos) << page;
        EXPECT_NE(man.find("XDG_CONFIG_HOME"), std::string::npos) << page;
    }
    EXPECT_NE(ManText("dist/man/TalvekCalibration.1").find(EXAMPLE_DEFAULTS_FILE_PLACE),
              std::string::npos);
    EXPECT_NE(readme.find(EXAMPLE_DEFAULTS_FILE_PLACE), std::string::npos);
    EXPECT_NE(windowsReadme.find("talvek_calibration.example.txt, beside this README"),
              std::string::npos);
}

} // namespace
