#pragma once
// A reader for the step pictures: uncompressed Windows bitmaps with a colour table and 1, 4 or
// 8 bits per pixel, as the resource generator draws them. The toolkit's general reader takes
// each pixel through a stream, about fifteen times the work, and the start-up decodes a picture.

#include <span>

#include <wx/image.h>

// The picture as an image; an invalid image when the bytes are not such a bitmap whole (short,
// another kind, a size out of range, a colour index past the table).
wxImage DecodeIndexedBmp(std::span<const unsigned char> file);
