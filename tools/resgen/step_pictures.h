// The six step pictures of the calibration wizard: black line drawings of the throttle on
// white, with the part the user must handle in red.
#pragma once

#include "tools/resgen/indexed_canvas.h"

namespace resgen {

constexpr int kStepCount = 6;
constexpr int kStepPictureWidth = 340;
constexpr int kStepPictureHeight = 170;

// step is 1 to 6; any other value gives a blank picture.
IndexedCanvas DrawStepPicture(int step);

} // namespace resgen
