// The Windows installer's own pictures, at the sizes its pages show them without stretching:
// the banner in the corner of the inner pages and the tall picture of the welcome and finish
// pages. Both carry the application icon, so the installer looks like the program it installs.
#pragma once

#include "tools/resgen/image_files.h"

namespace resgen {

constexpr int kInstallerHeaderWidth = 150;
constexpr int kInstallerHeaderHeight = 57;
constexpr int kInstallerWelcomeWidth = 164;
constexpr int kInstallerWelcomeHeight = 314;

// White, as the inner pages' header is, with the icon and the tool's name in navy.
RgbImage PaintInstallerHeader();
// A night-blue sky brightening downwards, the icon large near the top, the name in white.
RgbImage PaintInstallerWelcome();

} // namespace resgen
