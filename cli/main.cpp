// talvek-cli: reads, saves, restores and checks the throttle's calibration from a terminal.

#include <atomic>
#include <csignal>
#include <cstdio>

#include "cli/cli_commands.h"
#include "cli/interrupt_notice.h"
#include "cli/talvek_cli.h"
#include "common/standard_streams.h"

namespace {

std::atomic<bool> stopRequested{false};

// The first Ctrl-C asks the command to stop; a second ends the program at once, after the
// notice of what a write in progress leaves behind.
void RequestStop(int signalNumber) {
    NoteInterrupt(signalNumber);
    if (!stopRequested.exchange(true)) {
        return;
    }
    WriteInterruptNotice();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

} // namespace

int main(int argc, char** argv) {
    // Before the throttle, its lock or any file is opened: none of them may take the number of
    // a closed standard output or error and receive the program's text.
    if (!OpenClosedStandardDescriptors())
        return CLI_EXIT_FAILURE;
    struct sigaction action = {};
    action.sa_handler = RequestStop;
    action.sa_flags = 0; // the handler stays: it ends the program itself at the second Ctrl-C
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN); // a closed pipe shows up as a failed write instead
    return RunTalvekCli(argc, argv, stdout, stderr, stopRequested);
}
