// Checks the committed resource files against the formats the resource compiler, the
// dialog and the icon theme need: sizes, depths, palette, opaque icon masks, valid PNGs.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened comes back as an empty vector, which the callers notice through
// their size or content checks.
std::vector<uint8_t> ReadResFile(const std::string& name) {
    std::ifstream stream(std::string(TALVEK_RES_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Low byte first, as BMP, ICO and deflate's stored block lengths are kept. There is no bounds
// check, so callers compare sizes before reading.
uint32_t Le16(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | (bytes[at + 1] << 8);
}

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    return Le16(bytes, at) | (Le16(bytes, at + 2) << 16);
}

// PNG stores the high byte first. The first byte is widened to unsigned because shifting it by 24
// as an int could reach the sign bit.
uint32_t Be32(const std::vector<uint8_t>& bytes, size_t at) {
    return (uint32_t{bytes[at]} << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) |
           bytes[at + 3];
}

// Red, green, blue in index order, while a BMP colour entry stores blue first; the palette check
// below swaps them. The table is separate from the tool's own, so a changed colour there shows up
// as a mismatch.
constexpr uint8_t kStandardPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};

// Each picture at its own 340 x 170 pixels and drawn again at 1.5 and 2 times for scaled
// displays.
TEST(StepPictures, AreUncompressedFourBitBitmapsWithTheStandardPalette) {
    struct Size {
        const char* suffix;
        uint32_t width, height, stride; // stride: the pixel bytes, padded to a multiple of 4
    };
    // Two pixels share a byte: 340 pixels need 170 bytes, padded to 172; 510 need 255, padded to
    // 256; 680 need 340, which is already a multiple of 4.
    const Size sizes[] = {{"", 340, 170, 172}, {"@1.5x", 510, 255, 256}, {"@2x", 680, 340, 340}};
    // File header, info header and 16 palette entries of 4 bytes put the pixels at byte 118.
    constexpr uint32_t kDataOffset = 14 + 40 + 64;
    for (int step = 1; step <= 6; ++step) {
        for (const Size& size : sizes) {
            const uint32_t kWidth = size.width;
            const uint32_t kHeight = size.height;
            const uint32_t kStride = size.stride;
            std::string name = "step" + std::to_string(step) + size.suffix + ".bmp";
            SCOPED_TRACE(name);
            std::vector<uint8_t> bmp = ReadResFile(name);
            // This must stop the test rather than only record a failure, because the fixed offsets
            // read below would lie past the end of a shorter file.
            ASSERT_EQ(bmp.size(), kDataOffset + kStride * kHeight);
            EXPECT_EQ(bmp[0], 'B');
            EXPECT_EQ(bmp[1], 'M');
            EXPECT_EQ(Le32(bmp, 2), bmp.size());
            EXPECT_EQ(Le32(bmp, 10), kDataOffset);
            EXPECT_EQ(Le32(bmp, 14), 40u); // BITMAPINFOHEADER
            EXPECT_EQ(Le32(bmp, 18), kWidth);
            EXPECT_EQ(Le32(bmp, 22), kHeight); // positive: bottom-up rows
            EXPECT_EQ(Le16(bmp, 26), 1u);      // planes
            EXPECT_EQ(Le16(bmp, 28), 4u);      // bits per pixel
            EXPECT_EQ(Le32(bmp, 30), 0u);      // BI_RGB
            EXPECT_EQ(Le32(bmp, 34), kStride * kHeight);
            EXPECT_EQ(Le32(bmp, 46), 16u); // colours used
            for (int index = 0; index < 16; ++index) {
                // The palette follows the two headers, 14 + 40 = 54 bytes in. Each entry is blue,
                // green, red and a zero byte.
                size_t entry = 54 + index * 4;
                EXPECT_EQ(bmp[entry + 2], kStandardPalette[index][0]) << "entry " << index;
                EXPECT_EQ(bmp[entry + 1], kStandardPalette[index][1]) << "entry " << index;
                EXPECT_EQ(bmp[entry + 0], kStandardPalette[index][2]) << "entry " << index;
                EXPECT_EQ(bmp[entry + 3], 0) << "entry " << index;
            }
            // A black drawing on white with the part to handle in red.
            std::array<size_t, 16> counts{};
            // Rows may be taken in stored order, since only totals matter. Columns stop at the
            // width, so padding is not counted.
            for (uint32_t row = 0; row < kHeight; ++row) {
                for (uint32_t column = 0; column < kWidth; ++column) {
                    uint8_t pair = bmp[kDataOffset + row * kStride + column / 2];
                    // The left pixel of a pair is in the high four bits: a byte 0xF0 is white,
                    // then black.
                    ++counts[column % 2 == 0 ? pair >> 4 : pair & 0x0F];
                }
            }
            // At 340 x 170 more than 28900 pixels must be white. This bound grows with the size,
            // while the black and red minimums stay fixed.
            EXPECT_GT(counts[15], kWidth * kHeight / 2) << "white background";
            EXPECT_GT(counts[0], 500u) << "black lines";
            EXPECT_GT(counts[9], 50u) << "red part";
        }
    }
}

struct IconImage {
    uint32_t size = 0;
    std::vector<uint8_t> rgb; // top row first
};

// Reads the 24-bit images of the icon, checking the header of each and that its mask is
// all zero (opaque).
std::vector<IconImage> ReadIconImages(const std::vector<uint8_t>& ico) {
    std::vector<IconImage> images;
    // Google Test's ASSERT macros need a void function, so each size check here is an EXPECT
    // followed by an ordinary return.
    EXPECT_GE(ico.size(), 6u);
    if (ico.size() < 6) {
        return images;
    }
    EXPECT_EQ(Le16(ico, 0), 0u);
    EXPECT_EQ(Le16(ico, 2), 1u); // icon, not cursor
    uint32_t count = Le16(ico, 4);
    // A 6-byte header and 16 bytes for each image: seven images need at least 118 bytes before any
    // pixel data.
    EXPECT_GE(ico.size(), 6 + 16 * count);
    if (ico.size() < 6 + 16 * count) {
        return images;
    }
    for (uint32_t i = 0; i < count; ++i) {
        size_t entry = 6 + 16 * i;
        uint32_t size = ico[entry];
        SCOPED_TRACE("icon image " + std::to_string(size));
        EXPECT_EQ(ico[entry + 1], size);
        EXPECT_EQ(Le16(ico, entry + 4), 1u);
        EXPECT_EQ(Le16(ico, entry + 6), 24u);
        uint32_t length = Le32(ico, entry + 8);
        uint32_t offset = Le32(ico, entry + 12);
        // Rows of both parts are padded to 32 bits. For size 72 the colours take 216 bytes a row
        // and the one-bit mask 12, so the length is 40 + 228 * 72 = 16456.
        uint32_t colourStride = (size * 24 + 31) / 32 * 4;
        uint32_t maskStride = (size + 31) / 32 * 4;
        EXPECT_EQ(length, 40 + (colourStride + maskStride) * size);
        // The sum is made in 64 bits so that a large offset cannot wrap round and pass the test.
        EXPECT_LE(uint64_t{offset} + length, ico.size());
        // A damaged image is left out, so the tests that compare the list of sizes or its count
        // fail as well, instead of reading past the end.
        if (uint64_t{offset} + length > ico.size() || length < 40) {
            continue;
        }
        EXPECT_EQ(Le32(ico, offset), 40u);
        EXPECT_EQ(Le32(ico, offset + 4), size);
        // An icon's header gives twice the real height, because the mask is stacked with the
        // colours.
        EXPECT_EQ(Le32(ico, offset + 8), size * 2); // colours and mask
        EXPECT_EQ(Le16(ico, offset + 14), 24u);
        EXPECT_EQ(Le32(ico, offset + 16), 0u);
        size_t pixels = offset + 40;
        // The mask follows the last colour row directly. Its bytes are counted and checked once,
        // so a bad mask gives one failure rather than one for each byte.
        size_t mask = pixels + size_t{colourStride} * size;
        size_t opaqueMaskBytes = 0;
        for (size_t at = mask; at < mask + size_t{maskStride} * size; ++at) {
            opaqueMaskBytes += ico[at] == 0 ? 1 : 0;
        }
        EXPECT_EQ(opaqueMaskBytes, size_t{maskStride} * size) << "mask must be all zero";
        IconImage image;
        image.size = size;
        for (uint32_t row = 0; row < size; ++row) {
            // Rows are stored bottom-up: for size 16, the top row is read from stored row 15.
            // Together with the swap from blue-first to red-first below, this gives the layout
            // DecodeStoredPng returns.
            size_t source = pixels + size_t{size - 1 - row} * colourStride;
            for (uint32_t column = 0; column < size; ++column) {
                image.rgb.push_back(ico[source + column * 3 + 2]);
                image.rgb.push_back(ico[source + column * 3 + 1]);
                image.rgb.push_back(ico[source + column * 3 + 0]);
            }
        }
        images.push_back(std::move(image));
    }
    return images;
}

// 48, 32 and 16 pixels, and each at 1.5 and 2 times for scaled displays, largest first.
TEST(Icon, HoldsOpaque24BitImagesAtEachSizeAndItsScaledOnes) {
    std::vector<IconImage> images = ReadIconImages(ReadResFile("TalvekCalibration.ico"));
    std::vector<uint32_t> sizes;
    for (const IconImage& image : images) {
        sizes.push_back(image.size);
    }
    // Compares the order as well as the set, so a missing, repeated or moved image fails.
    EXPECT_EQ(sizes, (std::vector<uint32_t>{96, 72, 64, 48, 32, 24, 16}));
}

// The CRC that PNG uses, worked out bit by bit with the low bit first. Starting from all ones and
// inverting at the end are both part of it; leaving out either gives other values than the files
// hold.
uint32_t Crc32(const uint8_t* data, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return ~crc;
}

// Unpacks a PNG written with stored deflate blocks and filter type 0: RGB rows, top first.
// Any other layout, a bad checksum or a short chunk fails the test.
std::vector<uint8_t> DecodeStoredPng(const std::vector<uint8_t>& png, uint32_t& width,
                                     uint32_t& height) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_GE(png.size(), 8u);
    if (png.size() < 8 || !std::equal(kSignature, kSignature + 8, png.begin())) {
        ADD_FAILURE() << "not a PNG signature";
        return {};
    }
    std::vector<uint8_t> zlib;
    bool ended = false;
    for (size_t at = 8; at < png.size() && !ended;) {
        // A chunk has 12 bytes besides its data: length, type and CRC. Once that much is known to
        // remain, the subtraction in the next size check cannot go below zero.
        if (png.size() - at < 12) {
            ADD_FAILURE() << "truncated chunk at " << at;
            return {};
        }
        uint32_t length = Be32(png, at);
        if (png.size() - at - 12 < length) {
            ADD_FAILURE() << "chunk at " << at << " runs past the end";
            return {};
        }
        std::string type(png.begin() + at + 4, png.begin() + at + 8);
        // The CRC covers the type and the data but not the length field, hence the start at `at +
        // 4` and the 4 extra bytes.
        EXPECT_EQ(Crc32(&png[at + 4], length + 4), Be32(png, at + 8 + length)) << type;
        const uint8_t* data = &png[at + 8];
        if (type == "IHDR") {
            EXPECT_EQ(length, 13u);
            width = Be32(png, at + 8);
            height = Be32(png, at + 12);
            EXPECT_EQ(data[8], 8);  // bits per sample
            EXPECT_EQ(data[9], 2);  // truecolour, no alpha: fully opaque
            EXPECT_EQ(data[12], 0); // not interlaced
        } else if (type == "IDAT") {
            // The compressed stream may be split between IDAT chunks at any byte, so the pieces
            // are joined before any of it is unpacked.
            zlib.insert(zlib.end(), data, data + length);
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + length;
    }
    EXPECT_TRUE(ended) << "no IEND chunk";
    std::vector<uint8_t> raw;
    size_t at = 2; // zlib header
    bool last = false;
    // Each stored block opens with 5 bytes: a flag byte, a 16-bit length and its complement. The
    // lowest flag bit marks the last block, and the loop also ends when too few bytes remain for
    // another header.
    while (!last && at + 5 <= zlib.size()) {
        last = zlib[at] & 1;
        // These two bits give the block type; zero means the bytes are stored as they are.
        EXPECT_EQ(zlib[at] & 6, 0) << "only stored blocks are expected";
        uint32_t length = Le16(zlib, at + 1);
        // The second field is the length with its bits flipped: 27744 (0x6C60), the data of a
        // 96-pixel image, is paired with 0x939F.
        EXPECT_EQ(length ^ 0xFFFF, Le16(zlib, at + 3));
        at += 5;
        if (zlib.size() - at < length) {
            ADD_FAILURE() << "stored block runs past the data";
            return {};
        }
        raw.insert(raw.end(), zlib.begin() + at, zlib.begin() + at + length);
        at += length;
    }
    EXPECT_TRUE(last);
    std::vector<uint8_t> rgb;
    size_t rowBytes = size_t{width} * 3;
    // Each row has one filter byte in front of its pixels: a 16-pixel image has 16 rows of 49
    // bytes, 784 in all.
    EXPECT_EQ(raw.size(), (rowBytes + 1) * height);
    // The second condition stops at the last whole row, so short data gives a failure from the
    // size check above and not a read past the end.
    for (size_t row = 0; row < height && (row + 1) * (rowBytes + 1) <= raw.size(); ++row) {
        EXPECT_EQ(raw[row * (rowBytes + 1)], 0) << "filter type of row " << row;
        // Filter type 0 means the row's bytes are the pixels themselves, so they are copied
        // without the filter byte.
        auto start = raw.begin() + row * (rowBytes + 1) + 1;
        rgb.insert(rgb.end(), start, start + rowBytes);
    }
    return rgb;
}

TEST(IconPngs, AreValidAndShowTheSamePixelsAsTheIcon) {
    std::vector<IconImage> images = ReadIconImages(ReadResFile("TalvekCalibration.ico"));
    // Without this, an unreadable icon would give an empty list and the loop would pass with
    // nothing checked.
    ASSERT_EQ(images.size(), 7u);
    for (const IconImage& image : images) {
        std::string name = "icons/talvek-calibration-" + std::to_string(image.size) + ".png";
        SCOPED_TRACE(name);
        // Starting from 0 makes a decode that fails before the header show up as a size mismatch
        // too.
        uint32_t width = 0;
        uint32_t height = 0;
        std::vector<uint8_t> rgb = DecodeStoredPng(ReadResFile(name), width, height);
        EXPECT_EQ(width, image.size);
        EXPECT_EQ(height, image.size);
        // Both sides hold red, green, blue with the top row first, so they can be compared byte
        // for byte.
        EXPECT_TRUE(rgb == image.rgb);
    }
}

} // namespace

