#pragma once
// A watch on /dev also sees the stand-in's nodes come and go: the device directory is watched
// on the same inotify descriptor, and its socket events are handed out as /dev's "hidrawN".

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// After a watch was added on fd for path with wd: adds the device directory's watch when the
// path is /dev.
void NoteWatch(int fd, const char* path, int wd);
// 1 when fd is such an inotify descriptor, the translated read in *result; 0 otherwise.
int WatchRead(int fd, void* buffer, size_t count, ssize_t* result);
void ForgetWatch(int fd);
