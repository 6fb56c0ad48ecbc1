// Every file the generator produces, with its path relative to the resource folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace resgen {

struct ResourceFile {
    std::string relativePath;
    std::vector<uint8_t> bytes;
};

// Returns 0 if any file could not be encoded.
int BuildResourceFiles(std::vector<ResourceFile>& files);

} // namespace resgen
