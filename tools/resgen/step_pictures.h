// The six step pictures of the calibration wizard: black line drawings of the throttle on
// white, with the part the user must handle in red.
#pragma once

#include "tools/resgen/indexed_canvas.h"

namespace resgen {

constexpr int kStepCount = 6;
constexpr int kStepPictureWidth = 340;
constexpr int kStepPictureHeight = 170;

// The scales the pictures are drawn at besides their own size, for displays at 150 % and
// 200 %, with the suffix of their file names.
struct PictureScale {
    double factor;
    const char* suffix;
};
constexpr PictureScale kPictureScales[] = {{1.5, "@1.5x"}, {2, "@2x"}};

// step is 1 to 6; any other value gives a blank picture. `scale` pixels per unit.
IndexedCanvas DrawStepPicture(int step, double scale = 1);

} // namespace resgen
