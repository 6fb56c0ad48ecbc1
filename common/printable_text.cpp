#include "common/printable_text.h"

#include <cstddef>
#include <cstdint>

namespace {

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at text[at] and its code point, or 0 when the bytes
// there are not one (overlong forms, surrogates and values past U+10FFFF included).
size_t Utf8Sequence(const std::string& text, size_t at, uint32_t* codePoint) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length;
    uint32_t value;
    uint32_t lowest;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if (!IsContinuation(next))
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

// The characters that reorder text on screen: a name or path holding one can show as something
// else, a file name ending in "txt.exe" as one ending in "exe.txt".
bool IsBidirectionalControl(uint32_t codePoint) {
    return codePoint == 0x061C || codePoint == 0x200E || codePoint == 0x200F ||
           (codePoint >= 0x202A && codePoint <= 0x202E) ||
           (codePoint >= 0x2066 && codePoint <= 0x2069);
}

} // namespace

std::string PrintableText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
            ++at;
            continue;
        }
        uint32_t codePoint = 0;
        const size_t length = Utf8Sequence(text, at, &codePoint);
        if (length == 0) {
            // Outside UTF-8 a byte means whatever the terminal's character set makes of it.
            out += '?';
            ++at;
            continue;
        }
        if (codePoint <= 0x9F || IsBidirectionalControl(codePoint))
            out += '?';
        else
            out.append(text, at, length);
        at += length;
    }
    return out;
}
