#pragma once
// The one test of a folder that holds files only we may write: backups a restore would put into
// the throttle, and the lock files that keep two programs off one throttle at once.

#include <sys/stat.h>

#include <string>

// Why the folder at `path`, whose lstat is `info`, cannot be trusted as ours alone, or empty when
// it can: it must be a real folder (not a symbolic link), ours, and closed to everyone else.
// `what` names it in the message, such as "the backup folder".
std::string PrivateFolderProblem(const char* what, const std::string& path,
                                 const struct stat& info);
