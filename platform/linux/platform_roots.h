#pragma once
// Where discovery looks for sysfs and device nodes: "/sys" and "/dev" unless a test has
// pointed them elsewhere (platform_testing.h).

#include <string>

std::string SysfsRoot();
std::string DevRoot();