// What Windows reads from the manifest: the version 6 common controls (with Microsoft's public
// key token for them), no elevation, and per-monitor DPI awareness for old and new Windows.
TEST(Manifest, AsksForCommonControls6AsInvokerAndPerMonitorDpi) {
    const std::vector<uint8_t> bytes = ReadResFile("TalvekCalibration.manifest");
    const std::string text(bytes.begin(), bytes.end());
    const char* wanted[] = {
        "name=\"Microsoft.Windows.Common-Controls\"",
        "version=\"6.0.0.0\"",
        "publicKeyToken=\"6595b64144ccf1df\"",
        "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
        "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm"
        "</dpiAware>",
        "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
        "PerMonitorV2,PerMonitor</dpiAwareness>",
    };
    // The search is for literal text, so even a changed space or attribute order in the manifest
    // fails here.
    for (const char* part : wanted)
        EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part;
    // The closing tag and its newline are 12 characters, so this requires them to be the very end
    // of the file.
    EXPECT_EQ(text.rfind("</assembly>\n"), text.size() - 12);
}

// talvek-cli.exe's manifest: no elevation, so Windows neither prompts for it nor redirects its
// writes; nothing a console program does not use.
TEST(Manifest, TalvekCliRunsAsInvokerAndAsksForNothingElse) {
    const std::vector<uint8_t> bytes = ReadResFile("talvek-cli.manifest");
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
              std::string::npos);
    EXPECT_EQ(text.find("Common-Controls"), std::string::npos);
    // This also rules out dpiAwareness, which begins with the same letters.
    EXPECT_EQ(text.find("dpiAware"), std::string::npos);
    EXPECT_EQ(text.rfind("</assembly>\n"), text.size() - 12);
    const std::vector<uint8_t> script = ReadResFile("talvek-cli.rc");
    const std::string scriptText(script.begin(), script.end());
    // The manifest gets into the program through the resource script, so the script has to name
    // this very file.
    EXPECT_NE(scriptText.find("RT_MANIFEST \"talvek-cli.manifest\""), std::string::npos);
    EXPECT_NE(scriptText.find("VALUE \"OriginalFilename\", \"talvek-cli.exe\""), std::string::npos);
}

