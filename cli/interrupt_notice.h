#pragma once
// A line that talvek-cli prints when it is ended by a signal (a second Ctrl-C) while the
// throttle's memory may be half written, so that the user learns which backup puts it back.
// The signal handlers read it; everything else sets and clears it.

#include <string>

// Arms the notice with `text` (one line, without the newline), shown with its controls made
// safe as every other message; an empty text disarms it.
void SetInterruptNotice(const std::string& text);

// For the handlers: writes the armed notice, if any, to standard error with no allocation and
// no locks, as a signal handler may.
void WriteInterruptNotice();

// For the handlers: notes the signal (SIGINT or SIGTERM; SIGINT for Ctrl-C or Ctrl-Break on
// Windows) that asked the program to stop. The first one noted stays.
void NoteInterrupt(int signalNumber);

// The signal noted by NoteInterrupt, or 0 when none came. A command that has not yet changed
// anything stops when it sees one, with the exit status InterruptedExitStatus gives.
int NotedInterrupt();

// The status a shell gives a program ended by `signalNumber`: 128 plus its number (130 for
// SIGINT, 143 for SIGTERM).
int InterruptedExitStatus(int signalNumber);
