// talvek-cli.exe: reads, saves, restores and checks the throttle's calibration from a console.

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "cli/cli_commands.h"
#include "cli/interrupt_notice.h"
#include "cli/talvek_cli.h"
#include "common/standard_streams.h"

namespace {

std::atomic<bool> stopRequested{false};

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI RequestStop(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE; // closing the console, logoff, shutdown: the default ends the program
    NoteInterrupt(SIGINT);
    // A second Ctrl-C ends the program at once, through the default handler, after the notice
    // of what a write in progress leaves behind.
    if (!stopRequested.exchange(true))
        return TRUE;
    WriteInterruptNotice();
    return FALSE;
}

} // namespace

int main(int argc, char** argv) {
    // Before the throttle, its lock or any file is opened: none of them may take the number of
    // a closed standard output or error and receive the program's text.
    if (!OpenClosedStandardDescriptors())
        return CLI_EXIT_FAILURE;
    SetConsoleCtrlHandler(RequestStop, TRUE);
    return RunTalvekCli(argc, argv, stdout, stderr, stopRequested);
}
