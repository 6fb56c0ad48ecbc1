/*
 * Encodes pictures held in memory as BMP, ICO and PNG files, written byte by byte so that the
 * result does not depend on the machine's byte order or struct padding. The four encoders share a
 * pattern: clear the output, check the input and return 0 with the output still empty if it does
 * not fit, otherwise append the file and return 1. BMP and ICO share the little-endian writers,
 * the info header and the row padding. PNG uses the big-endian writer and the checksums, and
 * stores its samples uncompressed, so no compression library is needed.
 */
#include "tools/resgen/image_files.h"

#include <algorithm>
#include <array>

namespace resgen {

// The position in this table is the meaning of a canvas pixel value, so reordering it recolours
// every 4-bit picture. Entries are red, green, blue; EncodeBmp4 turns them round when writing.
const uint8_t kStandardPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

// Only the low 16 bits are written, low byte first: 0x1234 becomes 34 12. PutLe32 builds on the
// same order, low half first.
void PutLe16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
    PutLe16(out, value & 0xFFFF);
    PutLe16(out, value >> 16);
}

// High byte first, as PNG chunk fields and the checksum closing a zlib stream require.
void PutBe32(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// BITMAPINFOHEADER; icons give twice the height because the mask follows the colours.
void PutInfoHeader(std::vector<uint8_t>& out, uint32_t width, uint32_t height, uint16_t bitCount,
                   uint32_t imageSize, uint32_t coloursUsed) {
    PutLe32(out, kInfoHeaderSize);
    PutLe32(out, width);
    PutLe32(out, height);
    PutLe16(out, 1); // planes
    PutLe16(out, bitCount);
    PutLe32(out, 0); // BI_RGB
    PutLe32(out, imageSize);
    PutLe32(out, 0); // horizontal resolution: unspecified
    PutLe32(out, 0); // vertical resolution: unspecified
    PutLe32(out, coloursUsed);
    PutLe32(out, 0); // all colours important
}

uint32_t RowStride(uint32_t width, uint32_t bitsPerPixel) {
    // Rounds a row up to whole 32-bit units, as BMP and ICO rows must be. Five pixels at 24 bits
    // are 120 bits, so (120 + 31) / 32 = 4 units, or 16 bytes for 15 of data.
    return (width * bitsPerPixel + 31) / 32 * 4;
}

bool RgbImageIsWhole(const RgbImage& image) {
    // The signs are tested first, so a negative size never reaches the cast. The encoders index
    // the samples without further bounds checks and rely on this test.
    return image.width > 0 && image.height > 0 &&
           image.rgb.size() == static_cast<size_t>(image.width) * image.height * 3;
}

const std::array<uint32_t, 256>& CrcTable() {
    // Built on the first call and kept. Entry n is the effect of eight single-bit steps on the
    // byte n, which lets Crc32 take a whole byte at a time.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> built{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            built[n] = c;
        }
        return built;
    }();
    return table;
}

