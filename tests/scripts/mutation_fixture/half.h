#pragma once

// value / 2, rounded toward zero.
int Half(int value);
