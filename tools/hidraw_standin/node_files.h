#pragma once
// Open hidraw nodes: each is a connected socket to its device, the hello already taken, so
// read(), write() and poll() carry one report per call as on hidraw.

#include <string>

#include <sys/stat.h>
#include <sys/types.h>

// Opens node `number` with open()'s flags; -1 with errno set as the kernel would.
int OpenNode(unsigned number, int flags);
// Whether fd is an open node (any thread may ask).
bool IsNodeFd(int fd);
// What the stand-in answers for an open node: 1 handled (result in *result, errno set on
// failure), 0 not a node.
int NodeRead(int fd, void* buffer, size_t count, ssize_t* result);
int NodeWrite(int fd, const void* buffer, size_t count, ssize_t* result);
int NodeIoctl(int fd, unsigned long request, void* argument, int* result);
int NodeFstat(int fd, struct stat* info);
void ForgetFd(int fd);
// flock on an open node: 1 handled (result in *result). A node's lock is one per node, whichever
// descriptor takes it, as on a kernel node: each node descriptor locks its own descriptor of the
// node's lock file in the stand-in's private folder (each open of a node is its own socket, whose
// flock would never meet another's).
int NodeFlock(int fd, int operation, int* result);
// /proc/locks with the nodes' lock files shown as the nodes they stand for, so that a program
// that looks up who holds a node's lock finds the holder.
std::string ProcLocksWithNodes();

// The stat of a node, of a fake sysfs entry or of a fake link.
void FillNodeStat(unsigned number, struct stat* info);
