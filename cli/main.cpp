// talvek-cli: reads, saves, restores and checks the throttle's calibration from a terminal.

#include <atomic>
#include <csignal>
#include <cstdio>

#include "cli/talvek_cli.h"

namespace {

std::atomic<bool> stopRequested{false};

void RequestStop(int) {
    stopRequested = true;
}

} // namespace

int main(int argc, char** argv) {
    struct sigaction action = {};
    action.sa_handler = RequestStop;
    action.sa_flags = SA_RESETHAND; // a second Ctrl-C ends the program at once
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN); // a closed pipe shows up as a failed write instead
    return RunTalvekCli(argc, argv, stdout, stderr, stopRequested);
}
