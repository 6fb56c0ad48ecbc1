#include "tools/resgen/resource_files.h"

#include "tools/resgen/image_files.h"
#include "tools/resgen/step_pictures.h"

namespace resgen {

int BuildResourceFiles(std::vector<ResourceFile>& files) {
    files.clear();
    for (int step = 1; step <= kStepCount; ++step) {
        ResourceFile file{"step" + std::to_string(step) + ".bmp", {}};
        if (!EncodeBmp4(DrawStepPicture(step), file.bytes)) {
            return 0;
        }
        files.push_back(std::move(file));
    }
    return 1;
}

} // namespace resgen
