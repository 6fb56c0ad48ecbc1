/*
 * Paints a lever seen from the side, a grip seen from the front and a slew control onto the
 * caller's canvas as layers of simple shapes. Coordinates are local, with y = 0 at the top of the
 * stem: grips lie at negative y, collar and stem at positive y, and the caller's Placement maps
 * them to the canvas. Later shapes cover earlier ones, so the stem comes first, then the grip, the
 * collar over their joint, and the small details. DrawFrontGrip hands DrawSlewControl a placement
 * of its own whose scale carries the radius.
 */
#include "tools/resgen/throttle_parts.h"

#include <cmath>
#include <numbers>

namespace resgen {

namespace {

// Only the end points go through the placement. The thickness reaches DrawLine unscaled, so
// enlarging a picture does not thicken these lines.
void PlacedLine(IndexedCanvas& canvas, const Placement& placement, Point from, Point to,
                uint8_t colour, int thickness = 1) {
    DrawLine(canvas, Place(placement, from), Place(placement, to), colour, thickness);
}

// Side profile of the grip: a slim neck above the collar widening into a rounded head,
// with the palm rest swelling out at the back.
Shape SideGripBody() {
    return Polygon(SmoothOutline({{-14, 0},
                                  {-15, -14},
                                  {-18, -30},
                                  {-21, -46},
                                  {-19, -58},
                                  {-11, -66},
                                  {2, -68},
                                  {14, -64},
                                  {22, -54},
                                  {23, -42},
                                  {19, -28},
                                  {16, -14},
                                  {15, 0},
                                  {0, 1}},
                                 8));
}

Shape SidePalmRest() {
    // The second outline runs out to x = 34, well past the body's rearmost control point at 23, so
    // the back edge comes from the body and only the inner edge from this outline. A change to
    // SideGripBody reshapes the rest with it.
    return Intersect(
        SideGripBody(),
        Polygon(SmoothOutline(
            {{4, -72}, {34, -72}, {34, 4}, {8, 4}, {9, -20}, {12, -40}, {10, -58}}, 6)));
}

} // namespace

void DrawSideLever(IndexedCanvas& canvas, const Placement& placement, const SideLever& lever) {
    // Starts at y = 16, one unit inside the collar that ends at 17, so no gap shows between them.
    PaintShape(canvas,
               Placed(placement, RoundedRect(-3, kCollarHeight - 1, 3, lever.stemLength, 0)),
               kSilver, kBlack);
    PaintShape(canvas, Placed(placement, SideGripBody()), lever.gripFill, kBlack, 2);
    PaintShape(canvas, Placed(placement, SidePalmRest()), kSilver, kBlack);
    PaintShape(
        canvas,
        Placed(placement, RoundedRect(-kCollarHalfWidth, -1, kCollarHalfWidth, kCollarHeight, 2)),
        lever.gripFill, kBlack, 2);
    // Buttons on the head: a round one on top and a rocker on the thumb side.
    PaintShape(canvas, Placed(placement, Circle({-5, -59}, 3.5)), kWhite, kBlack);
    PaintShape(canvas, Placed(placement, RoundedRect(-14, -48, -6, -36, 2)), kSilver, kBlack);
    PlacedLine(canvas, placement, {-14, -42}, {-7, -42}, kBlack);

    if (lever.showCouplingSlot) {
        Point corner = kCouplingSlotCorner;
        Point knob = kCouplingKnobParked;
        // The slot enters at x = -23, two units outside the collar's edge, runs to (9, 5) and
        // turns down to (9, 13). Joining both strokes first keeps an outline from crossing the
        // bend.
        PaintShape(canvas,
                   Placed(placement, Union(Capsule({-kCollarHalfWidth - 2, corner.y}, corner, 2),
                                           Capsule(corner, knob, 2))),
                   kGrey, kBlack);
    }
}

void DrawFrontGrip(IndexedCanvas& canvas, const Placement& placement, const FrontGrip& grip) {
    PaintShape(canvas, Placed(placement, RoundedRect(-3, kCollarHeight - 1, 3, grip.stemLength, 0)),
               kSilver, kBlack);
    // The ellipse reaches x = -19 to 19 against the rectangle's -15 to 15, which makes the head
    // wider than the neck under one shared outline.
    Shape body = Union(RoundedRect(-15, -62, 15, 0, 6), Ellipse({0, -49}, 19, 17));
    PaintShape(canvas, Placed(placement, body), kWhite, kBlack, 2);
    PaintShape(
        canvas,
        Placed(placement, RoundedRect(-kCollarHalfWidth, -1, kCollarHalfWidth, kCollarHeight, 2)),
        kWhite, kBlack, 2);
    // Finger grooves across the lower grip.
    for (double y : {-26.0, -18.0, -10.0}) {
        PlacedLine(canvas, placement, {-12, y}, {12, y}, kGrey);
    }
    PaintShape(canvas, Placed(placement, RoundedRect(5, -42, 13, -32, 2)), kSilver, kBlack);
    if (grip.hasSlewControl) {
        Placement slew = placement;
        slew.origin = Place(placement, kSlewControlOnGrip);
        // A grip drawn at scale 2 gets a slew control of radius 14, enough for spokes; at scale 1
        // the radius is 7 and they are left out.
        slew.scale = placement.scale * 7;
        DrawSlewControl(canvas, slew);
    } else {
        PaintShape(canvas, Placed(placement, Circle({-5, -50}, 4)), kSilver, kBlack);
        PaintShape(canvas, Placed(placement, Circle({8, -56}, 3.5)), kWhite, kBlack);
    }
}

void DrawSlewControl(IndexedCanvas& canvas, const Placement& placement) {
    double radius = placement.scale;
    // The radius already holds the scale, so the copy is set to scale 1; otherwise the size would
    // be applied twice.
    Placement unit = placement;
    unit.scale = 1;
    // Housing ring, then the cap with its spokes.
    PaintShape(canvas, Placed(unit, Circle({0, 0}, radius)), kSilver, kBlack, radius > 20 ? 2 : 1);
    PaintShape(canvas, Placed(unit, Circle({0, 0}, radius * 0.7)), kWhite, kBlack,
               radius > 20 ? 2 : 1);
    // Spokes run from 0.28 to 0.62 of the radius, between the hub at 0.2 and the cap's edge at
    // 0.7. At radius 40 that is 11.2 to 24.8, with the hub ending at 8 and the cap at 28.
    if (radius > 12) {
        for (int spoke = 0; spoke < 8; ++spoke) {
            double angle = spoke * std::numbers::pi / 4;
            Point inner{std::cos(angle) * radius * 0.28, std::sin(angle) * radius * 0.28};
            Point outer{std::cos(angle) * radius * 0.62, std::sin(angle) * radius * 0.62};
            PlacedLine(canvas, unit, inner, outer, kBlack, radius > 30 ? 3 : 1);
        }
        PaintShape(canvas, Placed(unit, Circle({0, 0}, radius * 0.2)), kSilver, kBlack,
                   radius > 20 ? 2 : 1);
    }
}

} // namespace resgen
