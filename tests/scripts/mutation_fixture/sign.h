/*
 * Declares the function that gives an int's sign as -1, 0 or 1.
 */
#pragma once

int Sign(int value);
