/*
 * Composes the two installer pictures in memory as 24-bit RGB, back to front: background, then
 * icon, then text. Filled sizes the buffer, and the later layers go through Put, which clips to
 * the picture. Text is first drawn on a small palette canvas and then copied across as a mask, so
 * the background stays visible between the strokes.
 */
#include "tools/resgen/installer_pictures.h"

#include "tools/resgen/icon_painting.h"
#include "tools/resgen/indexed_canvas.h"

#include <string>

namespace resgen {

namespace {

struct Rgb {
    uint8_t r;
    uint8_t g;
    uint8_t b;
};

RgbImage Filled(int width, int height, Rgb colour) {
    RgbImage image{width, height, {}};
    // Widened to size_t before multiplying; the buffer length stays a multiple of 3, which the
    // loop's step relies on.
    image.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < image.rgb.size(); i += 3) {
        image.rgb[i] = colour.r;
        image.rgb[i + 1] = colour.g;
        image.rgb[i + 2] = colour.b;
    }
    return image;
}

void Put(RgbImage& image, int x, int y, Rgb colour) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) {
        return;
    }
    // In a picture 150 wide, (2,1) starts at byte (150 + 2) * 3 = 456.
    uint8_t* pixel = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
    pixel[0] = colour.r;
    pixel[1] = colour.g;
    pixel[2] = colour.b;
}

void Paste(RgbImage& image, const RgbImage& piece, int left, int top) {
    for (int y = 0; y < piece.height; ++y) {
        for (int x = 0; x < piece.width; ++x) {
            const uint8_t* pixel = &piece.rgb[(static_cast<size_t>(y) * piece.width + x) * 3];
            Put(image, left + x, top + y, {pixel[0], pixel[1], pixel[2]});
        }
    }
}

// The pixel font draws on a palette canvas; its lit pixels are copied in the given colour.
void Label(RgbImage& image, int left, int top, const std::string& text, Rgb colour, int scale) {
    // The canvas scale stays 1, so one mask pixel is one picture pixel and only the text scale
    // enlarges the letters. Empty text gives a mask of zero width and nothing is copied.
    IndexedCanvas mask = MakeCanvas(TextWidth(text, scale), kTextHeight * scale, kBlack);
    DrawText(mask, 0, 0, text, kWhite, scale);
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            if (GetPixel(mask, x, y) == kWhite) {
                Put(image, left + x, top + y, colour);
            }
        }
    }
}

void LabelCentred(RgbImage& image, int top, const std::string& text, Rgb colour, int scale) {
    // "THROTTLE" at scale 1 is 47 pixels wide, so in the 164-pixel picture it starts at (164 - 47)
    // / 2 = 58.
    Label(image, (image.width - TextWidth(text, scale)) / 2, top, text, colour, scale);
}

} // namespace

RgbImage PaintInstallerHeader() {
    const Rgb navy{24, 40, 84};
    const Rgb grey{96, 104, 118};
    RgbImage image = Filled(kInstallerHeaderWidth, kInstallerHeaderHeight, {255, 255, 255});
    Paste(image, PaintIcon(48), 4, 4);
    // The icon covers columns 4 to 51; this line covers 60 to 129 of 150. A longer name would be
    // cut off by Put without any error.
    Label(image, 60, 14, "TALVEK", navy, 2);
    Label(image, 60, 34, "CALIBRATION", grey, 1);
    return image;
}

RgbImage PaintInstallerWelcome() {
    const Rgb top{12, 22, 52};
    const Rgb bottom{58, 96, 150};
    RgbImage image = Filled(kInstallerWelcomeWidth, kInstallerWelcomeHeight, top);
    for (int y = 0; y < image.height; ++y) {
        // Dividing by height - 1 makes the last row exactly the bottom colour. The 0.5 added below
        // rounds, since the cast truncates: row 157 of 314 has red 35.07 and stores 35.
        double t = static_cast<double>(y) / (image.height - 1);
        Rgb row{static_cast<uint8_t>(top.r + (bottom.r - top.r) * t + 0.5),
                static_cast<uint8_t>(top.g + (bottom.g - top.g) * t + 0.5),
                static_cast<uint8_t>(top.b + (bottom.b - top.b) * t + 0.5)};
        for (int x = 0; x < image.width; ++x) {
            Put(image, x, y, row);
        }
    }
    const int iconSize = 112;
    const int iconTop = 40;
    const Rgb frame{210, 220, 236};
    // A two-pixel frame just outside the icon, at offsets -2, -1, 112 and 113. Running i over the
    // same range fills the corners as well.
    for (int i = -2; i < iconSize + 2; ++i) {
        for (int edge : {-2, -1, iconSize, iconSize + 1}) {
            Put(image, (image.width - iconSize) / 2 + i, iconTop + edge, frame);
            Put(image, (image.width - iconSize) / 2 + edge, iconTop + i, frame);
        }
    }
    Paste(image, PaintIcon(iconSize), (image.width - iconSize) / 2, iconTop);
    const Rgb white{255, 255, 255};
    const Rgb pale{190, 206, 230};
    LabelCentred(image, 184, "CORVIX OSTREL", white, 2);
    LabelCentred(image, 210, "THROTTLE", pale, 1);
    LabelCentred(image, 222, "CALIBRATION", pale, 1);
    return image;
}

} // namespace resgen
