#include "percent.h"

// Clamps to 0..100; "if (value > 100)" in this comment is no code to mutate.
int ClampPercent(int value) {
    if (value > 100) {
        return 100;
    }
    if (value < 0) {
        return 0;
    }
    return value;
}

std::string PercentLabel(int value) {
    return std::to_string(ClampPercent(value)) + " % (of 100)";
}
