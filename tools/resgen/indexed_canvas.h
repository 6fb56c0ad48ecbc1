// A 16-colour picture held as one palette index per pixel, with the few drawing operations
// the step pictures need. Every operation clips to the canvas, so callers may draw partly
// outside it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace resgen {

// Indices into the standard 16-colour palette, in its order.
enum PaletteIndex : uint8_t {
    kBlack = 0,
    kDarkRed,
    kDarkGreen,
    kOlive,
    kNavy,
    kPurple,
    kTeal,
    kSilver,
    kGrey,
    kRed,
    kGreen,
    kYellow,
    kBlue,
    kMagenta,
    kCyan,
    kWhite,
};

// Used as a fill colour: leave the inside of a shape as it is.
constexpr uint8_t kNoFill = 0xFF;

struct Point {
    double x;
    double y;
};

// True when the point lies inside the shape; pixels are sampled at their centres.
using Shape = std::function<bool(double x, double y)>;

// The drawing operations take coordinates, widths and lengths in picture units; `scale` pixels
// make one unit, so the same drawing comes out sharp at 1.5 or 2 times its size for scaled
// displays instead of being enlarged afterwards.
struct IndexedCanvas {
    int width = 0;  // in pixels
    int height = 0; // in pixels
    double scale = 1;
    std::vector<uint8_t> pixels; // row-major, top row first
};

// A canvas of width x height units, each `scale` pixels wide and high.
IndexedCanvas MakeCanvas(int width, int height, uint8_t background, double scale = 1);
// One pixel, in pixels rather than units.
void SetPixel(IndexedCanvas& canvas, int x, int y, uint8_t colour);
uint8_t GetPixel(const IndexedCanvas& canvas, int x, int y);

// Fills the shape and traces its border inside it, outlineWidth units wide (0: no border).
void PaintShape(IndexedCanvas& canvas, const Shape& shape, uint8_t fill, uint8_t outline,
                int outlineWidth = 1);

// Straight line between the centres of two unit squares; thickness 1 or more.
void DrawLine(IndexedCanvas& canvas, Point from, Point to, uint8_t colour, int thickness = 1);
// Dashes and gaps of the given lengths in units, one unit thick.
void DrawDashedLine(IndexedCanvas& canvas, Point from, Point to, uint8_t colour, int dash, int gap);
// Line with a filled triangular head at `to`.
void DrawArrow(IndexedCanvas& canvas, Point from, Point to, uint8_t colour, int thickness,
               double headLength, double headWidth);

// Upper-case letters, digits and a few signs in a 5 x 7 unit font; `scale` enlarges each
// font unit. Returns the width drawn, in units.
int DrawText(IndexedCanvas& canvas, int x, int y, const std::string& text, uint8_t colour,
             int scale = 1);
int TextWidth(const std::string& text, int scale = 1);
constexpr int kTextHeight = 7;

} // namespace resgen
