// The calibration dialog as a wxWidgets XRC file, written from the same layout table as the
// resource script.
#pragma once

#include <string>

namespace resgen {

std::string DialogXrcText();

// The XRC file with the step pictures and icons for scaled displays, loaded only on one.
std::string ScaledPicturesXrcText();

} // namespace resgen