uint32_t Crc32(const uint8_t* data, size_t length) {
    // Starting from all ones and inverting at the end are both part of the CRC that PNG
    // prescribes; without either, readers would reject the chunks.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc = CrcTable()[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

uint32_t Adler32(const std::vector<uint8_t>& data) {
    // Starting a at 1 makes the result depend on the length even for zero bytes. For the single
    // byte 0x61 both sums become 98, giving 0x00620062. Reducing at each step keeps the sums far
    // from overflowing.
    uint32_t a = 1;
    uint32_t b = 0;
    for (uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void PutPngChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    PutBe32(out, static_cast<uint32_t>(data.size()));
    // An index rather than a pointer, because the insertions below may move the buffer. The length
    // field counts the data alone, while the CRC covers type and data but not the length.
    size_t typeStart = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBe32(out, Crc32(out.data() + typeStart, out.size() - typeStart));
}

} // namespace

int EncodeBmp4(const IndexedCanvas& canvas, std::vector<uint8_t>& file) {
    file.clear();
    if (canvas.width <= 0 || canvas.height <= 0 ||
        canvas.pixels.size() != static_cast<size_t>(canvas.width) * canvas.height) {
        return 0;
    }
    // A value above 15 would spill into the neighbouring pixel's half of the byte, so the whole
    // canvas is refused before anything is written.
    for (uint8_t index : canvas.pixels) {
        if (index > 15) {
            return 0;
        }
    }
    uint32_t stride = RowStride(static_cast<uint32_t>(canvas.width), 4);
    uint32_t imageSize = stride * static_cast<uint32_t>(canvas.height);
    uint32_t paletteSize = 16 * 4;
    // 14 + 40 + 64 = 118. A 340 x 170 canvas has rows of 172 bytes, 170 of them pixels, and so
    // gives a file of 118 + 29240 = 29358 bytes.
    uint32_t dataOffset = kFileHeaderSize + kInfoHeaderSize + paletteSize;

    file.push_back('B');
    file.push_back('M');
    PutLe32(file, dataOffset + imageSize);
    PutLe32(file, 0); // reserved
    PutLe32(file, dataOffset);
    PutInfoHeader(file, static_cast<uint32_t>(canvas.width), static_cast<uint32_t>(canvas.height),
                  4, imageSize, 16);
    for (const auto& colour : kStandardPalette) {
        file.push_back(colour[2]);
        file.push_back(colour[1]);
        file.push_back(colour[0]);
        file.push_back(0);
    }
    // Rows bottom first; the high nibble holds the left pixel of each pair.
    for (int y = canvas.height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < canvas.width; ++x) {
            uint8_t index = canvas.pixels[static_cast<size_t>(y) * canvas.width + x];
            // Pixel 5 goes into the low half of byte 2. The row starts out zeroed, so OR is enough
            // and the padding stays zero.
            row[x / 2] |= (x % 2 == 0) ? static_cast<uint8_t>(index << 4) : index;
        }
        file.insert(file.end(), row.begin(), row.end());
    }
    return 1;
}

int EncodeBmp24(const RgbImage& image, std::vector<uint8_t>& file) {
    file.clear();
    if (!RgbImageIsWhole(image)) {
        return 0;
    }
    uint32_t stride = RowStride(static_cast<uint32_t>(image.width), 24);
    uint32_t imageSize = stride * static_cast<uint32_t>(image.height);
    // With 24 bits the colours are in the pixels themselves, so no palette follows the headers and
    // the data starts at byte 54.
    uint32_t dataOffset = kFileHeaderSize + kInfoHeaderSize;

    file.push_back('B');
    file.push_back('M');
    PutLe32(file, dataOffset + imageSize);
    PutLe32(file, 0); // reserved
    PutLe32(file, dataOffset);
    PutInfoHeader(file, static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), 24,
                  imageSize, 0);
    // Rows bottom first, each pixel as blue, green, red.
    for (int y = image.height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* pixel = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
            row[x * 3] = pixel[2];
            row[x * 3 + 1] = pixel[1];
            row[x * 3 + 2] = pixel[0];
        }
        file.insert(file.end(), row.begin(), row.end());
    }
    return 1;
}

