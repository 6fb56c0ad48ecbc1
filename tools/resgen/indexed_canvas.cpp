#include "tools/resgen/indexed_canvas.h"

#include "tools/resgen/pixel_font.h"
#include "tools/resgen/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace resgen {

IndexedCanvas MakeCanvas(int width, int height, uint8_t background) {
    IndexedCanvas canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), background);
    return canvas;
}

void SetPixel(IndexedCanvas& canvas, int x, int y, uint8_t colour) {
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height || colour == kNoFill) {
        return;
    }
    canvas.pixels[static_cast<size_t>(y) * canvas.width + x] = colour;
}

uint8_t GetPixel(const IndexedCanvas& canvas, int x, int y) {
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) {
        return kNoFill;
    }
    return canvas.pixels[static_cast<size_t>(y) * canvas.width + x];
}

void PaintShape(IndexedCanvas& canvas, const Shape& shape, uint8_t fill, uint8_t outline,
                int outlineWidth) {
    auto insideAt = [&](int x, int y) { return shape(x + 0.5, y + 0.5); };
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            if (!insideAt(x, y)) {
                continue;
            }
            bool onBorder = false;
            for (int step = 1; step <= outlineWidth && !onBorder; ++step) {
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
    int x0 = static_cast<int>(std::floor(from.x));
    int y0 = static_cast<int>(std::floor(from.y));
    int x1 = static_cast<int>(std::floor(to.x));
    int y1 = static_cast<int>(std::floor(to.y));
    int dx = std::abs(x1 - x0);
    int dy = -std::abs(y1 - y0);
    int stepX = x0 < x1 ? 1 : -1;
    int stepY = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (int index = 0;; ++index) {
        visit(x0, y0, index);
        if (x0 == x1 && y0 == y1) {
            break;
        }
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

void Stamp(IndexedCanvas& canvas, int x, int y, uint8_t colour, int thickness) {
    // Thick lines: a square pen, offset so that even widths stay centred.
    int low = -(thickness - 1) / 2;
    for (int dy = 0; dy < thickness; ++dy) {
        for (int dx = 0; dx < thickness; ++dx) {
            SetPixel(canvas, x + low + dx, y + low + dy, colour);
        }
    }
}

} // namespace

void DrawLine(IndexedCanvas& canvas, Point from, Point to, uint8_t colour, int thickness) {
    WalkLine(from, to, [&](int x, int y, int) { Stamp(canvas, x, y, colour, thickness); });
}

void DrawDashedLine(IndexedCanvas& canvas, Point from, Point to, uint8_t colour, int dash,
                    int gap) {
    int period = std::max(1, dash + gap);
    WalkLine(from, to, [&](int x, int y, int index) {
        if (index % period < dash) {
            SetPixel(canvas, x, y, colour);
        }
    });
}

void DrawArrow(IndexedCanvas& canvas, Point from, Point to, uint8_t colour, int thickness,
               double headLength, double headWidth) {
    double dx = to.x - from.x;
    double dy = to.y - from.y;
    double length = std::hypot(dx, dy);
    if (length < 1e-9) {
        return;
    }
    double ux = dx / length;
    double uy = dy / length;
    Point headBase{to.x - ux * headLength, to.y - uy * headLength};
    DrawLine(canvas, from, {headBase.x + ux, headBase.y + uy}, colour, thickness);
    double half = headWidth / 2;
    Shape head = Polygon({{to.x + 0.5 + ux * 0.5, to.y + 0.5 + uy * 0.5},
                          {headBase.x + 0.5 - uy * half, headBase.y + 0.5 + ux * half},
                          {headBase.x + 0.5 + uy * half, headBase.y + 0.5 - ux * half}});
    PaintShape(canvas, head, colour, colour, 0);
}

int DrawText(IndexedCanvas& canvas, int x, int y, const std::string& text, uint8_t colour,
             int scale) {
    int penX = x;
    for (char character : text) {
        const GlyphRows& rows = GlyphFor(character);
        for (int row = 0; row < kGlyphHeight; ++row) {
            for (int column = 0; column < kGlyphWidth; ++column) {
                if (rows[row] & (1u << (kGlyphWidth - 1 - column))) {
                    for (int sy = 0; sy < scale; ++sy) {
                        for (int sx = 0; sx < scale; ++sx) {
                            SetPixel(canvas, penX + column * scale + sx, y + row * scale + sy,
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
    return static_cast<int>(text.size()) * (kGlyphWidth + 1) * scale - scale;
}

} // namespace resgen
