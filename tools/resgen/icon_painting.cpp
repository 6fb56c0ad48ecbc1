/*
 * Paints the icon by computing a colour for many sample points in each pixel and averaging them.
 * PaintIcon works in coordinates from 0 to 1 across the icon with y growing downwards, so the same
 * scene serves every size. For a sample it takes the ground from Landscape, darkens it under the
 * shadow, then replaces it with aircraft colours where the placed shapes cover the point. The
 * noise behind the ground is a pure function of position and fixed seeds, so repeated runs paint
 * the same picture.
 */
#include "tools/resgen/icon_painting.h"

#include "tools/resgen/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace resgen {

namespace {

// Channels run on the 0 to 255 scale but stay fractional, so that mixing and averaging lose
// nothing until PaintIcon rounds at the end.
struct Colour {
    double r;
    double g;
    double b;
};

// A t of 0 gives a and 1 gives b; t is not clamped. Mixing ochre with sand at 0.7 gives a red of
// 204 + 22 * 0.7 = 219.4.
Colour Mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour Scaled(Colour c, double factor) {
    return {c.r * factor, c.g * factor, c.b * factor};
}

// Repeatable pseudo-random value in [0, 1) for a lattice point.
double Hash(int x, int y, uint32_t seed) {
    // The casts to unsigned make the products wrap modulo 2^32, which is well defined for negative
    // lattice points too.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // Keeping 24 bits and dividing by 2^24 holds the result strictly below 1.
    return (h & 0xFFFFFF) / static_cast<double>(0x1000000);
}

double SmoothNoise(double x, double y, uint32_t seed) {
    // Floor rather than a plain cast, which would round towards zero and fold the cells on both
    // sides of 0 together. Landscape does pass negative coordinates to Hash, through its tilted v
    // axis.
    int x0 = static_cast<int>(std::floor(x));
    int y0 = static_cast<int>(std::floor(y));
    double fx = x - x0;
    double fy = y - y0;
    // This easing curve is flat at 0 and 1, so neighbouring cells join without a crease: 0.25
    // becomes 0.15625 and 0.5 stays 0.5.
    double sx = fx * fx * (3 - 2 * fx);
    double sy = fy * fy * (3 - 2 * fy);
    double top = Hash(x0, y0, seed) + (Hash(x0 + 1, y0, seed) - Hash(x0, y0, seed)) * sx;
    double bottom =
        Hash(x0, y0 + 1, seed) + (Hash(x0 + 1, y0 + 1, seed) - Hash(x0, y0 + 1, seed)) * sx;
    return top + (bottom - top) * sy;
}

// The ground, in icon units (0 to 1 across): a patchwork of ochre fields, tilted against
// the frame, under a gentle mottling, with a dry river bed winding across.
Colour Landscape(double x, double y) {
    const Colour ochre{204, 146, 58};
    const Colour sand{226, 184, 112};
    const Colour rust{172, 102, 40};
    const Colour olive{150, 128, 62};

    double angle = 0.45;
    double u = x * std::cos(angle) + y * std::sin(angle);
    double v = -x * std::sin(angle) + y * std::cos(angle);
    int fieldU = static_cast<int>(std::floor(u * 4.2));
    // The offset depends on the column alone, so the field borders are staggered from one column
    // to the next yet straight within each.
    int fieldV = static_cast<int>(std::floor(v * 3.1 + 0.4 * Hash(fieldU, 0, 7)));
    double pick = Hash(fieldU, fieldV, 11);
    // The thresholds share the fields out at roughly 35, 25, 22 and 18 per cent.
    Colour ground = pick < 0.35   ? ochre
                    : pick < 0.6  ? Mix(ochre, sand, 0.7)
                    : pick < 0.82 ? Mix(ochre, rust, 0.6)
                                  : Mix(ochre, olive, 0.55);
    // The weights add up to 1, so mottle stays in 0 to 1 and the brightness factor below between
    // 0.86 and 1.10.
    double mottle = 0.6 * SmoothNoise(x * 6, y * 6, 3) + 0.4 * SmoothNoise(x * 13, y * 13, 5);
    ground = Scaled(ground, 0.86 + 0.24 * mottle);

    double riverY = 0.82 + 0.07 * std::sin(x * 7.0 + 0.6) - 0.25 * x;
    double riverDistance = std::abs(y - riverY);
    // The distance is measured vertically, so the bed is 0.056 of the icon high, about 2.7 pixels
    // at size 48.
    if (riverDistance < 0.028) {
        ground = Mix(ground, Colour{118, 84, 46}, 0.75);
    }
    return ground;
}

// The aircraft in its own units: nose up, about 1 long and 0.9 across the wings, with an
// engine pod under each wing standing out ahead of the leading edge.
Shape AircraftEngines() {
    return Union(Capsule({0.18, -0.13}, {0.18, 0.09}, 0.05),
                 Capsule({-0.18, -0.13}, {-0.18, 0.09}, 0.05));
}

Shape AircraftBody() {
    Shape fuselage = Polygon(SmoothOutline({{0, -0.50},
                                            {0.04, -0.42},
                                            {0.058, -0.26},
                                            {0.06, 0.10},
                                            {0.045, 0.34},
                                            {0.02, 0.47},
                                            {-0.02, 0.47},
                                            {-0.045, 0.34},
                                            {-0.06, 0.10},
                                            {-0.058, -0.26},
                                            {-0.04, -0.42}},
                                           6));
    // Wings, tail and pods overlap the fuselage on purpose. Only the union is tested for edges, so
    // no outline appears where the parts join.
    Shape wings = Polygon({{0, -0.06},
                           {0.46, 0.10},
                           {0.46, 0.16},
                           {0.05, 0.15},
                           {-0.05, 0.15},
                           {-0.46, 0.16},
                           {-0.46, 0.10}});
    Shape tail = Polygon({{0, 0.31},
                          {0.17, 0.41},
                          {0.17, 0.45},
                          {0.02, 0.45},
                          {-0.02, 0.45},
                          {-0.17, 0.45},
                          {-0.17, 0.41}});
    // The engines must be part of the body, because PaintIcon looks at the engine shape only for
    // samples that are inside the body.
    return Union(Union(fuselage, wings), Union(tail, AircraftEngines()));
}

Shape AircraftCanopy() {
    return Ellipse({0, -0.35}, 0.026, 0.065);
}

} // namespace

