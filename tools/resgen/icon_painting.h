// The application icon: a grey twin-engine jet seen from above, flying over an ochre
// landscape, painted at any square size.
#pragma once

#include "tools/resgen/image_files.h"

namespace resgen {

// The icon's sizes, 48, 32 and 16 pixels and their 1.5 and 2 times for scaled displays: what
// the icon file and the dialog's icon bundle carry, largest first.
constexpr int kAllIconSizes[] = {96, 72, 64, 48, 32, 24, 16};

RgbImage PaintIcon(int size);

} // namespace resgen
