#pragma once
// The command line of talvek-cli.

#include <string>

enum class CliCommand { None, List, Monitor, Dump, Restore, Verify, Backups };

struct CliOptions {
    CliCommand command = CliCommand::None;
    std::string devicePath; // --device PATH; empty: the first throttle found
    std::string file;       // dump [FILE], restore FILE, verify FILE
    bool all = false;       // list --all
    bool raw = false;       // monitor --raw
    bool force = false;     // restore --force: a backup of another throttle all the same
    bool help = false;
    bool version = false;
};

// Fills *options from argv[1..argc-1]. 1 on success; 0 on a usage error, with a one-line
// message (without the program name) in *error.
int ParseCliOptions(int argc, const char* const* argv, CliOptions* options, std::string* error);

// The text of --help.
const char* CliUsageText();
