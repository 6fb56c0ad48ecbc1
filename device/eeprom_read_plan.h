#pragma once
// Which offsets the read transfer asks for: overlapping ranges, so that every answer can be
// checked against its neighbour.

#include <vector>

// An answer must carry at least this many data bytes for two ranges to overlap.
constexpr int EEPROM_READ_MIN_DATA_BYTES = 2;

// The request offsets of one pass for answers carrying `dataBytes` data bytes: from 0, each
// range overlapping the one before by at least half an answer, covering bytes 0 to 62; empty
// when an answer is too short to overlap.
std::vector<int> EepromReadOffsets(int dataBytes);
