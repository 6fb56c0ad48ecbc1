// Shapes as inside-tests, so that outlines and fills of any shape come out clean and
// gap-free on the pixel grid, and so that a drawn part can be rotated as a whole.
#pragma once

#include "tools/resgen/indexed_canvas.h"

#include <vector>

namespace resgen {

Shape Circle(Point centre, double radius);
Shape Ellipse(Point centre, double radiusX, double radiusY);
// Even-odd rule, so self-touching outlines still fill sensibly.
Shape Polygon(std::vector<Point> corners);
// A closed outline through the given points, rounded as a Catmull-Rom spline.
std::vector<Point> SmoothOutline(const std::vector<Point>& through, int samplesPerSpan);
Shape RoundedRect(double left, double top, double right, double bottom, double radius);
// All points within `radius` of the segment from a to b.
Shape Capsule(Point a, Point b, double radius);
Shape Union(Shape a, Shape b);
Shape Subtract(Shape from, Shape cut);
Shape Intersect(Shape a, Shape b);

// Places a drawing made in its own coordinates: scaled about its origin, rotated by
// `degrees` (clockwise on screen) and moved so that its origin lands on `origin`.
struct Placement {
    Point origin{0, 0};
    double degrees = 0;
    double scale = 1;
};

Point Place(const Placement& placement, Point local);
Shape Placed(const Placement& placement, Shape local);

} // namespace resgen
