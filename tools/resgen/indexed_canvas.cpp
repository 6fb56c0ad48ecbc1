/*
 * Turns drawing requests given in picture units into palette indices in one pixel array.
 * MakeCanvas comes first, because it sizes the array and stores the scale that the drawing
 * operations read. Shapes are tested at pixel centres, lines are walked pixel by pixel with a
 * square pen, and text is built from filled unit squares. All of these end in SetPixel, the one
 * place that clips and writes. A later call overwrites an earlier one, so the order of calls
 * decides what lies on top.
 */
#include "tools/resgen/indexed_canvas.h"

#include "tools/resgen/pixel_font.h"
#include "tools/resgen/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace resgen {

IndexedCanvas MakeCanvas(int width, int height, uint8_t background, double scale) {
    IndexedCanvas canvas;
    // The size is rounded to whole pixels: 340 x 170 units at 1.5 give 510 x 255.
    canvas.width = static_cast<int>(std::lround(width * scale));
    canvas.height = static_cast<int>(std::lround(height * scale));
    canvas.scale = scale;
    canvas.pixels.assign(static_cast<size_t>(canvas.width) * static_cast<size_t>(canvas.height),
                         background);
    return canvas;
}

void SetPixel(IndexedCanvas& canvas, int x, int y, uint8_t colour) {
    // The bounds test must come before the index is computed, since a negative coordinate would
    // turn into a huge offset. Testing kNoFill here lets callers pass it as a colour anywhere to
    // leave pixels as they are.
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height || colour == kNoFill) {
        return;
    }
    canvas.pixels[static_cast<size_t>(y) * canvas.width + x] = colour;
}

uint8_t GetPixel(const IndexedCanvas& canvas, int x, int y) {
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) {
        // kNoFill lies outside the palette, so a caller can tell "off the canvas" from a drawn
        // colour.
        return kNoFill;
    }
    return canvas.pixels[static_cast<size_t>(y) * canvas.width + x];
}

void PaintShape(IndexedCanvas& canvas, const Shape& shape, uint8_t fill, uint8_t outline,
                int outlineWidth) {
    // Each pixel is sampled at its centre, in units.
    const double scale = canvas.scale;
    // At scale 2, pixel 3 samples the shape at 1.75 units. Positions off the canvas work too, so a
    // shape cut by the canvas edge gets no false border there.
    auto insideAt = [&](int x, int y) { return shape((x + 0.5) / scale, (y + 0.5) / scale); };
    const int borderPixels = static_cast<int>(std::lround(outlineWidth * scale));
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            if (!insideAt(x, y)) {
                continue;
            }
            bool onBorder = false;
            // A pixel is border when a point within borderPixels steps left, right, up or down is
            // outside the shape; diagonals are not looked at. One unit at scale 1.5 rounds to 2
            // pixels. With width 0 the loop never runs and the whole shape takes the fill.
            for (int step = 1; step <= borderPixels && !onBorder; ++step) {
                onBorder = !insideAt(x - step, y) || !insideAt(x + step, y) ||
                           !insideAt(x, y - step) || !insideAt(x, y + step);
            }
            SetPixel(canvas, x, y, onBorder ? outline : fill);
        }
    }
}

namespace {

// Visits the pixels of a Bresenham line; `visit` gets the pixel and its index along the line.
template <typename Visit> void WalkLine(Point from, Point to, Visit visit) {
    // Both ends are floored to whole pixels and both are visited; equal ends give a single visit.
    int x0 = static_cast<int>(std::floor(from.x));
    int y0 = static_cast<int>(std::floor(from.y));
    int x1 = static_cast<int>(std::floor(to.x));
    int y1 = static_cast<int>(std::floor(to.y));
    int dx = std::abs(x1 - x0);
    int dy = -std::abs(y1 - y0);
    int stepX = x0 < x1 ? 1 : -1;
    int stepY = y0 < y1 ? 1 : -1;
    // dy is kept negative so that one error term serves both axes. From (0,0) to (3,1) it starts
    // at 3 - 1 = 2, and the walk visits (0,0), (1,0), (2,1), (3,1).
    int error = dx + dy;
    for (int index = 0;; ++index) {
        visit(x0, y0, index);
        if (x0 == x1 && y0 == y1) {
            break;
        }
        // Taken once, before either update, so both tests judge the same state and a diagonal step
        // can move x and y together.
        int doubled = 2 * error;
        if (doubled >= dy) {
            error += dy;
            x0 += stepX;
        }
        if (doubled <= dx) {
            error += dx;
            y0 += stepY;
        }
    }
}

// Division truncates towards zero: a pen of 3 covers x-1 to x+1, a pen of 4 covers x-1 to x+2.
void Stamp(IndexedCanvas& canvas, int x, int y, uint8_t colour, int thickness) {
    // Thick lines: a square pen, offset so that even widths stay centred.
    int low = -(thickness - 1) / 2;
    for (int dy = 0; dy < thickness; ++dy) {
        for (int dx = 0; dx < thickness; ++dx) {
            SetPixel(canvas, x + low + dx, y + low + dy, colour);
        }
    }
}

// A point in units as the pixel position of the same place: a unit square's centre falls on
// the pixel at the centre of the pixels that make it.
Point InPixels(const IndexedCanvas& canvas, Point point) {
    // At scale 2, unit 3 becomes 6.5, midway between its pixels 6 and 7; at scale 1 nothing
    // changes.
    return {(point.x + 0.5) * canvas.scale - 0.5, (point.y + 0.5) * canvas.scale - 0.5};
}

int PixelsFor(const IndexedCanvas& canvas, double units) {
    // At least one pixel, so a thin line does not vanish at a small scale.
    return std::max(1, static_cast<int>(std::lround(units * canvas.scale)));
}

} // namespace

