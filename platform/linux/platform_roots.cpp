/*
 * Keeps the two root paths behind one mutex; each getter returns a copy made under the lock, so a
 * caller's string stays valid when a later call replaces the root it came from.
 */
#include <mutex>

#include "platform/linux/platform_roots.h"
#include "platform/linux/platform_testing.h"

namespace {

std::mutex g_roots_mutex;
std::string g_sysfs_root = "/sys";
std::string g_dev_root = "/dev";

} // namespace

void PlatformSetTestRoots(const char* sysfs_root, const char* dev_root) {
    std::lock_guard<std::mutex> lock(g_roots_mutex);
    g_sysfs_root = sysfs_root != nullptr ? sysfs_root : "/sys";
    g_dev_root = dev_root != nullptr ? dev_root : "/dev";
}

std::string SysfsRoot() {
    std::lock_guard<std::mutex> lock(g_roots_mutex);
    return g_sysfs_root;
}

std::string DevRoot() {
    std::lock_guard<std::mutex> lock(g_roots_mutex);
    return g_dev_root;
}
