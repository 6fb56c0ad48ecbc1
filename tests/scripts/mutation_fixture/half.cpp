/*
 * Halves an int by integer division: 7 gives 3, -7 gives -3.
 */
#include "half.h"

int Half(int value) {
    return value / 2;
}
