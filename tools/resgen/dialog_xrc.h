// The calibration dialog as a wxWidgets XRC file, written from the same layout table as the
// resource script.
#pragma once

#include <string>

namespace resgen {

std::string DialogXrcText();

} // namespace resgen
