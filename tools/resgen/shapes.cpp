/*
 * Builds shapes as functions that answer whether a point lies inside, along with the point
 * arithmetic for positioning them. Basic shapes capture their measurements by value, and the
 * combining functions take ownership of the shapes passed in, so a result can outlive everything
 * it was made from. Nothing is computed until a point is tested; a nested shape then passes the
 * question inwards.
 */
#include "tools/resgen/shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace resgen {

Shape Circle(Point centre, double radius) {
    return [=](double x, double y) {
        double dx = x - centre.x;
        double dy = y - centre.y;
        return dx * dx + dy * dy <= radius * radius;
    };
}

// Scales each axis by its radius and tests against the unit circle, so neither radius may be zero.
Shape Ellipse(Point centre, double radiusX, double radiusY) {
    return [=](double x, double y) {
        double dx = (x - centre.x) / radiusX;
        double dy = (y - centre.y) / radiusY;
        return dx * dx + dy * dy <= 1.0;
    };
}

Shape Polygon(std::vector<Point> corners) {
    return [corners = std::move(corners)](double x, double y) {
        bool inside = false;
        size_t count = corners.size();
        // j trails i by one and starts at the last corner, which closes the outline. With no
        // corners the loop never runs and every point is outside.
        for (size_t i = 0, j = count - 1; i < count; j = i++) {
            const Point& a = corners[i];
            const Point& b = corners[j];
            // Counting one end of the edge but not the other makes a corner shared by two edges
            // count once, and skips horizontal edges, which would divide by zero below.
            if ((a.y > y) != (b.y > y)) {
                double crossX = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
                if (x < crossX) {
                    inside = !inside;
                }
            }
        }
        return inside;
    };
}

std::vector<Point> SmoothOutline(const std::vector<Point>& through, int samplesPerSpan) {
    std::vector<Point> outline;
    size_t count = through.size();
    if (count < 3 || samplesPerSpan < 1) {
        return through;
    }
    for (size_t i = 0; i < count; ++i) {
        // Adding count before subtracting keeps the unsigned index from wrapping below zero when i
        // is 0.
        const Point& p0 = through[(i + count - 1) % count];
        const Point& p1 = through[i];
        const Point& p2 = through[(i + 1) % count];
        const Point& p3 = through[(i + 2) % count];
        for (int sample = 0; sample < samplesPerSpan; ++sample) {
            // t stops short of 1 because the next span starts at that point; 4 points with 8
            // samples give 32 corners, none doubled.
            double t = static_cast<double>(sample) / samplesPerSpan;
            double t2 = t * t;
            double t3 = t2 * t;
            auto blend = [&](double a, double b, double c, double d) {
                return 0.5 * (2 * b + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t2 +
                              (-a + 3 * b - 3 * c + d) * t3);
            };
            outline.push_back({blend(p0.x, p1.x, p2.x, p3.x), blend(p0.y, p1.y, p2.y, p3.y)});
        }
    }
    return outline;
}

Shape RoundedRect(double left, double top, double right, double bottom, double radius) {
    return [=](double x, double y) {
        if (x < left || x > right || y < top || y > bottom) {
            return false;
        }
        // Finds the nearest point of the rectangle shrunk by the radius. With corners (0,0) and
        // (10,10) and radius 2, the point (0,0) clamps to (2,2), and 8 > 4 puts it outside. The
        // radius must not exceed half the shorter side, or the clamp bounds cross.
        double cx = std::clamp(x, left + radius, right - radius);
        double cy = std::clamp(y, top + radius, bottom - radius);
        double dx = x - cx;
        double dy = y - cy;
        return dx * dx + dy * dy <= radius * radius;
    };
}

Shape Capsule(Point a, Point b, double radius) {
    return [=](double x, double y) {
        double abx = b.x - a.x;
        double aby = b.y - a.y;
        double lengthSquared = abx * abx + aby * aby;
        // Position of the nearest point along the line, 0 at a and 1 at b. When both ends coincide
        // it stays 0, leaving a circle around a.
        double t = lengthSquared > 0 ? ((x - a.x) * abx + (y - a.y) * aby) / lengthSquared : 0;
        t = std::clamp(t, 0.0, 1.0);
        double dx = x - (a.x + t * abx);
        double dy = y - (a.y + t * aby);
        return dx * dx + dy * dy <= radius * radius;
    };
}

Shape Union(Shape a, Shape b) {
    return [a = std::move(a), b = std::move(b)](double x, double y) { return a(x, y) || b(x, y); };
}

Shape Subtract(Shape from, Shape cut) {
    return [from = std::move(from), cut = std::move(cut)](double x, double y) {
        return from(x, y) && !cut(x, y);
    };
}

Shape Intersect(Shape a, Shape b) {
    return [a = std::move(a), b = std::move(b)](double x, double y) { return a(x, y) && b(x, y); };
}

// At 90 degrees, scale 2 and origin (10,10), the local point (1,0) lands on (10,12), up to
// rounding.
Point Place(const Placement& placement, Point local) {
    double radians = placement.degrees * std::numbers::pi / 180.0;
    double c = std::cos(radians);
    double s = std::sin(radians);
    double x = local.x * placement.scale;
    double y = local.y * placement.scale;
    return {placement.origin.x + x * c - y * s, placement.origin.y + x * s + y * c};
}

// Runs Place backwards on the tested point: undoes the move, then the rotation, then the scale,
// which must not be zero. Both must keep the same convention, or points from Place drift off the
// shapes placed here.
Shape Placed(const Placement& placement, Shape local) {
    return [placement, local = std::move(local)](double x, double y) {
        double radians = placement.degrees * std::numbers::pi / 180.0;
        double c = std::cos(radians);
        double s = std::sin(radians);
        double dx = x - placement.origin.x;
        double dy = y - placement.origin.y;
        double lx = (dx * c + dy * s) / placement.scale;
        double ly = (-dx * s + dy * c) / placement.scale;
        return local(lx, ly);
    };
}

} // namespace resgen
