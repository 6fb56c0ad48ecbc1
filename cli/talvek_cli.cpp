#include "cli/talvek_cli.h"

#include "cli/cli_commands.h"
#include "cli/cli_options.h"

void PrintCliError(FILE* err, const std::string& message) {
    fprintf(err, "talvek-cli: %s\n", message.c_str());
    fflush(err);
}

int RunTalvekCli(int argc, const char* const* argv, FILE* out, FILE* err,
                 const std::atomic<bool>& stop) {
    CliOptions options;
    std::string error;
    if (!ParseCliOptions(argc, argv, &options, &error)) {
        PrintCliError(err, error);
        return CLI_EXIT_USAGE;
    }
    if (options.help) {
        fputs(CliUsageText(), out);
        return CLI_EXIT_SUCCESS;
    }
    if (options.version) {
        fprintf(out, "talvek-cli %s\n", TALVEK_VERSION);
        return CLI_EXIT_SUCCESS;
    }
    int status = CLI_EXIT_FAILURE;
    switch (options.command) {
        case CliCommand::List:
            status = CommandList(options, out, err);
            break;
        case CliCommand::Monitor:
            status = CommandMonitor(options, out, err, stop);
            break;
        case CliCommand::Dump:
            status = CommandDump(options, out, err);
            break;
        case CliCommand::Restore:
            status = CommandRestore(options, out, err);
            break;
        case CliCommand::Verify:
            status = CommandVerify(options, out, err);
            break;
        case CliCommand::Backups:
            status = CommandBackups(options, out, err);
            break;
        case CliCommand::None:
            break;
    }
    fflush(out);
    return status;
}
