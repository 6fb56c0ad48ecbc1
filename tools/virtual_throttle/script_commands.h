#pragma once
// Line commands that drive a virtual throttle from a script: one command per line, one reply
// line per command, "ok ..." or "error: ...".

#include <iosfwd>
#include <string>

#include "tools/virtual_throttle/virtual_throttle.h"

enum class ScriptStep { Continue, Quit };

// Runs one command line. `reply` is empty for blank and comment lines, else the line to print.
ScriptStep RunScriptCommand(VirtualThrottle* device, const std::string& line, std::string& reply);

// Reads commands until "quit" or end of input, answering each on `out`.
void RunScript(VirtualThrottle* device, std::istream& in, std::ostream& out);

// A whole number within [low, high], decimal or with 0x: for command words and the program's
// options alike.
bool ParseNumber(const std::string& text, long low, long high, long& value);

// The commands, for --help and the "help" command.
extern const char* const SCRIPT_COMMANDS_HELP;
