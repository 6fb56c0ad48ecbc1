#pragma once
// What the stand-in did, one line per event, to the file HIDRAW_STANDIN_LOG names (appended,
// every process of a session to the same file); nothing when it is unset. For finding out why a
// program did not see a node.

// printf-style; the line gets the process id in front and a newline at the end.
void StandinLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
