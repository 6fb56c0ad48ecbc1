/*
 * Reduces an int to -1, 0 or 1; zero passes both comparisons.
 */
#include "sign.h"

int Sign(int value) {
    if (value < 0) {
        return -1;
    }
    if (value > 0) {
        return 1;
    }
    return 0;
}