int EncodeIco24(const std::vector<RgbImage>& images, std::vector<uint8_t>& file) {
    file.clear();
    if (images.empty() || images.size() > 0xFFFF) {
        return 0;
    }
    // Every image is checked before the first byte is written, so one bad image leaves the file
    // empty rather than cut short. The limit of 256 comes from the one-byte sizes in the
    // directory.
    for (const RgbImage& image : images) {
        if (!RgbImageIsWhole(image) || image.width > 256 || image.height > 256) {
            return 0;
        }
    }
    constexpr uint32_t kDirectoryHeaderSize = 6;
    constexpr uint32_t kDirectoryEntrySize = 16;
    PutLe16(file, 0); // reserved
    PutLe16(file, 1); // icon
    PutLe16(file, static_cast<uint32_t>(images.size()));

    // The bodies are built first because the directory, which precedes them in the file, needs
    // their sizes.
    std::vector<std::vector<uint8_t>> bodies;
    for (const RgbImage& image : images) {
        uint32_t width = static_cast<uint32_t>(image.width);
        uint32_t height = static_cast<uint32_t>(image.height);
        uint32_t colourStride = RowStride(width, 24);
        uint32_t maskStride = RowStride(width, 1);
        // Colours and mask are padded separately. At 16 x 16 a row takes 48 + 4 bytes, so the
        // pixel data is 832 bytes and the body, with its header, 872.
        uint32_t pixelBytes = (colourStride + maskStride) * height;
        std::vector<uint8_t> body;
        PutInfoHeader(body, width, height * 2, 24, pixelBytes, 0);
        for (int y = image.height - 1; y >= 0; --y) {
            std::vector<uint8_t> row(colourStride, 0);
            for (int x = 0; x < image.width; ++x) {
                const uint8_t* pixel = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
                row[x * 3 + 0] = pixel[2];
                row[x * 3 + 1] = pixel[1];
                row[x * 3 + 2] = pixel[0];
            }
            body.insert(body.end(), row.begin(), row.end());
        }
        body.insert(body.end(), static_cast<size_t>(maskStride) * height, 0); // opaque
        bodies.push_back(std::move(body));
    }

    // Offsets count from the start of the file. With seven images the first body lies at 6 + 7 *
    // 16 = 118, and each later one follows directly, so the bodies must be appended in directory
    // order.
    uint32_t offset =
        kDirectoryHeaderSize + kDirectoryEntrySize * static_cast<uint32_t>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        file.push_back(static_cast<uint8_t>(images[i].width & 0xFF)); // 256 is written as 0
        file.push_back(static_cast<uint8_t>(images[i].height & 0xFF));
        file.push_back(0); // no palette
        file.push_back(0); // reserved
        PutLe16(file, 1);  // planes
        PutLe16(file, 24); // bits per pixel
        PutLe32(file, static_cast<uint32_t>(bodies[i].size()));
        PutLe32(file, offset);
        offset += static_cast<uint32_t>(bodies[i].size());
    }
    for (const auto& body : bodies) {
        file.insert(file.end(), body.begin(), body.end());
    }
    return 1;
}

int EncodePngRgb(const RgbImage& image, std::vector<uint8_t>& file) {
    file.clear();
    if (!RgbImageIsWhole(image)) {
        return 0;
    }
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    file.insert(file.end(), kSignature, kSignature + 8);

    std::vector<uint8_t> header;
    PutBe32(header, static_cast<uint32_t>(image.width));
    PutBe32(header, static_cast<uint32_t>(image.height));
    header.push_back(8); // bits per sample
    header.push_back(2); // truecolour
    header.push_back(0); // deflate
    header.push_back(0); // adaptive filtering
    header.push_back(0); // not interlaced
    PutPngChunk(file, "IHDR", header);

    // Each row: filter type 0 (none), then the row's samples.
    std::vector<uint8_t> raw;
    size_t rowBytes = static_cast<size_t>(image.width) * 3;
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);
        auto rowStart = image.rgb.begin() + static_cast<std::ptrdiff_t>(y * rowBytes);
        raw.insert(raw.end(), rowStart, rowStart + static_cast<std::ptrdiff_t>(rowBytes));
    }
    // The two header bytes, read as the number 0x7801, must be a multiple of 31: 30721 = 31 * 991.
    std::vector<uint8_t> zlib = {0x78, 0x01};
    constexpr size_t kMaxStoredBlock = 0xFFFF;
    size_t position = 0;
    do {
        // A stored deflate block gives its length in 16 bits, so longer data is split. A 256 x 256
        // image has 769 * 256 = 196864 bytes: three full blocks and one of 259.
        size_t length = std::min(kMaxStoredBlock, raw.size() - position);
        bool last = position + length == raw.size();
        // The lowest bit marks the final block and the zero bits above it mean stored. The block's
        // data starts on a byte boundary, so a whole byte can be written for the three header
        // bits.
        zlib.push_back(last ? 1 : 0);
        PutLe16(zlib, static_cast<uint32_t>(length));
        // The length is repeated with its bits inverted, which a decoder compares with the first
        // copy.
        PutLe16(zlib, static_cast<uint32_t>(~length & 0xFFFF));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(position),
                    raw.begin() + static_cast<std::ptrdiff_t>(position + length));
        position += length;
    } while (position < raw.size());
    // The checksum is taken over the filtered rows before they were split, not over the block
    // headers.
    PutBe32(zlib, Adler32(raw));
    PutPngChunk(file, "IDAT", zlib);
    PutPngChunk(file, "IEND", {});
    return 1;
}

} // namespace resgen
