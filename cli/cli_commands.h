#pragma once
// The talvek-cli commands. Each returns the program's exit status and writes its errors as one
// line on `err`.

#include <atomic>
#include <cstdio>
#include <string>

#include "cli/cli_options.h"

constexpr int CLI_EXIT_SUCCESS = 0;
constexpr int CLI_EXIT_FAILURE = 1;
constexpr int CLI_EXIT_USAGE = 2;

// "talvek-cli: <message>" on one line.
void PrintCliError(FILE* err, const std::string& message);

int CommandList(const CliOptions& options, FILE* out, FILE* err);
// Runs until `stop` becomes true.
int CommandMonitor(const CliOptions& options, FILE* out, FILE* err, const std::atomic<bool>& stop);
int CommandDump(const CliOptions& options, FILE* out, FILE* err);
int CommandRestore(const CliOptions& options, FILE* out, FILE* err);
int CommandVerify(const CliOptions& options, FILE* out, FILE* err);
int CommandBackups(const CliOptions& options, FILE* out, FILE* err);