void DrawLine(IndexedCanvas& canvas, Point from, Point to, uint8_t colour, int thickness) {
    const int pen = PixelsFor(canvas, thickness);
    WalkLine(InPixels(canvas, from), InPixels(canvas, to),
             [&](int x, int y, int) { Stamp(canvas, x, y, colour, pen); });
}

void DrawDashedLine(IndexedCanvas& canvas, Point from, Point to, uint8_t colour, int dash,
                    int gap) {
    const int dashPixels = PixelsFor(canvas, dash);
    const int period = std::max(1, dashPixels + PixelsFor(canvas, gap));
    const int pen = PixelsFor(canvas, 1);
    WalkLine(InPixels(canvas, from), InPixels(canvas, to), [&](int x, int y, int index) {
        // The index counts steps along the longer axis, from 0 at `from`, so the line starts with
        // a dash. Dash 4 and gap 2 at scale 1.5 are 6 and 3 pixels: steps 0 to 5 of every 9 are
        // drawn.
        if (index % period < dashPixels) {
            Stamp(canvas, x, y, colour, pen);
        }
    });
}

void DrawArrow(IndexedCanvas& canvas, Point from, Point to, uint8_t colour, int thickness,
               double headLength, double headWidth) {
    double dx = to.x - from.x;
    double dy = to.y - from.y;
    double length = std::hypot(dx, dy);
    // Without a length there is no direction, and the divisions below would be by zero.
    if (length < 1e-9) {
        return;
    }
    double ux = dx / length;
    double uy = dy / length;
    Point headBase{to.x - ux * headLength, to.y - uy * headLength};
    // The shaft runs one unit into the head, so no seam shows where they meet.
    DrawLine(canvas, from, {headBase.x + ux, headBase.y + uy}, colour, thickness);
    double half = headWidth / 2;
    // Points name unit squares but shapes use continuous coordinates, hence the 0.5 to reach a
    // square's centre. (-uy, ux) is perpendicular to the shaft. From (0,0) to (10,0) with head 4
    // long and 6 wide, the corners are (11, 0.5), (6.5, 3.5) and (6.5, -2.5).
    Shape head = Polygon({{to.x + 0.5 + ux * 0.5, to.y + 0.5 + uy * 0.5},
                          {headBase.x + 0.5 - uy * half, headBase.y + 0.5 + ux * half},
                          {headBase.x + 0.5 + uy * half, headBase.y + 0.5 - ux * half}});
    PaintShape(canvas, head, colour, colour, 0);
}

namespace {

// Fills the unit square at (x, y) with the pixels that make it.
void FillUnit(IndexedCanvas& canvas, int x, int y, uint8_t colour) {
    const double scale = canvas.scale;
    // Each unit ends where the next begins, so neighbours neither overlap nor leave gaps. At scale
    // 1.5, unit 0 covers pixel 0 and unit 1 covers pixels 1 and 2.
    const int left = static_cast<int>(std::floor(x * scale));
    const int right = static_cast<int>(std::floor((x + 1) * scale));
    const int top = static_cast<int>(std::floor(y * scale));
    const int bottom = static_cast<int>(std::floor((y + 1) * scale));
    for (int pixelY = top; pixelY < bottom; ++pixelY) {
        for (int pixelX = left; pixelX < right; ++pixelX) {
            SetPixel(canvas, pixelX, pixelY, colour);
        }
    }
}

} // namespace

int DrawText(IndexedCanvas& canvas, int x, int y, const std::string& text, uint8_t colour,
             int scale) {
    int penX = x;
    for (char character : text) {
        const GlyphRows& rows = GlyphFor(character);
        for (int row = 0; row < kGlyphHeight; ++row) {
            for (int column = 0; column < kGlyphWidth; ++column) {
                // Column 0 tests bit 4, the leftmost pixel of the row.
                if (rows[row] & (1u << (kGlyphWidth - 1 - column))) {
                    // This `scale` counts units per font dot; the canvas's own scale is applied
                    // afterwards in FillUnit.
                    for (int sy = 0; sy < scale; ++sy) {
                        for (int sx = 0; sx < scale; ++sx) {
                            FillUnit(canvas, penX + column * scale + sx, y + row * scale + sy,
                                     colour);
                        }
                    }
                }
            }
        }
        penX += (kGlyphWidth + 1) * scale;
    }
    return TextWidth(text, scale);
}

int TextWidth(const std::string& text, int scale) {
    if (text.empty()) {
        return 0;
    }
    // The last character has no gap after it: two characters at scale 2 are 2 * 6 * 2 - 2 = 22
    // units wide.
    return static_cast<int>(text.size()) * (kGlyphWidth + 1) * scale - scale;
}

} // namespace resgen
