// A 5 x 7 pixel font for the printed labels of the step pictures.
#pragma once

#include <array>
#include <cstdint>

namespace resgen {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// One row per entry, top first; bit 4 is the leftmost pixel.
using GlyphRows = std::array<uint8_t, kGlyphHeight>;

// Letters are upper-cased; characters without a glyph come out blank.
const GlyphRows& GlyphFor(char character);

} // namespace resgen
