// Parts of the throttle drawn the same way in several step pictures, in their own
// coordinates: the grips seen from the side and from the front, and the slew control.
#pragma once

#include "tools/resgen/indexed_canvas.h"
#include "tools/resgen/shapes.h"

namespace resgen {

// A lever seen from its left side, front to the left. Local origin: the top of the lever
// stem, where the grip's collar starts; the stem runs down to local y = stemLength.
struct SideLever {
    double stemLength = 60;
    uint8_t gripFill = kWhite;
    bool showCouplingSlot = false; // the L-shaped slot of the coupling bar in the collar
};

void DrawSideLever(IndexedCanvas& canvas, const Placement& placement, const SideLever& lever);

// Where the coupling bar's knob sits in the collar when parked, in SideLever coordinates,
// and where the slot turns towards the other lever.
constexpr Point kCouplingKnobParked{9, 13};
constexpr Point kCouplingSlotCorner{9, 5};
constexpr double kCollarHalfWidth = 21;
constexpr double kCollarHeight = 17;

// A grip seen from the front. Local origin: the top of the stem, as for SideLever.
struct FrontGrip {
    double stemLength = 60;
    bool hasSlewControl = false;
};

void DrawFrontGrip(IndexedCanvas& canvas, const Placement& placement, const FrontGrip& grip);

// Where the slew control sits on a FrontGrip, in its coordinates.
constexpr Point kSlewControlOnGrip{-3, -50};

// The eight-spoke slew control, centred on the placement's origin; radius 1 in local units
// is the housing's edge, so the placement's scale is the drawn radius.
void DrawSlewControl(IndexedCanvas& canvas, const Placement& placement);

} // namespace resgen
