#pragma once
// A line that talvek-cli prints when it is ended by a signal (a second Ctrl-C) while the
// throttle's memory may be half written, so that the user learns which backup puts it back.
// The signal handlers read it; everything else sets and clears it.

#include <string>

// Arms the notice with `text` (one line, without the newline); an empty text disarms it.
void SetInterruptNotice(const std::string& text);

// For the handlers: writes the armed notice, if any, to standard error with no allocation and
// no locks, as a signal handler may.
void WriteInterruptNotice();
