// Writes the programs' resource files (step pictures, icon, resource scripts, manifests,
// installer pictures) into the folder named on the command line. Their committed copies
// live in res/.
#include "tools/resgen/resource_files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

int WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::error_code error;
    // Relative paths can name subfolders, so the parent is made first; a folder that already
    // exists is not an error. The error_code form reports failure without throwing.
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        std::fprintf(stderr, "resgen: cannot create folder %s: %s\n",
                     path.parent_path().string().c_str(), error.message().c_str());
        return 0;
    }
    // Binary mode keeps Windows from turning newline bytes inside pictures into two bytes.
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a disk error at the very end still reaches the check below.
    stream.close();
    if (!stream) {
        std::fprintf(stderr, "resgen: cannot write %s; check that the folder is writable.\n",
                     path.string().c_str());
        return 0;
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // Wrong usage exits with 2, a failed build or write with 1.
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: %s OUTPUT_FOLDER\n"
                     "Writes the step pictures, icon, resource script and manifest.\n",
                     argc > 0 ? argv[0] : "resgen");
        return 2;
    }
    std::vector<resgen::ResourceFile> files;
    // Everything is built in memory before the first write, so an encoding failure leaves the
    // folder untouched. A failed write stops the loop below, with the files before it already in
    // place.
    if (!resgen::BuildResourceFiles(files)) {
        std::fprintf(stderr, "resgen: a resource could not be encoded; nothing was written.\n");
        return 1;
    }
    std::filesystem::path folder = argv[1];
    for (const resgen::ResourceFile& file : files) {
        if (!WriteFile(folder / file.relativePath, file.bytes)) {
            return 1;
        }
    }
    return 0;
}
