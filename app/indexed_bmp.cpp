/*
 * Decodes a palette bitmap held in memory straight into an RGB image. DecodeIndexedBmp reads the
 * header fields through the little-endian helpers, then checks the header, the colour table and
 * the pixel data against the file's length, in that order, because each check relies on the ones
 * before it. The image is allocated only after that, so the pixel loop has just the colour index
 * left to test.
 */
#include "app/indexed_bmp.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr size_t FILE_HEADER_SIZE = 14;
constexpr uint32_t INFO_HEADER_SIZE = 40; // the smallest header that has every field read here
// Far beyond any picture of ours; keeps a damaged header from asking for gigabytes.
constexpr int32_t LARGEST_SIDE = 16384;

// Does no bounds check: the caller must have at + 3 inside the span. The furthest read here ends
// at byte 49, within the 54 bytes tested first.
uint32_t Le32(std::span<const unsigned char> bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

uint16_t Le16(std::span<const unsigned char> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

} // namespace

wxImage DecodeIndexedBmp(std::span<const unsigned char> file) {
    if (file.size() < FILE_HEADER_SIZE + INFO_HEADER_SIZE || file[0] != 'B' || file[1] != 'M') {
        return wxImage();
    }
    const uint32_t dataOffset = Le32(file, 10);
    const uint32_t infoSize = Le32(file, 14);
    const auto width = static_cast<int32_t>(Le32(file, 18));
    const auto signedHeight = static_cast<int32_t>(Le32(file, 22));
    const uint16_t planes = Le16(file, 26);
    const uint16_t bitsPerPixel = Le16(file, 28);
    const uint32_t compression = Le32(file, 30);
    uint32_t colours = Le32(file, 46);
    // The limit on infoSize also keeps tableAt within the file, so the unsigned subtraction in the
    // colour table check cannot wrap.
    if (infoSize < INFO_HEADER_SIZE || infoSize > file.size() - FILE_HEADER_SIZE || planes != 1 ||
        compression != 0 || (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8)) {
        return wxImage();
    }
    // Bottom-up rows have a positive height, top-down ones a negative one.
    const bool bottomUp = signedHeight > 0;
    // INT32_MIN is tested first because negating it would overflow.
    if (signedHeight == INT32_MIN || width <= 0 || width > LARGEST_SIDE || signedHeight == 0 ||
        (bottomUp ? signedHeight : -signedHeight) > LARGEST_SIDE) {
        return wxImage();
    }
    const int32_t height = bottomUp ? signedHeight : -signedHeight;
    const uint32_t tableLimit = 1u << bitsPerPixel;
    // Zero stands for a full table, 16 entries at 4 bits.
    if (colours == 0) {
        colours = tableLimit;
    }
    const size_t tableAt = FILE_HEADER_SIZE + infoSize;
    if (colours > tableLimit || colours * 4 > file.size() - tableAt) {
        return wxImage();
    }
    // Rows are padded to whole 4-byte units: 340 pixels at 4 bits fill 170 bytes and take 172.
    const size_t stride = (static_cast<size_t>(width) * bitsPerPixel + 31) / 32 * 4;
    if (dataOffset < tableAt + colours * 4 || dataOffset > file.size() ||
        stride * static_cast<size_t>(height) > file.size() - dataOffset) {
        return wxImage();
    }

    wxImage image(width, height, false);
    unsigned char* rgb = image.GetData();
    const unsigned pixelsPerByte = 8 / bitsPerPixel;
    const unsigned mask = tableLimit - 1;
    for (int32_t row = 0; row < height; ++row) {
        const size_t fileRow = bottomUp ? static_cast<size_t>(height - 1 - row) : row;
        const unsigned char* source = file.data() + dataOffset + fileRow * stride;
        unsigned char* target = rgb + static_cast<size_t>(row) * width * 3;
        for (int32_t x = 0; x < width; ++x) {
            // The leftmost pixel of a byte is in its highest bits.
            const unsigned shift = (pixelsPerByte - 1 - x % pixelsPerByte) * bitsPerPixel;
            // At 4 bits, x = 0 shifts by 4 and x = 1 by 0.
            const unsigned index = (source[x / pixelsPerByte] >> shift) & mask;
            // A table may hold fewer colours than the bits can address.
            if (index >= colours) {
                return wxImage();
            }
            // Table entries are blue, green, red, reserved.
            const unsigned char* entry = file.data() + tableAt + index * 4;
            target[x * 3] = entry[2];
            target[x * 3 + 1] = entry[1];
            target[x * 3 + 2] = entry[0];
        }
    }
    return image;
}
