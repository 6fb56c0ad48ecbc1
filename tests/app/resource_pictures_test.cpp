// The pictures and icons compiled into the program, and the reader that decodes the step
// pictures at start.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "app/embedded_resources.h"
#include "app/indexed_bmp.h"
#include "app/talvek_resources.h"

namespace {

std::vector<unsigned char> ReadResFile(const std::string& name) {
    std::ifstream file(std::string(TALVEK_RES_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The toolkit's own BMP reader, the reference for ours.
wxImage ReadWithToolkit(const std::vector<unsigned char>& file) {
    wxMemoryInputStream stream(file.data(), file.size());
    wxImage image;
    image.LoadFile(stream, wxBITMAP_TYPE_BMP);
    return image;
}

struct Resource {
    const char* name;
    const char* file;
};
const Resource RESOURCES[] = {
    {"IDB_STEP1", "step1.bmp"},
    {"IDB_STEP1_150", "step1@1.5x.bmp"},
    {"IDB_STEP1_200", "step1@2x.bmp"},
    {"IDB_STEP2", "step2.bmp"},
    {"IDB_STEP2_150", "step2@1.5x.bmp"},
    {"IDB_STEP2_200", "step2@2x.bmp"},
    {"IDB_STEP3", "step3.bmp"},
    {"IDB_STEP3_150", "step3@1.5x.bmp"},
    {"IDB_STEP3_200", "step3@2x.bmp"},
    {"IDB_STEP4", "step4.bmp"},
    {"IDB_STEP4_150", "step4@1.5x.bmp"},
    {"IDB_STEP4_200", "step4@2x.bmp"},
    {"IDB_STEP5", "step5.bmp"},
    {"IDB_STEP5_150", "step5@1.5x.bmp"},
    {"IDB_STEP5_200", "step5@2x.bmp"},
    {"IDB_STEP6", "step6.bmp"},
    {"IDB_STEP6_150", "step6@1.5x.bmp"},
    {"IDB_STEP6_200", "step6@2x.bmp"},
    {"IDR_MAINFRAME_96", "icons/talvek-calibration-96.png"},
    {"IDR_MAINFRAME_72", "icons/talvek-calibration-72.png"},
    {"IDR_MAINFRAME_64", "icons/talvek-calibration-64.png"},
    {"IDR_MAINFRAME_48", "icons/talvek-calibration-48.png"},
    {"IDR_MAINFRAME_32", "icons/talvek-calibration-32.png"},
    {"IDR_MAINFRAME_24", "icons/talvek-calibration-24.png"},
    {"IDR_MAINFRAME_16", "icons/talvek-calibration-16.png"},
};

TEST(EmbeddedResourceTest, EachNameHoldsItsFileWholeAndOtherNamesNone) {
    for (const Resource& resource : RESOURCES) {
        SCOPED_TRACE(resource.name);
        const std::vector<unsigned char> expected = ReadResFile(resource.file);
        ASSERT_FALSE(expected.empty());
        const std::span<const unsigned char> embedded = EmbeddedResource(resource.name);
        EXPECT_EQ(std::vector<unsigned char>(embedded.begin(), embedded.end()), expected);
    }
    EXPECT_TRUE(EmbeddedResource("IDB_STEP7").empty());
    EXPECT_TRUE(EmbeddedResource("IDB_STEP").empty());
    EXPECT_TRUE(EmbeddedResource("").empty());
}

TEST(IndexedBmpTest, EveryStepPictureReadsAsTheToolkitReadsIt) {
    for (const Resource& resource : RESOURCES) {
        if (std::string(resource.file).ends_with(".png")) {
            continue;
        }
        SCOPED_TRACE(resource.file);
        const std::vector<unsigned char> file = ReadResFile(resource.file);
        const wxImage expected = ReadWithToolkit(file);
        ASSERT_TRUE(expected.IsOk());
        const wxImage image = DecodeIndexedBmp(file);
        ASSERT_TRUE(image.IsOk());
        ASSERT_EQ(image.GetSize(), expected.GetSize());
        EXPECT_EQ(0, std::memcmp(image.GetData(), expected.GetData(),
                                 static_cast<size_t>(image.GetWidth()) * image.GetHeight() * 3));
    }
}

// A 3 x 2 bitmap with `bits` per pixel, rows bottom first, written out by hand: its colour
// table is black, red, green, blue (blue, green, red, 0 in the file); the top row shows
// colours 1, 2, 3 and the bottom row 3, 0, 1.
std::vector<unsigned char> SmallBitmap(int bits, int32_t height = 2) {
    auto le32 = [](std::vector<unsigned char>& out, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<unsigned char>(value >> (8 * i)));
        }
    };
    std::vector<unsigned char> rows;
    // Each row padded to 4 bytes.
    if (bits == 1) {
        // Only colours 0 and 1 fit in one bit: the top row 1 0 1, the bottom row 0 1 1.
        rows = {0b01100000, 0, 0, 0, 0b10100000, 0, 0, 0};
    } else if (bits == 4) {
        rows = {0x30, 0x10, 0, 0, 0x12, 0x30, 0, 0};
    } else {
        rows = {3, 0, 1, 0, 1, 2, 3, 0};
    }
    if (height < 0) { // top-down: the same picture, rows in the other order
        std::rotate(rows.begin(), rows.begin() + 4, rows.end());
    }
    std::vector<unsigned char> file = {'B', 'M'};
    const uint32_t offset = 14 + 40 + 16;
    le32(file, offset + static_cast<uint32_t>(rows.size()));
    le32(file, 0);
    le32(file, offset);
    le32(file, 40);
    le32(file, 3);
    le32(file, static_cast<uint32_t>(height));
    file.insert(file.end(), {1, 0, static_cast<unsigned char>(bits), 0});
    le32(file, 0);                                  // uncompressed
    le32(file, static_cast<uint32_t>(rows.size())); // image size
    le32(file, 2835);
    le32(file, 2835);
    le32(file, bits == 1 ? 2 : 4); // colours in the table
    le32(file, 0);
    const unsigned char table[] = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
    file.insert(file.end(), std::begin(table), std::begin(table) + (bits == 1 ? 8 : 16));
    if (bits == 1) {
        // The 1-bit table has two entries: the data still starts at the offset written above.
        file.insert(file.end(), 8, 0);
    }
    file.insert(file.end(), rows.begin(), rows.end());
    return file;
}

std::string Pixels(const wxImage& image) {
    std::string text;
    for (int y = 0; y < image.GetHeight(); ++y) {
        for (int x = 0; x < image.GetWidth(); ++x) {
            const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
            text += r == 255 ? 'R' : g == 255 ? 'G' : b == 255 ? 'B' : (r | g | b) == 0 ? 'K' : '?';
        }
        text += '/';
    }
    return text;
}

TEST(IndexedBmpTest, ReadsOneFourAndEightBitsBottomUpAndTopDown) {
    EXPECT_EQ(Pixels(DecodeIndexedBmp(SmallBitmap(4))), "RGB/BKR/");
    EXPECT_EQ(Pixels(DecodeIndexedBmp(SmallBitmap(4, -2))), "RGB/BKR/");
    EXPECT_EQ(Pixels(DecodeIndexedBmp(SmallBitmap(8))), "RGB/BKR/");
    EXPECT_EQ(Pixels(DecodeIndexedBmp(SmallBitmap(1))), "RKR/KRR/");
}

TEST(IndexedBmpTest, RefusesWhatIsNotSuchABitmapWhole) {
    const std::vector<unsigned char> good = SmallBitmap(4);
    struct Damage {
        const char* name;
        size_t at; // byte to change, or the length to cut the file to when `cut`
        unsigned char value;
        bool cut;
    };
    const Damage damages[] = {
        {"empty", 0, 0, true},
        {"header only", 54, 0, true},
        {"last pixel row short", good.size() - 1, 0, true},
        {"not BM", 0, 'X', false},
        {"24 bits per pixel", 28, 24, false},
        {"2 bits per pixel", 28, 2, false},
        {"run-length compressed", 30, 2, false},
        {"two planes", 26, 2, false},
        {"width 0", 18, 0, false},
        {"width negative", 21, 0x80, false},
        {"height 0", 22, 0, false},
        {"height far below zero", 25, 0x80, false}, // 0x80000002 rows top-down
        {"header size 39", 14, 39, false},
        {"header size past the end", 17, 0x10, false},
        {"colour table of 17", 46, 17, false},
        {"data in the table's last entry", 10, 69, false}, // the table ends at 70
        {"data offset past the end", 13, 0x10, false},
        {"colour index past a table of 3", 46, 3, false}, // the bottom row uses colour 3
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        std::vector<unsigned char> file = good;
        if (damage.cut) {
            file.resize(damage.at);
        } else {
            file[damage.at] = damage.value;
        }
        EXPECT_FALSE(DecodeIndexedBmp(file).IsOk());
    }
    std::vector<unsigned char> tall = good;
    tall[22] = 0, tall[23] = 0, tall[24] = 0, tall[25] = 0x80; // height exactly INT_MIN
    EXPECT_FALSE(DecodeIndexedBmp(tall).IsOk());
}

// One row of `width` black pixels, 4 bits each, with a 16-colour table.
std::vector<unsigned char> OneRowBitmap(uint32_t width) {
    std::vector<unsigned char> file = SmallBitmap(4);
    file.resize(14 + 40 + 16);
    file.insert(file.end(), 48, 0); // the other 12 colours
    const uint32_t stride = (width * 4 + 31) / 32 * 4;
    file.insert(file.end(), stride, 0);
    const uint32_t offset = 14 + 40 + 64;
    const uint32_t values[][2] = {{2, offset + stride}, {10, offset}, {18, width}, {22, 1},
                                  {34, stride},         {46, 16}};
    for (const auto& [at, value] : values) {
        for (int i = 0; i < 4; ++i) {
            file[at + i] = static_cast<unsigned char>(value >> (8 * i));
        }
    }
    return file;
}

TEST(IndexedBmpTest, SidesUpTo16384PixelsAndATableOfEveryColourWhenItsCountIsZero) {
    const wxImage widest = DecodeIndexedBmp(OneRowBitmap(16384));
    ASSERT_TRUE(widest.IsOk());
    EXPECT_EQ(widest.GetSize(), wxSize(16384, 1));
    EXPECT_FALSE(DecodeIndexedBmp(OneRowBitmap(16385)).IsOk());
    // A count of 0 means the whole table for the depth: two colours for one bit per pixel.
    std::vector<unsigned char> file = SmallBitmap(1);
    file[46] = 0;
    EXPECT_EQ(Pixels(DecodeIndexedBmp(file)), "RKR/KRR/");
}

TEST(IndexedBmpTest, ResourceBitmapsLoadByNameAndUnknownNamesGiveNone) {
    LoadTalvekResources();
    const wxBitmap step = LoadResourceBitmap("IDB_STEP2_200");
    ASSERT_TRUE(step.IsOk());
    EXPECT_EQ(step.GetSize(), wxSize(680, 340));
    const wxBitmap icon = LoadResourceBitmap("IDR_MAINFRAME_24");
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetSize(), wxSize(24, 24));
    EXPECT_FALSE(LoadResourceBitmap("IDB_STEP9").IsOk());
}

} // namespace