// NSIS's Modern UI shows its page pictures at 150 x 57 (header) and 164 x 314 (welcome and
// finish) pixels and stretches any other size; it reads uncompressed BMPs.
TEST(InstallerPictures, AreTwentyFourBitBitmapsAtTheSizesThePagesShow) {
    struct Case {
        const char* name;
        uint32_t width;
        uint32_t height;
        uint32_t stride;                // 3 bytes a pixel, padded to a multiple of 4
        std::array<uint8_t, 3> topLeft; // as stored: blue, green, red
    };
    // 150 pixels take 450 bytes, padded to 452; 164 take 492, which needs no padding. The corners
    // are the header's white background and the welcome picture's top colour (12, 22, 52), blue
    // first.
    const Case cases[] = {
        {"installer/header.bmp", 150, 57, 452, {0xFF, 0xFF, 0xFF}},
        {"installer/welcome.bmp", 164, 314, 492, {52, 22, 12}},
    };
    constexpr uint32_t kDataOffset = 14 + 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bmp = ReadResFile(c.name);
        // Stops the test on a wrong size, which keeps the header and corner reads below inside the
        // file. The header picture comes to 54 + 452 * 57 = 25818 bytes.
        ASSERT_EQ(bmp.size(), kDataOffset + c.stride * c.height);
        EXPECT_EQ(bmp[0], 'B');
        EXPECT_EQ(bmp[1], 'M');
        EXPECT_EQ(Le32(bmp, 2), bmp.size());
        EXPECT_EQ(Le32(bmp, 10), kDataOffset);
        EXPECT_EQ(Le32(bmp, 14), 40u);
        EXPECT_EQ(Le32(bmp, 18), c.width);
        EXPECT_EQ(Le32(bmp, 22), c.height); // bottom-up rows
        EXPECT_EQ(Le16(bmp, 28), 24u);
        EXPECT_EQ(Le32(bmp, 30), 0u); // BI_RGB
        // The top row is stored last.
        size_t topRow = kDataOffset + static_cast<size_t>(c.stride) * (c.height - 1);
        // For the header picture, the top row starts at byte 54 + 452 * 56 = 25366. A file stored
        // top-down would have its bottom-left pixel here, which in the welcome picture has a
        // different colour.
        EXPECT_EQ(bmp[topRow], c.topLeft[0]);
        EXPECT_EQ(bmp[topRow + 1], c.topLeft[1]);
        EXPECT_EQ(bmp[topRow + 2], c.topLeft[2]);
    }
}
