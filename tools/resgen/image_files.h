// Encoders for the picture files the program is built with: the 16-colour step bitmaps,
// the 24-bit icon and the PNG copies of the icon images.
#pragma once

#include "tools/resgen/indexed_canvas.h"

#include <cstdint>
#include <vector>

namespace resgen {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // three bytes per pixel, row-major, top row first
};

// The standard 16-colour palette, in PaletteIndex order, as red, green, blue.
extern const uint8_t kStandardPalette[16][3];

// Uncompressed 4-bit BMP with BITMAPINFOHEADER and the standard palette.
// Returns 0 when the canvas holds an index outside the palette or its size is unusable.
int EncodeBmp4(const IndexedCanvas& canvas, std::vector<uint8_t>& file);

// Uncompressed 24-bit BMP with BITMAPINFOHEADER, as the installer's page pictures are.
// Returns 0 when the image is empty or its buffer is short.
int EncodeBmp24(const RgbImage& image, std::vector<uint8_t>& file);

// ICO file with one 24-bit image per entry, each with an all-zero (fully opaque) mask.
// Returns 0 when an image is empty, larger than 256 pixels, or its buffer is short.
int EncodeIco24(const std::vector<RgbImage>& images, std::vector<uint8_t>& file);

// 8-bit RGB PNG; the image data is zlib-wrapped in stored (uncompressed) deflate blocks.
int EncodePngRgb(const RgbImage& image, std::vector<uint8_t>& file);

} // namespace resgen
