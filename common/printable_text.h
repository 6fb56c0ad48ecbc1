#pragma once
// Text from devices and files made safe to print on a terminal.

#include <string>

// Replaces every control character with '?': C0 controls and DEL, and the C1 controls U+0080 to
// U+009F, whether UTF-8 encoded (C2 80 to C2 9F, one '?' for the pair) or as raw bytes 0x80 to
// 0x9F outside a valid UTF-8 sequence, which an 8-bit terminal would obey. Everything else,
// valid UTF-8 and other stray bytes alike, passes unchanged.
std::string PrintableText(const std::string& text);
