/*
 * Turns the argument vector of talvek-cli into a CliOptions, or into one line of text that says
 * what is wrong with it. A loop first sorts the arguments into options and operands, in whatever
 * order they stand; the operands are then read as a command name and an optional FILE. Options
 * tied to a single command are checked last, because the command may be typed after them.
 */
#include "cli/cli_options.h"

#include <cstring>
#include <vector>

namespace {

struct CommandName {
    const char* name;
    CliCommand command;
};

// Read in both directions: ParseCliOptions finds the command for a typed name, CommandText the
// name for a command. A command without a row here is refused as unknown.
constexpr CommandName COMMANDS[] = {
    {"list", CliCommand::List},     {"monitor", CliCommand::Monitor},
    {"dump", CliCommand::Dump},     {"restore", CliCommand::Restore},
    {"verify", CliCommand::Verify}, {"backups", CliCommand::Backups},
};

const char* CommandText(CliCommand command) {
    for (const CommandName& entry : COMMANDS)
        if (entry.command == command)
            return entry.name;
    // Reached for CliCommand::None, which has no row in the table.
    return "";
}

// Returns 0, the parser's failure value, so that a check can set the message and leave in one
// statement. The hint follows a semicolon, so `text` must not end in a full stop.
int Fail(std::string* error, const std::string& text) {
    *error = text + "; see 'talvek-cli --help'";
    return 0;
}

} // namespace

const char* CliUsageText() {
    return "Usage: talvek-cli [--device PATH] COMMAND [ARGUMENTS]\n"
           "Reads, saves, restores and checks the calibration of a Corvix Ostrel throttle.\n"
           "\n"
           "Commands:\n"
           "  list [--all]      list the attached throttles (path, vendor:product, name);\n"
           "                    --all lists every game controller\n"
           "  monitor [--raw]   show the five axes live, with the extremes seen, until Ctrl-C;\n"
           "                    --raw prints a plain line per report instead\n"
           "  dump [FILE]       read the whole parameter memory and write it as a calibration\n"
           "                    text file (to standard output without FILE)\n"
           "  restore [--force] FILE\n"
           "                    back up the memory, write the parameters of FILE into it,\n"
           "                    then read it back and compare; --force writes a file made\n"
           "                    from another throttle (other serial number)\n"
           "  verify FILE       compare the memory with what 'restore FILE' would write\n"
           "  backups           list the saved backups, newest first\n"
           "\n"
           "Options:\n"
           "  --device PATH     use the throttle at PATH (as 'list' shows it)\n"
           "  -h, --help        show this help and exit\n"
           "  --version         show the version and exit\n"
           "\n"
           "Exit status: 0 on success, 1 on failure, 2 on a usage error.\n"
#ifdef _WIN32
           "Backups are kept in %LOCALAPPDATA%\\TalvekCalibration\\backups.\n";
#else
           "Backups are kept in $XDG_STATE_HOME/talvek-calibration/backups\n"
           "(~/.local/state/talvek-calibration/backups by default).\n";
#endif
}

// *options is reset first, so nothing from an earlier call remains, but after a failure it may be
// partly filled.
int ParseCliOptions(int argc, const char* const* argv, CliOptions* options, std::string* error) {
    *options = CliOptions();
    std::vector<std::string> operands;
    bool optionsEnded = false;
    bool deviceGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" is an operand: 'dump -' passes it on as the file name, which CommandDump
        // takes as standard output. After "--", even a name such as "-x.txt" is an operand.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            options->help = true;
        } else if (arg == "--version") {
            options->version = true;
        } else if (arg == "--all") {
            options->all = true;
        } else if (arg == "--raw") {
            options->raw = true;
        } else if (arg == "--force") {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test; "--devices" fits neither form and ends as an unknown option.
            options->force = true;
        } else if (arg == "--device" || arg.rfind("--device=", 0) == 0) {
            std::string value;
            if (arg == "--device") {
                if (i + 1 >= argc)
                    return Fail(error, "--device needs a device path");
                // Steps past the value so that the loop does not read it again as an operand. It
                // is taken as it stands: '--device --all' makes "--all" the path.
                value = argv[++i];
            } else {
                value = arg.substr(strlen("--device="));
            }
            // Catches '--device=' as well as an empty next argument; an empty devicePath would
            // otherwise count as no choice at all.
            if (value.empty())
                return Fail(error, "--device needs a device path");
            if (deviceGiven)
                return Fail(error, "--device given twice");
            deviceGiven = true;
            options->devicePath = value;
        } else {
            return Fail(error, "unknown option '" + arg + "'");
        }
    }
    // Leaves before the command checks, so '--help' needs no command; `command` is then still
    // None. A bad option anywhere in the line has already failed in the loop.
    if (options->help || options->version)
        return 1;
    if (operands.empty())
        return Fail(error, "no command given");

    for (const CommandName& entry : COMMANDS)
        if (operands[0] == entry.name)
            options->command = entry.command;
    if (options->command == CliCommand::None)
        return Fail(error, "unknown command '" + operands[0] + "'");

    const std::string name = CommandText(options->command);
    // Cannot wrap around, as an empty operand list has returned above. 'dump a.txt' has two
    // operands and so one file argument.
    size_t fileArgs = operands.size() - 1;
    switch (options->command) {
        case CliCommand::Dump:
            if (fileArgs > 1)
                return Fail(error, "dump takes at most one FILE");
            break;
        case CliCommand::Restore:
        case CliCommand::Verify:
            if (fileArgs != 1)
                return Fail(error, name + " needs exactly one FILE");
            break;
        // List, monitor and backups; None has already been refused.
        default:
            if (fileArgs != 0)
                return Fail(error, name + " takes no argument, got '" + operands[1] + "'");
            break;
    }
    // Only dump, restore and verify get here with an argument. For dump without one, `file` stays
    // empty.
    if (fileArgs == 1)
        options->file = operands[1];
    if (options->all && options->command != CliCommand::List)
        return Fail(error, "--all belongs to the list command");
    if (options->force && options->command != CliCommand::Restore)
        return Fail(error, "--force belongs to the restore command");
    if (options->raw && options->command != CliCommand::Monitor)
        return Fail(error, "--raw belongs to the monitor command");
    if (deviceGiven && options->command == CliCommand::Backups)
        return Fail(error, "backups does not use --device");
    return 1;
}