RgbImage PaintIcon(int size) {
    RgbImage image;
    if (size <= 0) {
        return image;
    }
    image.width = size;
    image.height = size;
    image.rgb.assign(static_cast<size_t>(size) * size * 3, 0);

    // Heading up and to the right; the shadow falls down and to the right on the ground.
    // The smallest icon shows the aircraft larger and its outline softer, or the few pixels
    // of grey would drown in the outline.
    bool small = size <= 16;
    double scale = small ? 0.98 : 0.84;
    double edgeStrength = small ? 0.45 : 1.0;
    Placement flight{{0.49, 0.48}, 30, scale};
    // Same angle and scale as the aircraft, moved by 0.07 and 0.08: about 3.4 and 3.8 pixels at
    // size 48.
    Placement shadow{{0.56, 0.56}, 30, scale};
    Shape body = Placed(flight, AircraftBody());
    Shape engines = Placed(flight, AircraftEngines());
    Shape canopy = Placed(flight, AircraftCanopy());
    Shape shadowShape = Placed(shadow, AircraftBody());

    const Colour paint{168, 172, 178};
    const Colour light{214, 217, 222};
    const Colour edge{70, 74, 82};
    const Colour intake{60, 62, 68};
    const Colour glass{52, 70, 96};

    // The outline is about one pixel wide at every size, so small icons keep their shape.
    double pixel = 1.0 / size;
    double edgeReach = pixel * 0.75;
    constexpr int kSamples = 8;
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            Colour sum{0, 0, 0};
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Samples sit at the centres of an 8 by 8 grid, from 1/16 to 15/16 of the
                    // pixel. Averaging all 64 gives smooth edges without a separate coverage step.
                    double x = (px + (sx + 0.5) / kSamples) * pixel;
                    double y = (py + (sy + 0.5) / kSamples) * pixel;
                    Colour c = Landscape(x, y);
                    if (shadowShape(x, y)) {
                        c = Scaled(c, 0.7);
                    }
                    if (body(x, y)) {
                        // A sample is on the outline when a point 0.75 pixel away in one of four
                        // directions has left the body.
                        bool atEdge = !body(x - edgeReach, y) || !body(x + edgeReach, y) ||
                                      !body(x, y - edgeReach) || !body(x, y + edgeReach);
                        // Sunlit from the upper left: lighter towards that side.
                        double shade =
                            std::clamp(0.5 + (0.5 - x) * 0.9 + (0.5 - y) * 0.5, 0.0, 1.0);
                        c = Mix(paint, light, shade * 0.6);
                        bool engineEdge = engines(x, y) && (!engines(x - edgeReach, y) ||
                                                            !engines(x + edgeReach, y) ||
                                                            !engines(x, y - edgeReach));
                        if (engines(x, y)) {
                            c = Mix(c, intake, 0.35);
                        }
                        if (engineEdge) {
                            c = Mix(c, edge, edgeStrength);
                        }
                        if (canopy(x, y)) {
                            c = glass;
                        }
                        // The outline comes last so that it covers pod and canopy colours. At
                        // strength 1 a second mix changes nothing; at 0.45 a sample on both edges
                        // ends about 0.70 of the way to the edge colour.
                        if (atEdge) {
                            c = Mix(c, edge, edgeStrength);
                        }
                    }
                    sum.r += c.r;
                    sum.g += c.g;
                    sum.b += c.b;
                }
            }
            constexpr double kCount = kSamples * kSamples;
            // Rows are stored top first with three bytes to a pixel: at size 48, pixel 2 of row 1
            // starts at (48 + 2) * 3 = 150.
            uint8_t* out = &image.rgb[(static_cast<size_t>(py) * size + px) * 3];
            out[0] = static_cast<uint8_t>(std::clamp(std::lround(sum.r / kCount), 0L, 255L));
            out[1] = static_cast<uint8_t>(std::clamp(std::lround(sum.g / kCount), 0L, 255L));
            out[2] = static_cast<uint8_t>(std::clamp(std::lround(sum.b / kCount), 0L, 255L));
        }
    }
    return image;
}

} // namespace resgen
