#include "tools/resgen/step_pictures.h"

#include "tools/resgen/shapes.h"
#include "tools/resgen/throttle_parts.h"

#include <cmath>
#include <numbers>
#include <string>

namespace resgen {

namespace {

constexpr double kDegrees = std::numbers::pi / 180.0;

void DrawCentredText(IndexedCanvas& canvas, double centreX, int top, const std::string& text,
                     uint8_t colour) {
    DrawText(canvas, static_cast<int>(std::lround(centreX - TextWidth(text) / 2.0)), top, text,
             colour);
}

// Step 1: the two grips from the side, the far (left) lever drawn behind and to the left of
// the near one. The coupling bar is parked in the near collar; lifting its knob and sliding
// it across joins the levers.
void DrawCouplingStep(IndexedCanvas& canvas) {
    Placement farGrip{{98, 115}, 0, 1.5};
    Placement nearGrip{{232, 115}, 0, 1.5};
    DrawSideLever(canvas, farGrip, {60, kSilver, false});
    DrawSideLever(canvas, nearGrip, {60, kWhite, true});

    // The socket in the far collar that receives the bar.
    Point socket = Place(farGrip, {kCollarHalfWidth - 3, kCouplingSlotCorner.y});
    PaintShape(canvas, Ellipse(socket, 3, 4), kGrey, kBlack);

    // The bar: its end shows at the near collar's edge; dashed where it will go.
    Point barStart = Place(nearGrip, {-kCollarHalfWidth, kCouplingSlotCorner.y});
    Point barEnd{barStart.x - 10, barStart.y};
    PaintShape(canvas, RoundedRect(barEnd.x, barEnd.y - 3, barStart.x + 2, barStart.y + 4, 2), kRed,
               kBlack);
    DrawDashedLine(canvas, {barEnd.x - 2, barEnd.y - 3}, {socket.x + 2, socket.y - 3}, kRed, 4, 3);
    DrawDashedLine(canvas, {barEnd.x - 2, barEnd.y + 3}, {socket.x + 2, socket.y + 3}, kRed, 4, 3);

    Point knob = Place(nearGrip, kCouplingKnobParked);
    PaintShape(canvas, Circle({knob.x + 0.5, knob.y + 0.5}, 5), kRed, kBlack);

    // Arrow 1 lifts the knob; arrow 2 slides the bar across to the far lever.
    Point collarRight = Place(nearGrip, {kCollarHalfWidth, kCouplingKnobParked.y});
    Point upFrom{collarRight.x + 10, knob.y + 10};
    Point upTo{collarRight.x + 10, knob.y - 18};
    DrawArrow(canvas, upFrom, upTo, kRed, 2, 8, 9);
    DrawText(canvas, static_cast<int>(upFrom.x) + 6, static_cast<int>(upTo.y) + 8, "1", kRed);
    Point leftFrom{barStart.x - 4, barStart.y - 14};
    Point leftTo{socket.x + 6, leftFrom.y};
    DrawArrow(canvas, leftFrom, leftTo, kRed, 2, 8, 9);
    DrawText(canvas, static_cast<int>((leftFrom.x + leftTo.x) / 2) - 2,
             static_cast<int>(leftFrom.y) - 12, "2", kRed);
}

// Steps 2 and 3: the grips from the front, with an enlarged detail of the slew control.
constexpr Point kDetailCentre{262, 84};
constexpr double kDetailRadius = 72;
constexpr double kSlewDetailRadius = 40;

void DrawFrontViewWithDetail(IndexedCanvas& canvas, bool showDirections, bool showCentre) {
    Placement leftGrip{{62, 110}, 0, 1.4};
    Placement rightGrip{{140, 110}, 0, 1.4};
    // The coupling bar joins the collars since step 1.
    Point barLeft = Place(leftGrip, {kCollarHalfWidth, 7});
    Point barRight = Place(rightGrip, {-kCollarHalfWidth, 7});
    PaintShape(canvas, RoundedRect(barLeft.x - 4, barLeft.y - 3, barRight.x + 4, barLeft.y + 3, 1),
               kSilver, kBlack);
    DrawFrontGrip(canvas, leftGrip, {60, false});
    DrawFrontGrip(canvas, rightGrip, {60, true});

    Point slew = Place(rightGrip, kSlewControlOnGrip);
    double markRadius = 14;
    PaintShape(canvas, Subtract(Circle(slew, markRadius + 1), Circle(slew, markRadius)), kBlack,
               kBlack, 0);
    // Leader lines from the marked slew control to the enlarged view, along the outer
    // tangents of the two circles.
    double dx = kDetailCentre.x - slew.x;
    double dy = kDetailCentre.y - slew.y;
    double distance = std::hypot(dx, dy);
    double base = std::atan2(dy, dx);
    double spread = std::acos((markRadius - kDetailRadius) / distance);
    for (double side : {-1.0, 1.0}) {
        double angle = base + side * spread;
        Point from{slew.x + std::cos(angle) * markRadius, slew.y + std::sin(angle) * markRadius};
        Point to{kDetailCentre.x + std::cos(angle) * kDetailRadius,
                 kDetailCentre.y + std::sin(angle) * kDetailRadius};
        DrawLine(canvas, from, to, kBlack);
    }
    PaintShape(canvas, Circle(kDetailCentre, kDetailRadius), kWhite, kBlack, 2);
    DrawSlewControl(canvas, {kDetailCentre, 0, kSlewDetailRadius});

    if (showDirections) {
        for (int direction = 0; direction < 8; ++direction) {
            double angle = direction * 45 * kDegrees;
            double c = std::cos(angle);
            double s = std::sin(angle);
            Point from{kDetailCentre.x + c * (kSlewDetailRadius + 5),
                       kDetailCentre.y + s * (kSlewDetailRadius + 5)};
            Point to{kDetailCentre.x + c * (kDetailRadius - 6),
                     kDetailCentre.y + s * (kDetailRadius - 6)};
            DrawArrow(canvas, from, to, kRed, 2, 9, 10);
        }
    }
    if (showCentre) {
        PaintShape(canvas, Circle({kDetailCentre.x + 0.5, kDetailCentre.y + 0.5}, 6.5), kRed, kRed,
                   0);
        PaintShape(canvas, Circle({slew.x + 0.5, slew.y + 0.5}, 2), kRed, kRed, 0);
    }
}

// Steps 4 to 6: the whole throttle from the front-left, in an oblique view whose depth
// axis runs up and to the right. The levers swing about a pivot under the base, so their
// position along the slot follows from their angle.
struct LeverPosition {
    double degrees;
};

constexpr LeverPosition kLeverMax{-13};
constexpr LeverPosition kLeverIdle{6};
constexpr LeverPosition kLeverOff{13};

constexpr double kBaseLeft = 16;
constexpr double kBaseRight = 300;
constexpr double kBaseTop = 118;
constexpr double kBaseBottom = 160;
constexpr Point kDepth{24, -20};
constexpr double kSlotDepth = 0.5;
constexpr double kSlotY = kBaseTop + kDepth.y * kSlotDepth;
constexpr double kPivotX = 124;
constexpr double kPivotDrop = 260; // from the slot down to the pivot
constexpr Point kTrimCentre{250, 142};
constexpr double kTrimRadius = 12;

enum class TrimPosition { Decrease, Centre, Increase };

double SlotXFor(LeverPosition position) {
    return kPivotX + kPivotDrop * std::tan(position.degrees * kDegrees);
}

void DrawBase(IndexedCanvas& canvas) {
    Point nearTopLeft{kBaseLeft, kBaseTop};
    Point nearTopRight{kBaseRight, kBaseTop};
    Point farTopLeft{kBaseLeft + kDepth.x, kBaseTop + kDepth.y};
    Point farTopRight{kBaseRight + kDepth.x, kBaseTop + kDepth.y};
    PaintShape(canvas, Polygon({nearTopLeft, nearTopRight, farTopRight, farTopLeft}), kSilver,
               kBlack);
    PaintShape(canvas,
               Polygon({nearTopRight,
                        farTopRight,
                        {farTopRight.x, kBaseBottom + kDepth.y},
                        {kBaseRight, kBaseBottom}}),
               kGrey, kBlack);
    PaintShape(canvas, RoundedRect(kBaseLeft, kBaseTop, kBaseRight + 1, kBaseBottom + 1, 0), kWhite,
               kBlack, 2);
    // Feet.
    for (double x : {kBaseLeft + 14, kBaseRight - 26}) {
        PaintShape(canvas, RoundedRect(x, kBaseBottom + 1, x + 14, kBaseBottom + 5, 1), kGrey,
                   kBlack);
    }
}

void DrawSlotAndScale(IndexedCanvas& canvas) {
    double left = SlotXFor(kLeverMax) - 6;
    double right = SlotXFor(kLeverOff) + 6;
    PaintShape(canvas, Capsule({left, kSlotY}, {right, kSlotY}, 4), kWhite, kRed, 2);
    // The detent that the levers pass between IDLE and OFF.
    double detent = (SlotXFor(kLeverIdle) + SlotXFor(kLeverOff)) / 2;
    DrawLine(canvas, {detent, kSlotY - 3}, {detent, kSlotY + 3}, kRed, 2);

    struct Mark {
        LeverPosition position;
        const char* label;
    };
    for (const Mark& mark :
         {Mark{kLeverMax, "MAX"}, Mark{kLeverIdle, "IDLE"}, Mark{kLeverOff, "OFF"}}) {
        double x = SlotXFor(mark.position);
        // Printed tick on the top face, from the slot's edge towards the front edge.
        double along = 0.55;
        Point from{x - kDepth.x * 0.12, kSlotY + 5};
        Point to{x - kDepth.x * along * kSlotDepth, kBaseTop - 1};
        DrawLine(canvas, from, to, kBlack);
        DrawCentredText(canvas, to.x, static_cast<int>(kBaseTop) + 4, mark.label, kBlack);
    }
}

void DrawLevers(IndexedCanvas& canvas, LeverPosition position) {
    // The left lever stands further back in the slot than the right one.
    for (double depthShift : {0.18, -0.18}) {
        Point slotPoint{SlotXFor(position) + kDepth.x * depthShift, kSlotY + kDepth.y * depthShift};
        Point pivot{slotPoint.x - kPivotDrop * std::tan(position.degrees * kDegrees),
                    slotPoint.y + kPivotDrop};
        double fromPivotToSlot = kPivotDrop / std::cos(position.degrees * kDegrees);
        double stemLength = 40;
        double scale = 0.85;
        Placement grip{Place({pivot, position.degrees, 1}, {0, -fromPivotToSlot - stemLength}),
                       position.degrees, scale};
        DrawSideLever(canvas, grip, {stemLength / scale, depthShift > 0 ? kSilver : kWhite, false});
    }
}

void DrawTrimWheel(IndexedCanvas& canvas, TrimPosition position) {
    // The opening in the case the wheel turns in.
    PaintShape(canvas, Circle(kTrimCentre, kTrimRadius + 4), kSilver, kBlack);
    PaintShape(canvas, Circle(kTrimCentre, kTrimRadius), kRed, kBlack);
    // Knurled rim.
    for (int notch = 0; notch < 20; ++notch) {
        double angle = notch * 18 * kDegrees;
        Point outer{kTrimCentre.x + std::cos(angle) * (kTrimRadius - 1),
                    kTrimCentre.y + std::sin(angle) * (kTrimRadius - 1)};
        Point inner{kTrimCentre.x + std::cos(angle) * (kTrimRadius - 3),
                    kTrimCentre.y + std::sin(angle) * (kTrimRadius - 3)};
        DrawLine(canvas, inner, outer, kDarkRed);
    }
    // Printed scale above the wheel: DECR to the left, the centre detent, INCR to the right.
    constexpr double kMarkDegrees = 55;
    for (double degrees : {-kMarkDegrees, 0.0, kMarkDegrees}) {
        double angle = (degrees - 90) * kDegrees;
        Point from{kTrimCentre.x + std::cos(angle) * (kTrimRadius + 6),
                   kTrimCentre.y + std::sin(angle) * (kTrimRadius + 6)};
        Point to{kTrimCentre.x + std::cos(angle) * (kTrimRadius + 10),
                 kTrimCentre.y + std::sin(angle) * (kTrimRadius + 10)};
        DrawLine(canvas, from, to, kBlack);
    }
    DrawText(canvas, static_cast<int>(kTrimCentre.x) - 22 - TextWidth("DECR"),
             static_cast<int>(kTrimCentre.y) - 20, "DECR", kBlack);
    DrawText(canvas, static_cast<int>(kTrimCentre.x) + 23, static_cast<int>(kTrimCentre.y) - 20,
             "INCR", kBlack);
    // Index line on the wheel pointing at the chosen mark.
    double pointing = position == TrimPosition::Decrease   ? -kMarkDegrees
                      : position == TrimPosition::Increase ? kMarkDegrees
                                                           : 0;
    double angle = (pointing - 90) * kDegrees;
    Point tip{kTrimCentre.x + std::cos(angle) * (kTrimRadius - 1),
              kTrimCentre.y + std::sin(angle) * (kTrimRadius - 1)};
    DrawLine(canvas, kTrimCentre, tip, kWhite, 2);
    PaintShape(canvas, Circle({kTrimCentre.x + 0.5, kTrimCentre.y + 0.5}, 2.5), kWhite, kBlack);
}

void DrawThrottleStep(IndexedCanvas& canvas, LeverPosition levers, TrimPosition trim) {
    DrawBase(canvas);
    DrawSlotAndScale(canvas);
    DrawTrimWheel(canvas, trim);
    DrawLevers(canvas, levers);
}

} // namespace

IndexedCanvas DrawStepPicture(int step, double scale) {
    IndexedCanvas canvas = MakeCanvas(kStepPictureWidth, kStepPictureHeight, kWhite, scale);
    switch (step) {
        case 1:
            DrawCouplingStep(canvas);
            break;
        case 2:
            DrawFrontViewWithDetail(canvas, true, false);
            break;
        case 3:
            DrawFrontViewWithDetail(canvas, false, true);
            break;
        case 4:
            DrawThrottleStep(canvas, kLeverMax, TrimPosition::Increase);
            break;
        case 5:
            DrawThrottleStep(canvas, kLeverOff, TrimPosition::Decrease);
            break;
        case 6:
            DrawThrottleStep(canvas, kLeverIdle, TrimPosition::Centre);
            break;
        default:
            break;
    }
    return canvas;
}

} // namespace resgen
