// The application icon: a grey twin-engine jet seen from above, flying over an ochre
// landscape, painted at any square size.
#pragma once

#include "tools/resgen/image_files.h"

namespace resgen {

// The sizes the icon file and the PNG copies carry, largest first.
constexpr int kIconSizes[] = {48, 32, 16};

RgbImage PaintIcon(int size);

} // namespace resgen
