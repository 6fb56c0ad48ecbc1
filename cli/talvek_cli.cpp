/*
 * Takes a command line through parsing, at most one command and a last check of the output, and
 * returns the exit status. A parse error ends the run before any command starts, while help and
 * version are answered here. A command's success stands only if its text could be flushed to
 * `out`.
 */
#include "cli/talvek_cli.h"

#include <cerrno>
#include <cstring>

#include "cli/cli_commands.h"
#include "cli/cli_options.h"
#include "common/printable_text.h"

void PrintCliError(FILE* err, const std::string& message) {
    // Every message is one line, and parts of it (paths, names) come from outside: nothing in it
    // may reach the terminal as a control.
    fprintf(err, "talvek-cli: %s\n", PrintableText(message).c_str());
    // The caller chooses `err`, and a buffered stream would otherwise hold the message back.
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
    // Failure is the starting value, so a path that sets nothing cannot pass for success.
    int status = CLI_EXIT_FAILURE;
    if (options.help) {
        fputs(CliUsageText(), out);
        status = CLI_EXIT_SUCCESS;
    } else if (options.version) {
        fprintf(out, "talvek-cli %s\n", TALVEK_VERSION);
        status = CLI_EXIT_SUCCESS;
    }
    // With help or version set the switch sees None, so a command parsed along with them does not
    // run.
    switch (options.help || options.version ? CliCommand::None : options.command) {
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
    // Output that never arrived (a full disk, a closed pipe) is a failure, never a success.
    const bool flushed = fflush(out) == 0;
    // Copied at once, because later library calls may change errno; it has a meaning here only
    // when the flush failed.
    const int flushError = errno;
    // ferror catches an earlier failed write that the last flush does not report. A command that
    // already failed keeps its own status and gets no second message.
    if ((!flushed || ferror(out)) && status == CLI_EXIT_SUCCESS) {
        const std::string why = flushed ? "a write failed" : strerror(flushError);
        PrintCliError(err, "cannot write to standard output (" + why +
                               "); check where it goes (a full disk, a closed pipe) and retry");
        status = CLI_EXIT_FAILURE;
    }
    return status;
}
