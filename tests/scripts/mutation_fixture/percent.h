#pragma once

#include <string>

// value held to 0..100.
int ClampPercent(int value);
// "42 % (of 100)".
std::string PercentLabel(int value);
