#pragma once
// For tests only: points device discovery at a fake tree. The program never calls this.

// sysfs_root replaces "/sys" and dev_root replaces "/dev"; null restores the real one.
void PlatformSetTestRoots(const char* sysfs_root, const char* dev_root);
