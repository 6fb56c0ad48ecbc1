// talvek-cli: reads, saves, restores and checks the throttle's calibration from a terminal.

#include <atomic>
#include <csignal>
#include <cstdio>

#include "cli/interrupt_notice.h"
#include "cli/talvek_cli.h"

namespace {

std::atomic<bool> stopRequested{false};

// The first Ctrl-C asks the command to stop; a second ends the program at once, after the
// notice of what a write in progress leaves behind.
void RequestStop(int signalNumber) {
    if (!stopRequested.exchange(true)) {
        return;
    }
    WriteInterruptNotice();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

} // namespace

int main(int argc, char** argv) {
    struct sigaction action = {};
    action.sa_handler = RequestStop;
    action.sa_flags = 0; // the handler stays: it ends the program itself at the second Ctrl-C
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN); // a closed pipe shows up as a failed write instead
    return RunTalvekCli(argc, argv, stdout, stderr, stopRequested);
}
