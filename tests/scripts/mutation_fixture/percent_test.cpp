// Values worked out by hand; exit status 1 on the first that differs.
#include <cstdio>

#include "percent.h"

int main() {
    struct Case {
        int value;
        int clamped;
    };
    const Case cases[] = {{150, 100}, {-5, 0}, {42, 42}, {0, 0}};
    for (const Case& c : cases) {
        if (ClampPercent(c.value) != c.clamped) {
            std::printf("ClampPercent(%d) is %d, not %d\n", c.value, ClampPercent(c.value),
                        c.clamped);
            return 1;
        }
    }
    if (PercentLabel(7) != "7 % (of 100)") {
        std::printf("PercentLabel(7) is \"%s\"\n", PercentLabel(7).c_str());
        return 1;
    }
    return 0;
}
