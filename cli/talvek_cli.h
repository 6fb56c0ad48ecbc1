#pragma once
// talvek-cli as a function, so that tests can run it in-process.

#include <atomic>
#include <cstdio>

// Parses the command line and runs the command: 0 on success, 1 on failure, 2 on a usage
// error. `stop` ends the monitor command (the program sets it on Ctrl-C).
int RunTalvekCli(int argc, const char* const* argv, FILE* out, FILE* err,
                 const std::atomic<bool>& stop);
